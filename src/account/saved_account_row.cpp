/*
 * Shows accounts as clickable rows stacked in a card. In a row, hover, its own focus and the
 * remove button's focus meet in one rule that shows or hides that button, and painting draws the
 * chevron when the button is hidden. Picking or removing emits a signal with the row's account,
 * which the panel passes on unchanged. A new list replaces all the rows, after which the panel's
 * metrics must be applied again, because dividers are set there.
 */
#include "account/saved_account_row.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/accessibility.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/hover_state.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/shadow_backdrop.h"

namespace zelvora {
namespace {

const QColor kHover(0xF6, 0xF8, 0xFA);
const QColor kIconGrey(0x99, 0x97, 0xA5);
const QColor kDanger(0xEF, 0x44, 0x44);
constexpr int kRowHeight = 64;
constexpr int kPadding = 16;
constexpr int kAvatar = 40;
constexpr int kAvatarGap = 12;
constexpr int kEndSlot = 28;  // the remove button; the chevron sits at its end

// The cross is drawn on 24 by 24 pixels and shown at 12 by 12, so at a screen scale of two it
// still has one image pixel for each screen pixel.
QIcon crossIcon() {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kDanger, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(7, 7, 17, 17);
    p.drawLine(17, 7, 7, 17);
    return QIcon(pm);
}

// The arrow sits in a 16 by 16 box at topLeft: its tip is at (11, 8), half-way down, and its ends
// are 5 px above and below. The pen is restored for the caller.
void paintChevron(QPainter& p, const QPointF& topLeft) {
    p.save();
    p.setPen(QPen(kIconGrey, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(
        QPolygonF({topLeft + QPointF(6, 3), topLeft + QPointF(11, 8), topLeft + QPointF(6, 13)}));
    p.restore();
}

}  // namespace

// The row takes its texts and accessible name from the account here and does not refresh them, so
// a changed account needs a new row. The parameter is moved from in the initialiser list, so the
// body must read account_ instead.
SavedAccountRow::SavedAccountRow(SavedAccount account, QWidget* parent)
    : QAbstractButton(parent),
      account_(std::move(account)),
      title_(new ui::ElidedLabel(this)),
      subtitle_(new ui::ElidedLabel(this)),
      remove_(new ui::IconButton(QString(), this)) {
    setFixedHeight(kRowHeight);
    // Keyboard focus only: a click picks the account and leaves the keyboard
    // to the form.
    setFocusPolicy(Qt::TabFocus);
    // The row keeps the default arrow; only its remove button shows the hand.
    auto* hover = new ui::HoverState(this, Qt::ArrowCursor);
    connect(hover, &ui::HoverState::changed, this, &SavedAccountRow::setHovered);
    auto* row = new QHBoxLayout(this);
    // The left margin is 16 + 40 + 12 = 68 px. It keeps the names clear of the avatar, which
    // paintEvent draws itself and the layout knows nothing of.
    row->setContentsMargins(kPadding + kAvatar + kAvatarGap, 0, kPadding, 0);
    row->setSpacing(0);

    // The row's own name already says both.
    ui::setDecorative(title_);
    ui::setDecorative(subtitle_);
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    names->addStretch();
    QFont titleFont;
    titleFont.setFamilies(appFontFamilies());
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Medium);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color:#1F1F1F;"));
    // Without a display name the username becomes the title and the subtitle is hidden, so the
    // same text does not appear twice.
    const bool hasDisplayName = !account_.displayName.isEmpty();
    const QString title = hasDisplayName ? account_.displayName : account_.username;
    title_->setText(title);
    QFont subFont = titleFont;
    subFont.setPixelSize(13);
    subFont.setWeight(QFont::Normal);
    subtitle_->setFont(subFont);
    subtitle_->setStyleSheet(QStringLiteral("color:#5F686F;"));
    subtitle_->setText(account_.username);
    subtitle_->setVisible(hasDisplayName);
    names->addWidget(title_);
    names->addWidget(subtitle_);
    names->addStretch();
    row->addLayout(names, 1);
    setAccessibleName(hasDisplayName ? account_.displayName + QLatin1Char(' ') + account_.username
                                     : account_.username);

    remove_->setFixedSize(kEndSlot, kEndSlot);
    remove_->setIcon(crossIcon());
    remove_->setIconSize(QSize(12, 12));
    remove_->setBackground(QColor(0xEF, 0x44, 0x44, qRound(255 * 0.08)));
    remove_->setAccessibleName(QStringLiteral("移除账号 ") + title);
    // The hidden button keeps its 28 px in the layout. Otherwise the names would widen and shrink,
    // and their elision change, whenever the button comes and goes.
    QSizePolicy keep = remove_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    remove_->setSizePolicy(keep);
    remove_->hide();
    row->addWidget(remove_);
    // Both signals carry a reference to the row's own account_; a slot that needs it beyond the
    // call must copy it.
    connect(remove_, &ui::IconButton::clicked, this, [this] { Q_EMIT removeRequested(account_); });
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT tapped(account_); });
    // The remove button shows while the keyboard is on the row or on it, so
    // Tab reaches it; focusChanged comes once the move is complete.
    connect(qApp, &QApplication::focusChanged, this, &SavedAccountRow::updateRemoveButton);
    // Lets eventFilter see why the button loses focus, which focusInEvent relies on.
    remove_->installEventFilter(this);
    ui::repaintOnAvatarPictures(this);
}

// Shift+Tab from outside is handed on to the remove button. The next Shift+Tab leaves that button,
// eventFilter sets backFromRemove_, and this time the row keeps the focus; without the flag the
// two would pass it back and forth.
void SavedAccountRow::focusInEvent(QFocusEvent* e) {
    QAbstractButton::focusInEvent(e);
    // The remove button sits at the row's end: Shift+Tab from what follows
    // the row reaches it first, then the row.
    const bool fromRemove = backFromRemove_;
    // Cleared on every focus-in, so that a later Shift+Tab from outside is handed on again.
    backFromRemove_ = false;
    if (e->reason() == Qt::BacktabFocusReason && !fromRemove) {
        // Shown first, because a hidden widget does not take the focus at once.
        remove_->setVisible(true);
        remove_->setFocus(Qt::BacktabFocusReason);
    }
}

// Overwrites the flag at each focus loss of the button, so leaving it by mouse or plain Tab resets
// it to false. The event is only observed and still reaches the button.
bool SavedAccountRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == remove_ && event->type() == QEvent::FocusOut)
        backFromRemove_ = static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason;
    return QAbstractButton::eventFilter(watched, event);
}

void SavedAccountRow::setHovered(bool hovered) {
    if (hovered_ == hovered) return;
    hovered_ = hovered;
    updateRemoveButton();
    // Needed even when the button's visibility stays the same, for instance when the focused row
    // is hovered: the background colour still changes.
    update();
}

void SavedAccountRow::updateRemoveButton() {
    const bool shown = hovered_ || hasFocus() || remove_->hasFocus();
    // isHidden() reflects the button's own setting, while isVisible() would also be false when a
    // parent is not on screen. With shown true and the button not hidden, both sides are false and
    // nothing is done.
    if (remove_->isHidden() == !shown) return;
    remove_->setVisible(shown);
    update();
}

void SavedAccountRow::keyPressEvent(QKeyEvent* e) {
    if (ui::isEnterKey(e)) {
        // Goes through click(), so Enter ends in tapped() just as the mouse does; other keys are
        // left to QAbstractButton.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void SavedAccountRow::setRoundedEnds(bool top, bool bottom) {
    roundTop_ = top;
    roundBottom_ = bottom;
    update();
}

void SavedAccountRow::setDividerAbove(bool shown, double indent) {
    divider_ = shown;
    dividerIndent_ = indent;
    update();
}

void SavedAccountRow::paintEvent(QPaintEvent*) {
    // The first and last rows follow the card's rounded corners, so the hover
    // colour never pokes out of them.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const double r = AppRadius::r16();
    QPainterPath path;
    // All four corners start round, then a rectangle over the upper or lower half (32 of 64 px)
    // squares the pair that should not be. A middle row gets both rectangles and becomes a plain
    // box. Winding fill keeps the overlaps solid, where the default odd-even rule would leave
    // holes, so it must be set before simplified().
    path.addRoundedRect(box, r, r);
    if (!roundTop_) path.addRect(box.adjusted(0, 0, 0, -box.height() / 2));
    if (!roundBottom_) path.addRect(box.adjusted(0, box.height() / 2, 0, 0));
    path.setFillRule(Qt::WindingFill);
    p.fillPath(path.simplified(), hovered_ ? kHover : QColor(Qt::white));
    // Comes after the background fill, which would otherwise cover the line.
    if (divider_)
        p.fillRect(QRectF(dividerIndent_, 0, width() - dividerIndent_, 0.5),
                   paletteOf(this).divider());
    ui::paintPersonAvatar(p, QRectF(kPadding, (height() - kAvatar) / 2.0, kAvatar, kAvatar), 12,
                          account_.displayName.isEmpty() ? account_.username : account_.displayName,
                          account_.avatarUrl.value_or(QString()));
    // The chevron's box ends where the remove button does, at the right padding: in a row 400 px
    // wide it starts at x = 368 and y = 24.
    if (remove_->isHidden())
        paintChevron(p, QPointF(width() - kPadding - 16, (height() - 16) / 2.0));
    if (hasFocus()) ui::paintFocusRing(p, box.adjusted(2, 2, -2, -2), 8);
}

SavedAccountsPanel::SavedAccountsPanel(QWidget* parent)
    : QWidget(parent), heading_(new QLabel(QStringLiteral("已保存的账号"), this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setStyleSheet(
        QStringLiteral("color:%1;").arg(paletteOf(this).textSecondary().name()));
    heading_->setContentsMargins(4, 0, 0, 0);
    // Read before the rows: it comes first among the panel's children.
    column->addWidget(heading_);
    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("savedAccountsCard"));
    auto* rows = new QVBoxLayout(card_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    column->addWidget(card_);
    backdrop_ = new ui::ShadowBackdrop(card_, lightShadow());
    // Must come last: it uses the layout, the card and the backdrop. There are no rows yet, so its
    // loop does nothing here.
    applyMetrics();
}

void SavedAccountsPanel::applyMetrics() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setContentsMargins(0, 0, 0, qRound(AppSpacing::s24()));
    column->setSpacing(qRound(AppSpacing::s8()));
    heading_->setFont(textStyle26().withWeight(500).font());
    backdrop_->setRadius(AppRadius::r16());
    const QList<SavedAccountRow*> all = rows();
    // The line lies on a row's top edge, so the first row has none: three accounts get two
    // dividers.
    for (qsizetype i = 0; i < all.size(); ++i) all[i]->setDividerAbove(i > 0, scaledWidth(60));
}

// Walks the layout, not the card's children, so rows come out from top to bottom.
QList<SavedAccountRow*> SavedAccountsPanel::rows() const {
    QList<SavedAccountRow*> out;
    auto* rows = card_->layout();
    for (int i = 0; i < rows->count(); ++i)
        if (auto* row = qobject_cast<SavedAccountRow*>(rows->itemAt(i)->widget())) out.append(row);
    return out;
}

// Keeps the order of the list as given; sorting is up to the caller. An empty list leaves the card
// without rows.
void SavedAccountsPanel::setAccounts(const QList<SavedAccount>& accounts) {
    auto* rows = static_cast<QVBoxLayout*>(card_->layout());
    while (QLayoutItem* item = rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            // Deleted later, not now, because a row's own signal may have led to this call and the
            // row would still be on the call stack.
            w->deleteLater();
        }
        // takeAt() gives the caller ownership of the item; deleting it does not delete the widget.
        delete item;
    }
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        auto* row = new SavedAccountRow(accounts[i], card_);
        // A single account is both first and last and gets all four corners round.
        row->setRoundedEnds(i == 0, i == accounts.size() - 1);
        connect(row, &SavedAccountRow::tapped, this, &SavedAccountsPanel::picked);
        connect(row, &SavedAccountRow::removeRequested, this, &SavedAccountsPanel::removeRequested);
        rows->addWidget(row);
        // Shown now, not once the layout gets to it: the keyboard may be
        // handed to it right away.
        row->show();
    }
    // New rows start without a divider, so this has to run after they are all in the layout.
    applyMetrics();
}

}  // namespace zelvora
