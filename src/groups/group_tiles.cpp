/*
 * Builds the row widgets of the group pages from shared helpers and paints their icons, dividers
 * and round buttons by hand. Both icon rows, the action tile and the switch tile, get their layout
 * from tileLine and start with a GroupRowIcon; the mode option row uses the same layout without an
 * icon. Values flow one way: a caller sets them, and a tap comes back as a signal without the row
 * changing its own value. Sizes go through the scaling helpers, while the row icon also follows
 * the font scale setting while it is alive.
 */
#include "groups/group_tiles.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "chat/settings/settings_switch.h"
#include "groups/group_values.h"
#include "ui/accessibility.h"
#include "ui/font_scale_settings.h"
#include "ui/icons/icon_set.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::groups {
namespace {

constexpr int kTileIconSize = 28;

// Layout margins and spacing take whole pixels, so the scaled width is rounded here.
int gsw(double n) {
    return qRound(scaledWidth(n));
}

// PlainText keeps QLabel from guessing the format, so a label such as "<b>x</b>" shows its
// characters instead of bold text.
QLabel* plainLabelIn(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(textStyle30().font());
    return l;
}

// Constructing the layout with the row as parent installs it, so call this once per row: a widget
// holds only one layout. The left margin and the spacing are repeated in GroupRowDivider's indent.
QHBoxLayout* tileLine(QWidget* row) {
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(gsw(16), gsw(10), gsw(14), gsw(10));
    line->setSpacing(gsw(12));
    row->setMinimumHeight(qRound(scaledHeight(52)));
    return line;
}

}  // namespace

QColor groupAccentBlue() {
    return QColor(0x02, 0x72, 0xFC);
}
QColor groupMuteBlue() {
    return QColor(0x00, 0x89, 0xFF);
}
QColor groupWarnOrange() {
    return QColor(0xFF, 0x98, 0x00);
}
QColor groupDangerRed() {
    return QColor(0xEF, 0x44, 0x44);
}

// Draws at double resolution: for size 20 the pixmap has 40 x 40 pixels but measures 20 x 20 to
// the painter, with a 12 pixel font (20 * 0.62 = 12.4, cut). The ratio must be set before the
// painter opens, and the fill is needed because a new pixmap's content is undefined.
QPixmap groupTextGlyph(const QString& text, const QColor& colour, int size) {
    QPixmap pm(size * 2, size * 2);
    pm.setDevicePixelRatio(2.0);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = textStyle26().font();
    f.setPixelSize(int(size * 0.62));
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, text);
    return pm;
}

// --- GroupRowIcon -------------------------------------------------------------------------

GroupRowIcon::GroupRowIcon(QPixmap glyph, const QColor& tile, QWidget* parent)
    : QWidget(parent), glyph_(std::move(glyph)), tile_(tile) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Presses on the icon fall through to the row, which keeps the whole row one tap target.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The tile grows and shrinks with the row's text.
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this, [this] {
        // The size hint depends on the font scale, so the layout must be told to ask for it again;
        // a repaint alone would keep the old size.
        updateGeometry();
        update();
    });
}

// With a scaled width of 28 and a font scale of 1.25 this gives 35, always square.
QSize GroupRowIcon::sizeHint() const {
    const int s = qRound(scaledWidth(kTileIconSize) * FontScaleSettings::instance().value());
    return {s, s};
}

QSize GroupRowIcon::minimumSizeHint() const {
    return sizeHint();
}

void GroupRowIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(tile_);
    p.drawRoundedRect(QRectF(rect()), width() * 0.25, width() * 0.25);
    // The glyph fits a square of 64% of the tile, keeping its proportions. On a 28 pixel tile that
    // is 17.92, so a 20 x 20 glyph is scaled by 0.896 and starts at 5.04. The lower bound of 1.0
    // prevents a division by zero.
    if (glyph_.isNull()) return;
    const QSizeF g = glyph_.deviceIndependentSize();
    const double side = width() * 0.64;
    const double scale =
        std::min(side / std::max(1.0, g.width()), side / std::max(1.0, g.height()));
    const QSizeF drawn = g * scale;
    // The source rectangle counts the pixmap's real pixels, unlike the logical size used above;
    // passing the logical size would draw only the top left quarter of a double resolution glyph.
    p.drawPixmap(
        QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn),
        glyph_, QRectF(QPointF(0, 0), glyph_.size()));
}

// --- GroupActionTile ----------------------------------------------------------------------

GroupActionTile::GroupActionTile(QPixmap icon, const QColor& tileColour, const QString& label,
                                 QWidget* parent)
    : chat::TapRow(parent) {
    setAccessibleName(label);
    line_ = tileLine(this);
    line_->addWidget(new GroupRowIcon(std::move(icon), tileColour, this));
    label_ = plainLabelIn(label, this);
    line_->addWidget(label_, 1);
    chevron_ = new QLabel(this);
    chevron_->setPixmap(ui::iconPixmap(ui::glyph::chevronRight, 14, QColor(0xC4, 0xC4, 0xC7)));
    chevron_->setFixedSize(14, 14);
    line_->addWidget(chevron_);
}

void GroupActionTile::addTrailing(QWidget* view) {
    view->setParent(this);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inserts just before the last item, which must be the chevron: the first view lands at index
    // 2 of icon, label, chevron, and a second one follows the first. An item appended through
    // line() would break this.
    line_->insertWidget(line_->count() - 1, view);
}

// A hidden chevron stays in the layout, so addTrailing's index still holds.
void GroupActionTile::setChevron(bool on) {
    chevron_->setVisible(on);
}

// --- GroupSwitchTile ----------------------------------------------------------------------

GroupSwitchTile::GroupSwitchTile(QPixmap icon, const QColor& tileColour, const QString& label,
                                 const QColor& activeColour, QWidget* parent)
    : QWidget(parent), active_(activeColour) {
    auto* line = tileLine(this);
    line->addWidget(new GroupRowIcon(std::move(icon), tileColour, this));
    auto* text = plainLabelIn(label, this);
    line->addWidget(text, 1);
    switch_ = new chat::SettingsSwitch(label, this);
    switch_->setObjectName(QStringLiteral("switch"));
    switch_->setOnColour(activeColour);
    // With a buddy set, QLabel reads "&" in the text as a shortcut mark, so a literal ampersand in
    // a label must be doubled.
    text->setBuddy(switch_);
    line->addWidget(switch_);
    // Only passes the request on; the owner answers it by calling setValue.
    connect(switch_, &chat::SettingsSwitch::toggleRequested, this,
            &GroupSwitchTile::changeRequested);
}

void GroupSwitchTile::setValue(bool on) {
    switch_->setOn(on);
}

bool GroupSwitchTile::value() const {
    return switch_->isOn();
}

// --- GroupModeOptionRow -------------------------------------------------------------------

GroupModeOptionRow::GroupModeOptionRow(const QString& label, bool selected, QWidget* parent)
    : chat::TapRow(parent), selected_(selected) {
    // The check mark, weight and colour are visual only, so the accessible name carries the
    // selected state in words. Selection is fixed at construction; another choice needs new rows.
    setAccessibleName(selected ? label + QStringLiteral("，已选中") : label);
    auto* line = tileLine(this);
    label_ = plainLabelIn(label, this);
    label_->setFont(textStyle30().withWeight(selected ? 600 : 400).font());
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText,
                 selected ? groupAccentBlue() : paletteOf(parent).textPrimary());
    label_->setPalette(pal);
    line->addWidget(label_, 1);
    if (selected) {
        auto* check = new QLabel(this);
        check->setObjectName(QStringLiteral("check"));
        check->setPixmap(ui::iconPixmap(ui::glyph::checkmark, 18, groupAccentBlue()));
        check->setFixedSize(18, 18);
        line->addWidget(check);
    }
}

// --- RoundIconButton ----------------------------------------------------------------------

RoundIconButton::RoundIconButton(char32_t glyph, const QColor& iconColour, const QColor& fill,
                                 int size, const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph), icon_(iconColour), fill_(fill), size_(size) {
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(size, size);
}

QSize RoundIconButton::sizeHint() const {
    return {size_, size_};
}

void RoundIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? fill_.darker(110) : fill_);
    // The one pixel margin leaves room for the smoothed edge of the circle.
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    // An inset of 28% on each side leaves 44% for the icon: a size of 40 gives an inset of 11.2
    // and an icon of 17.6. The focus ring is painted last so that it lies on top.
    const double inset = size_ * 0.28;
    ui::paintIcon(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), glyph_, icon_);
    if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()), size_ / 2.0);
}

// --- GroupRowDivider ----------------------------------------------------------------------

GroupRowDivider::GroupRowDivider(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(1);
}

QSize GroupRowDivider::sizeHint() const {
    return {10, 1};
}

void GroupRowDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = paletteOf(this).isDark();
    QPen pen(dark ? QColor(255, 255, 255, 28) : QColor(60, 60, 67, 36));
    pen.setWidthF(0.5);
    p.setPen(pen);
    // 16 + 28 + 12 = 56 repeats tileLine's left margin, the base icon size and the spacing, so
    // change them together.
    const double indent = gsw(16 + kTileIconSize + 12);
    p.drawLine(QPointF(indent, 0.5), QPointF(width(), 0.5));
}

// --- GroupCountBadge ----------------------------------------------------------------------

GroupCountBadge::GroupCountBadge(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFont(textStyle22().withWeight(600).font());
    // The radius of 9 is half the minimum height of 18, which makes the ends round.
    setStyleSheet(QStringLiteral("QLabel{background:%1;color:white;border-radius:9px;"
                                 "padding:0 6px;min-height:18px;}")
                      .arg(groupDangerRed().name()));
    hide();
}

// An empty text decides the visibility: 0 hides the badge, 5 shows "5" and 100 shows "99+".
void GroupCountBadge::setCount(int count) {
    const QString text = pendingBadgeText(count);
    setText(text);
    setVisible(!text.isEmpty());
}

}  // namespace zelvora::groups
