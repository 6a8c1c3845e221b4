/*
 * Paints and runs the vertical navigation rail: a logo, four tabs with unread badges, a
 * new-instance button and the account avatar. NavRail creates the children, places them by hand in
 * relayout() and turns their clicks into its own signals. A click on a tab does not select it; the
 * owner answers tabSelected by calling setSelectedIndex, which passes the index to the tabs, and
 * they restyle themselves. RailButton gives the buttons a shared rule for the keyboard focus ring
 * and for Enter. Sizes are computed from the screen and text scale on every use, so a scale change
 * needs a new layout and a repaint.
 */
#include "app/nav_rail.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "app/account_menu.h"
#include "ui/accessibility.h"
#include "ui/curves.h"
#include "ui/font_scale_settings.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/painters/letter_avatar.h"
#include "ui/tokens.h"
#include "ui/widgets/hover_state.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::app {
namespace {

QColor accentAt(double opacity) {
    QColor c = AppPalette::primaryBlue();
    c.setAlphaF(float(opacity));
    return c;
}

// Straight-line blend of the four channels, alpha included: t = 0 gives a, t = 1 gives b. From
// fully transparent to the accent at alpha 0.10, t = 0.5 gives alpha 0.05. Callers keep t within 0
// to 1, as fromRgbF requires for its channels.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

// The grey of the rail's plain icons.
QColor railGrey(bool dark) {
    return dark ? QColor(0x6E, 0x76, 0x81) : QColor(0x99, 0x97, 0xA5);
}

// Space is missing on purpose: QAbstractButton already handles it, while Return and Enter need the
// code in keyPressEvent.
bool activates(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// Rail lengths grow and shrink with the app's text scale, like the texts
// beside the rail.
double railWidth(double n) {
    return scaledWidth(n) * FontScaleSettings::instance().value();
}
double railHeight(double n) {
    return scaledHeight(n) * FontScaleSettings::instance().value();
}
double railIcon(double n) {
    return scaledFont(n) * FontScaleSettings::instance().value();
}

QFont badgeFont() {
    TextStyle s;
    s.size = 10;
    s.weight = 600;
    s.lineHeight = 1.0;
    return s.font();
}

}  // namespace

// --- RailButton -------------------------------------------------------------------

void RailButton::focusInEvent(QFocusEvent* e) {
    // A Tab reason alone is not enough, as focus can be moved with that reason from code; the last
    // real input must have been the keyboard too. Focus from a mouse click leaves the flag false
    // and draws no ring.
    const bool byKey = e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason;
    // A key that moves the focus between panes (F6) is the keyboard too.
    keyboardFocus_ =
        (byKey && ui::lastInputWasKeyboard()) || e->reason() == Qt::ShortcutFocusReason;
    QAbstractButton::focusInEvent(e);
}

void RailButton::focusOutEvent(QFocusEvent* e) {
    // Dropped with the focus, so the next focusInEvent decides afresh whether a ring is due.
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(e);
}

void RailButton::keyPressEvent(QKeyEvent* e) {
    // Holding Enter clicks once: the repeats fail this test and go to the base class. The return
    // keeps the base class from seeing a press that has already been acted on.
    if (activates(e) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

// --- NavRailBadge ------------------------------------------------------------------

NavRailBadge::NavRailBadge(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NavRailBadge"));
    // Its tab's name says the count; the badge itself is nothing to a reader.
    ui::setDecorative(this);
    // Clicks and hovering pass through to the tab underneath, which would otherwise have a dead
    // corner where the badge sits.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    hide();
}

// Zero and negative counts give an empty text, 99 gives "99" and 100 gives "99+".
QString NavRailBadge::textFor(qint64 count) {
    if (count <= 0) return {};
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

QString NavRailBadge::text() const {
    return textFor(count_);
}

void NavRailBadge::setCount(qint64 count) {
    if (count == count_) return;
    count_ = count;
    setVisible(count_ > 0);
    // Must follow the assignment to count_, because sizeHint() measures the text of the current
    // count. Only the size changes here; the tab moves the badge afterwards to keep its right edge
    // in place.
    resize(sizeHint());
    update();
}

// With a 10 px font the height is 10 + 4 + 3 = 17. A text 6 px wide gives 6 + 10 + 3 = 19, while
// one 4 px wide would give 17 and is raised to the minimum of 18. The 3 is the 1.5 px border
// counted on both sides.
QSize NavRailBadge::sizeHint() const {
    const QFontMetricsF fm(badgeFont());
    const double textW = fm.horizontalAdvance(text());
    const double h = badgeFont().pixelSize() * 1.0 + 2 * 2 + 3;  // text, spacing, border
    const double w = std::max(18.0, textW + 2 * 5 + 3);
    return QSize(qCeil(w), qCeil(h));
}

void NavRailBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width, so the 1.5 px outline stays inside the widget instead of being
    // cut at its edge. A radius of half the height makes the ends round.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const double r = box.height() / 2;
    p.setPen(QPen(Qt::white, 1.5));
    p.setBrush(AppPalette::dangerRed());
    p.drawRoundedRect(box, r, r);
    p.setPen(Qt::white);
    p.setFont(badgeFont());
    p.drawText(rect(), Qt::AlignCenter, text());
}

// --- NavRailItem ---------------------------------------------------------------------

NavRailItem::NavRailItem(int index, char32_t icon, char32_t selectedIcon, QString name,
                         QWidget* parent)
    : RailButton(parent),
      index_(index),
      icon_(icon),
      selectedIcon_(selectedIcon),
      hover_(new ui::HoverState(this)),
      name_(std::move(name)),
      badge_(new NavRailBadge(this)) {
    setObjectName(QStringLiteral("NavRailItem"));
    setCheckable(true);
    // The rail sets the selection of all tabs itself, so Qt's own exclusive grouping of sibling
    // buttons stays off.
    setAutoExclusive(false);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(name_);
    // The animation moves just one number, t_ from 0 to 1; the colours are blended from it when
    // painting. restyle() chooses the two ends of that blend.
    anim_.setDuration(kAnimationMs);
    anim_.setEasingCurve(ui::easeOutCubic());
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
    connect(hover_, &ui::HoverState::changed, this, &NavRailItem::restyle);
    const bool dark = paletteOf(this).isDark();
    // Both ends start equal, so the first paint gives the resting colours whatever t_ is.
    tileFrom_ = tileTo_ = Qt::transparent;
    iconFrom_ = iconTo_ = railGrey(dark);
}

// A widget going away gets one last leave event from ~QWidget, when its own
// members are already gone: the hover flag stops reporting first.
NavRailItem::~NavRailItem() {
    hover_->blockSignals(true);
}

bool NavRailItem::isHovered() const {
    return hover_->hovered();
}

// Receives the rail's selected index, not a flag, and compares it with this tab's own. Signals are
// blocked so that a selection made from code does not look like a user toggling the button;
// restyle() is therefore called directly.
void NavRailItem::setSelectedIndex(int selected) {
    const bool sel = selected == index_;
    if (sel == isChecked()) return;
    QSignalBlocker block(this);
    setChecked(sel);
    restyle();
}

void NavRailItem::setBadgeCount(qint64 count) {
    badge_->setCount(count);
    // The spoken name carries the exact count, for example 250, where the badge shows "99+".
    setAccessibleName(count > 0 ? name_ + QStringLiteral("，%1条未读").arg(count) : name_);
    // Repeated after each count because a wider text changes the badge's width. In a tab 56 px
    // wide, a 19 px badge goes to x = 56 - 2 - 19 = 35, leaving 2 px at the right.
    badge_->move(width() - 2 - badge_->width(), 2);
}

// The colour on screen at this moment, also halfway through an animation; restyle() relies on that
// to start from it.
QColor NavRailItem::tileColor() const {
    return mix(tileFrom_, tileTo_, t_);
}
QColor NavRailItem::iconColor() const {
    return mix(iconFrom_, iconTo_, t_);
}

// Picks the target colours and animates towards them. Being selected wins over being hovered, so
// moving the pointer over the selected tab changes nothing.
void NavRailItem::restyle() {
    const bool dark = paletteOf(this).isDark();
    QColor tile;
    QColor icon;
    if (isChecked()) {
        tile = accentAt(0.10);
        icon = AppPalette::primaryBlue();
    } else if (isHovered()) {
        tile = dark ? QColor(0x16, 0x1B, 0x22) : QColor(0xF6, 0xF8, 0xFA);
        icon = dark ? QColor(0xF0, 0xF6, 0xFC) : QColor(0x1F, 0x1F, 0x1F);
    } else {
        tile = QColor(0, 0, 0, 0);
        icon = railGrey(dark);
    }
    // Same target as before: return without touching a running animation, which would otherwise
    // start over.
    if (tile == tileTo_ && icon == iconTo_) return;
    // Both current colours are taken before the targets and t_ are overwritten. A change that
    // arrives at t_ = 0.5 thus continues from the half-blended colour without a jump.
    tileFrom_ = tileColor();
    iconFrom_ = iconColor();
    tileTo_ = tile;
    iconTo_ = icon;
    anim_.stop();
    // A tab that is not visible skips the animation and goes straight to its final colours.
    if (isVisible()) {
        t_ = 0;
        anim_.start();
    } else {
        t_ = 1;
    }
    update();
}

QSize NavRailItem::sizeHint() const {
    // The height uses railWidth too, so the 56 to 48 proportion holds when width and height scale
    // differently.
    return QSize(qRound(railWidth(56)), qRound(railWidth(48)));
}

void NavRailItem::resizeEvent(QResizeEvent* e) {
    RailButton::resizeEvent(e);
    // Sizes follow the screen scale, which a window resize changes.
    badge_->resize(badge_->sizeHint());
    badge_->move(width() - 2 - badge_->width(), 2);
}

void NavRailItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    // The 44 by 40 tile is centred in the 56 by 48 tab, which leaves 6 at each side and 4 above
    // and below before scaling.
    const double tw = railWidth(44);
    const double th = railWidth(40);
    const QRectF tile(area.center().x() - tw / 2, area.center().y() - th / 2, tw, th);
    const QColor fill = tileColor();
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(tile, AppRadius::r8(), AppRadius::r8());
    }
    if (showsFocusRing()) {
        p.setPen(QPen(accentAt(0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(tile.adjusted(0.75, 0.75, -0.75, -0.75), AppRadius::r8(),
                          AppRadius::r8());
    }
    const double icon = railIcon(22);
    // The glyph switches at once with the selection, while its colour follows the animation.
    ui::paintIcon(p, QRectF(tile.center().x() - icon / 2, tile.center().y() - icon / 2, icon, icon),
                  isChecked() ? selectedIcon_ : icon_, iconColor());
    if (isChecked()) {
        // The selection bar: shown and removed with the selection, at once.
        const double barH = railHeight(20);
        const double r = AppRadius::r6();
        QPainterPath bar;
        const QRectF box(0, area.center().y() - barH / 2, 3, barH);
        // The rounded shape starts r to the left of the tab and the clip cuts it off at x = 0.
        // That hides its left corners, leaving a bar flush with the edge and rounded only on the
        // right. Without the clip, a wider antialiased shape could show.
        bar.addRoundedRect(box.adjusted(-r, 0, 0, 0), r, r);
        p.save();
        p.setClipRect(box);
        p.fillPath(bar, AppPalette::primaryBlue());
        p.restore();
    }
}

// The base version would flip the checked state of this checkable button on each click. The
// clicked signal is still sent, and setSelectedIndex makes the actual change.
void NavRailItem::nextCheckState() {
    // A tap reports the tab; the rail decides what is selected.
}

// --- NewInstanceButton ----------------------------------------------------------------

NewInstanceButton::NewInstanceButton(QWidget* parent)
    : RailButton(parent), hover_(new ui::HoverState(this)) {
    setObjectName(QStringLiteral("NewInstanceButton"));
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("新实例"));
    anim_.setDuration(kAnimationMs);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
    // Starts from the current t_ rather than from a fixed end, so a pointer that leaves at 0.4
    // fades from 0.4 back to 0 without a jump.
    connect(hover_, &ui::HoverState::changed, this, [this](bool hovered) {
        anim_.stop();
        anim_.setStartValue(t_);
        anim_.setEndValue(hovered ? 1.0 : 0.0);
        anim_.start();
    });
}

NewInstanceButton::~NewInstanceButton() {
    // Needed for the same reason as in ~NavRailItem: the late leave event must not reach the
    // lambda, which uses anim_.
    hover_->blockSignals(true);
}

bool NewInstanceButton::isHovered() const {
    return hover_->hovered();
}

QSize NewInstanceButton::sizeHint() const {
    const int side = qRound(railWidth(36));
    return QSize(side, side);
}

void NewInstanceButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = paletteOf(this).isDark();
    QColor hoverColour = dark ? QColor(0x16, 0x1B, 0x22) : QColor(0xF6, 0xF8, 0xFA);
    // t_ serves directly as the alpha of the hover square, so 0.5 is half faded in; at 0 the
    // square is not drawn.
    hoverColour.setAlphaF(float(t_));
    const QRectF box = rect();
    if (t_ > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(hoverColour);
        p.drawRoundedRect(box, AppRadius::r8(), AppRadius::r8());
    }
    if (showsFocusRing()) {
        p.setPen(QPen(accentAt(0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), AppRadius::r8(), AppRadius::r8());
    }
    const double icon = railIcon(18);
    ui::paintIcon(p, QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                  ui::glyph::newInstance, railGrey(dark));
}

// --- AccountAvatarButton --------------------------------------------------------------

AccountAvatarButton::AccountAvatarButton(QWidget* parent) : RailButton(parent) {
    setObjectName(QStringLiteral("AccountAvatarButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QStringLiteral("账号"));
    connect(this, &QAbstractButton::clicked, this, &AccountAvatarButton::openMenu);
    ui::repaintOnAvatarPictures(this);
}

QSize AccountAvatarButton::sizeHint() const {
    const int side = qRound(railWidth(36));
    return QSize(side, side);
}

void AccountAvatarButton::setAvatarUrl(const QString& url) {
    if (url == url_) return;
    url_ = url;
    update();
}

void AccountAvatarButton::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

QString AccountAvatarButton::imageUrl() const {
    return ui::isAvatarPicture(url_) ? resizedImageUrl(url_, 100) : QString();
}

bool AccountAvatarButton::showsImage() const {
    return ui::avatarShowing(url_, width(), devicePixelRatioF()) == ui::AvatarShowing::image;
}

void AccountAvatarButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = paletteOf(this).isDark();
    const QRectF box = rect();
    const double r = AppRadius::r8();
    // A name or a picture address alone is enough for the real avatar; the placeholder needs both
    // to be absent.
    if (!name_.isEmpty() || ui::isAvatarPicture(url_)) {
        ui::paintPersonAvatar(p, box, r, name_, url_);
    } else {
        // Before the user's own info has arrived.
        p.setPen(QPen(dark ? QColor(0x30, 0x36, 0x3D) : QColor(0xED, 0xED, 0xED), 0.5));
        p.setBrush(dark ? QColor(0x21, 0x26, 0x2D) : QColor(0xF6, 0xF8, 0xFA));
        p.drawRoundedRect(box.adjusted(0.25, 0.25, -0.25, -0.25), r, r);
        const double icon = railIcon(18);
        ui::paintIcon(p,
                      QRectF(box.center().x() - icon / 2, box.center().y() - icon / 2, icon, icon),
                      ui::glyph::person, railGrey(dark));
    }
    if (showsFocusRing()) {
        p.setPen(QPen(accentAt(0.6), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), r, r);
    }
}

void AccountAvatarButton::openMenu() {
    // One menu at a time.
    if (ui::ModalLayer* top = ui::ModalLayer::top();
        top && qobject_cast<AccountMenu*>(top->content()))
        return;
    QPointer<AccountAvatarButton> self(this);
    // The lambda captures nothing and takes self as a parameter. Parameters are copied into the
    // coroutine's frame, whereas captures would live in this temporary closure, which is gone once
    // the co_await suspends.
    [](QPointer<AccountAvatarButton> self) -> QCoro::Task<void> {
        QString choice;
        choice = co_await showAccountMenu(self.data());
        // The button may be destroyed while the menu is open, so this check comes before any
        // signal is sent. A choice other than the two below, such as an empty one, sends nothing.
        if (!self) co_return;
        if (choice == QLatin1String("switch"))
            Q_EMIT self->switchAccountChosen();
        else if (choice == QLatin1String("logout"))
            Q_EMIT self->logoutChosen();
    }(self);
}

// --- NavRail -----------------------------------------------------------------------------

NavRail::NavRail(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NavRail"));
    // Qt does not clear the background first, so paintEvent has to cover the whole rectangle; its
    // gradient fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ui::watchInputModality();
    const struct {
        char32_t icon, selected;
        const char* name;
    } tabs[] = {{ui::glyph::chat, ui::glyph::chatFill, "聊天"},
                {ui::glyph::contacts, ui::glyph::contactsFill, "通讯录"},
                {ui::glyph::discover, ui::glyph::discoverFill, "发现"},
                {ui::glyph::me, ui::glyph::meFill, "我的"}};
    // The position in this table is the tab's index, the value sent with tabSelected and the place
    // in items_ that setCounts uses. Reordering the tabs means changing setCounts as well.
    for (int i = 0; i < 4; ++i) {
        auto* item = new NavRailItem(i, tabs[i].icon, tabs[i].selected,
                                     QString::fromUtf8(tabs[i].name), this);
        items_.append(item);
        connect(item, &QAbstractButton::clicked, this, [this, i] { Q_EMIT tabSelected(i); });
    }
    for (NavRailItem* item : items_) item->setSelectedIndex(selected_);
    // Made after the tabs, so Tab follows the rail down: the tabs, then the
    // new-instance button and the account at its foot.
    newInstance_ = new NewInstanceButton(this);
    avatar_ = new AccountAvatarButton(this);
    connect(newInstance_, &QAbstractButton::clicked, this, &NavRail::newInstanceRequested);
    connect(avatar_, &AccountAvatarButton::switchAccountChosen, this,
            &NavRail::switchAccountRequested);
    connect(avatar_, &AccountAvatarButton::logoutChosen, this, &NavRail::logoutRequested);
    // The rail's own size may stay the same after a scale change, in which case no resizeEvent
    // comes; the children are therefore placed again here. update() is for the logo, which is
    // painted and not a child widget.
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this, [this] {
        updateGeometry();
        relayout();
        update();
    });
}

QSize NavRail::sizeHint() const {
    return QSize(qRound(railWidth(72)), 600);
}

// Does not emit tabSelected, so an owner can call it from its tabSelected handler without a loop.
void NavRail::setSelectedIndex(int index) {
    selected_ = index;
    for (NavRailItem* item : items_) item->setSelectedIndex(index);
}

void NavRail::setCounts(qint64 chats, qint64 contacts, qint64 discover) {
    items_[0]->setBadgeCount(chats);
    items_[1]->setBadgeCount(contacts);
    items_[2]->setBadgeCount(discover);
    // The me item never shows a badge.
}

void NavRail::setAvatarUrl(const QString& url) {
    avatar_->setAvatarUrl(url);
}

void NavRail::setAccountName(const QString& name) {
    avatar_->setName(name);
}

void NavRail::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

void NavRail::relayout() {
    const double w = width();
    const auto centred = [w](QWidget* child, QSize s, double y) {
        child->setGeometry(qRound((w - s.width()) / 2), qRound(y), s.width(), s.height());
    };
    // Skips the painted logo: 20 above it, 36 for the tile and 28 below. Unscaled, the tabs start
    // at 84, 136, 188 and 240, each 48 high with gaps of 4, and end at 288.
    double y = railHeight(20) + railWidth(36) + railHeight(28);
    for (int i = 0; i < items_.size(); ++i) {
        if (i > 0) y += railHeight(4);
        const QSize s = items_[i]->sizeHint();
        centred(items_[i], s, y);
        y += s.height();
    }
    const QSize avatarSize = avatar_->sizeHint();
    // Placed upwards from the foot. In a rail 600 high, unscaled, the avatar goes to 600 - 20 - 36
    // = 544 and the new-instance button to 544 - 12 - 36 = 496.
    double bottom = height() - railHeight(20) - avatarSize.height();
    centred(avatar_, avatarSize, bottom);
    const QSize newSize = newInstance_->sizeHint();
    bottom -= railHeight(12) + newSize.height();
    // In a low window the button stops at the end of the tabs instead of covering them: at height
    // 380, bottom is 276 and y = 288 is used.
    centred(newInstance_, newSize, std::max(y, bottom));
}

void NavRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = paletteOf(this).isDark();
    // The page background under a faint accent wash.
    const QColor base = AppPalette(dark).surface();
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, mix(base, AppPalette::primaryBlue(), 0.06));
    g.setColorAt(1, mix(base, AppPalette::primaryBlue(), 0.02));
    p.fillRect(rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    // The dividing line is half a logical pixel wide, so antialiasing is switched on before it is
    // drawn.
    p.fillRect(QRectF(width() - 0.5, 0, 0.5, height()),
               dark ? QColor(0x30, 0x36, 0x3D) : QColor(0xED, 0xED, 0xED));
    // The logo tile.
    const double side = railWidth(36);
    // The offset of 20 and side of 36 must match the start of y in relayout(), or the tabs would
    // no longer sit 28 below the logo.
    const QRectF logo((width() - side) / 2, railHeight(20), side, side);
    QLinearGradient lg(logo.topLeft(), logo.bottomRight());
    lg.setColorAt(0, AppPalette::primaryBlue());
    lg.setColorAt(1, AppPalette::primaryBlueLight());
    p.setPen(Qt::NoPen);
    p.setBrush(lg);
    p.drawRoundedRect(logo, AppRadius::r8(), AppRadius::r8());
    const double icon = railIcon(20);
    ui::paintIcon(p, QRectF(logo.center().x() - icon / 2, logo.center().y() - icon / 2, icon, icon),
                  ui::glyph::chatFill, Qt::white);
}

}  // namespace zelvora::app
