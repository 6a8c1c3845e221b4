/*
 * Shows a small menu card beside a button and returns the value of the chosen entry.
 * showAccountMenu puts the menu in a modal layer with a transparent barrier and awaits it; a click
 * on an entry is passed on as the menu's chosen signal, which closes the layer with that value as
 * the result. The menu widget is larger than its visible card by a shadow margin on each side, and
 * sizing, layout, painting and placement all have to allow for it.
 */
#include "app/account_menu.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>

#include "ui/icons/icon_set.h"
#include "ui/modal_layer.h"
#include "ui/painters/box_shadow.h"
#include "ui/tokens.h"

namespace zelvora::app {
namespace {

constexpr int kShadowMargin = 14;  // room for the elevation shadow
constexpr int kMenuWidth = 168;
constexpr int kVerticalPadding = 8;

QFont entryFont() {
    TextStyle s;
    s.size = 14;
    return s.font();
}

}  // namespace

AccountMenuEntry::AccountMenuEntry(QString value, char32_t icon, QString text, bool danger,
                                   QWidget* parent)
    : QAbstractButton(parent), value_(std::move(value)), icon_(icon), danger_(danger) {
    setText(text);
    setAccessibleName(text);
    setObjectName(value_);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QSize AccountMenuEntry::sizeHint() const {
    return QSize(kMenuWidth, AccountMenu::kEntryHeight);
}

void AccountMenuEntry::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void AccountMenuEntry::leaveEvent(QEvent* e) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void AccountMenuEntry::keyPressEvent(QKeyEvent* e) {
    // Adds Return and Enter to the keys the base class handles. A held key clicks once, as its
    // repeats go to the base class.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void AccountMenuEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = paletteOf(this).isDark();
    // Keyboard focus gets the same highlight as the pointer.
    if (hovered_ || hasFocus())
        p.fillRect(rect(), dark ? QColor(255, 255, 255, 14) : QColor(0, 0, 0, 10));
    const QColor red = AppPalette::dangerRed();
    const QColor iconColour =
        danger_ ? red : (dark ? QColor(0x8B, 0x94, 0x9E) : QColor(0x5F, 0x68, 0x6F));
    const QColor textColour =
        danger_ ? red : (dark ? QColor(0xF0, 0xF6, 0xFC) : QColor(0x1F, 0x1F, 0x1F));
    const double x = 16;
    ui::paintIcon(p, QRectF(x, (height() - 18) / 2.0, 18, 18), icon_, iconColour);
    p.setFont(entryFont());
    p.setPen(textColour);
    // The text starts at 16 + 18 + 8 = 42, after the icon and its gap. The width takes off the
    // same 42, leaving 126 of a 168-wide entry.
    p.drawText(QRectF(x + 18 + 8, 0, width() - x - 26, height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

AccountMenu::AccountMenu(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AccountMenu"));
    // Lets what lies behind the menu show through the margin around the card and at its rounded
    // corners.
    setAttribute(Qt::WA_TranslucentBackground);
    entries_.append(new AccountMenuEntry(QStringLiteral("switch"), ui::glyph::contacts,
                                         QStringLiteral("切换账号"), false, this));
    entries_.append(new AccountMenuEntry(QStringLiteral("logout"), ui::glyph::logout,
                                         QStringLiteral("退出登录"), true, this));
    for (AccountMenuEntry* e : entries_)
        connect(e, &QAbstractButton::clicked, this, [this, e] { Q_EMIT chosen(e->value()); });
}

AccountMenuEntry* AccountMenu::entry(const QString& value) const {
    for (AccountMenuEntry* e : entries_)
        if (e->value() == value) return e;
    return nullptr;
}

QSize AccountMenu::sizeHint() const {
    // Two entries give a width of 168 + 28 = 196, and a height of two entries plus 16 for padding
    // and 28 for the shadow.
    return QSize(kMenuWidth + 2 * kShadowMargin,
                 int(entries_.size()) * kEntryHeight + 2 * kVerticalPadding + 2 * kShadowMargin);
}

QRect AccountMenu::cardRect() const {
    // Undoes the margin added in sizeHint: a 196-wide widget has a 168-wide card.
    return rect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
}

void AccountMenu::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const QRect card = cardRect();
    int y = card.top() + kVerticalPadding;
    for (AccountMenuEntry* entry : entries_) {
        // Entries are placed by hand, without a layout, so the first one starts 14 + 8 = 22 below
        // the widget's top.
        entry->setGeometry(card.left(), y, card.width(), kEntryHeight);
        y += kEntryHeight;
    }
}

void AccountMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool dark = paletteOf(this).isDark();
    const QRectF card = cardRect();
    // Elevation 8: a key shadow and a wide ambient one.
    ui::paintBoxShadow(p, card, 12, BoxShadow{QColor(0, 0, 0, 40), QPointF(0, 5), 10, 0});
    ui::paintBoxShadow(p, card, 12, BoxShadow{QColor(0, 0, 0, 22), QPointF(0, 2), 16, 1});
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor(0x1C, 0x21, 0x28) : QColor(Qt::white));
    p.drawRoundedRect(card, 12, 12);
}

QCoro::Task<QString> showAccountMenu(QWidget* button) {
    // With no visible button to stand beside, the answer is the same empty string as for a menu
    // closed without a value.
    if (!button || !button->isVisible()) co_return QString();
    auto* menu = new AccountMenu;
    auto* layer = new ui::ModalLayer(menu);
    layer->setObjectName(QStringLiteral("AccountMenuLayer"));
    layer->setBarrierColor(Qt::transparent);
    // The layer keeps the placement function, which may run after the button is destroyed; the
    // menu then goes to the top left corner.
    QPointer<QWidget> anchor(button);
    layer->setPlacement([anchor](const QRect& area, const QWidget* content) {
        const QSize s = content->sizeHint();
        if (!anchor) return QRect(QPoint(0, 0), s);
        // The button's box in the layer's (window's) coordinates.
        const QWidget* host = content->parentWidget();
        const QPoint topLeft = anchor->mapTo(anchor->window(), QPoint(0, 0));
        // mapTo works only towards an ancestor, so the position goes through the button's window
        // and from there into the host.
        const QPoint inHost = host ? host->mapFrom(anchor->window(), topLeft) : topLeft;
        // The margin is taken off so that the card, not the widget's transparent edge, sits 4 to
        // the right of the button. A button at 20 with width 40 puts the widget at 50 and the card
        // at 64.
        int x = inHost.x() + anchor->width() + 4 - kShadowMargin;
        int y = inHost.y() - 8 - kShadowMargin;
        // The lower bound lets the shadow margin hang over the edge. For an area from 0 to 799 and
        // a 196-wide menu, x stays between -14 and 603. The max keeps the bounds in order when the
        // area is narrower than the menu, as std::clamp needs.
        x = std::clamp(x, area.left() - kShadowMargin,
                       std::max(area.left(), area.right() - s.width()));
        y = std::clamp(y, area.top() - kShadowMargin,
                       std::max(area.top(), area.bottom() - s.height()));
        return QRect(QPoint(x, y), s);
    });
    // The layer is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    QObject::connect(menu, &AccountMenu::chosen, layer,
                     [layer](const QString& value) { layer->close(value); });
    QVariant result;
    result = co_await ui::showModal(button, layer);
    // A layer closed without a value leaves an invalid QVariant, which turns into an empty string.
    co_return result.toString();
}

}  // namespace zelvora::app
