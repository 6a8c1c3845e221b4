#include "app/home_tab_bar.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "ui/curves.h"
#include "ui/icons/icon_set.h"
#include "ui/painters/box_shadow.h"
#include "ui/tokens.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::app {
namespace {

const QColor kAccent(0x02, 0x72, 0xFC);
const QColor kGrey(0x99, 0x97, 0xA5);
const QColor kSelectedBox(0xED, 0xF5, 0xFF);
const QColor kAmber(0xFF, 0xAE, 0x00);

QColor tabBarMix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QFont labelFont(bool selected) {
    TextStyle s;
    s.size = 12;
    s.lineHeight = 1.3;
    s.weight = selected ? 500 : 400;
    return s.font();
}

QFont tabBarBadgeFont() {
    TextStyle s;
    s.size = 10;
    s.weight = 700;
    s.lineHeight = 1.1;
    return s.font();
}

}  // namespace

BottomTabItem::BottomTabItem(char32_t icon, char32_t selectedIcon, QString label, bool dotBadge,
                             QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      selectedIcon_(selectedIcon),
      label_(std::move(label)),
      dot_(dotBadge) {
    setObjectName(QStringLiteral("BottomTabItem"));
    setAccessibleName(label_);
    // Readers hear which tab is selected; a tap only reports the tab.
    setCheckable(true);
    setText(label_);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    selection_.setDuration(kAnimationMs);
    selection_.setEasingCurve(ui::easeInOut());
    connect(&selection_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        selectionT_ = v.toDouble();
        update();
    });
    badgeSlide_.setDuration(kBadgeSlideMs);
    badgeSlide_.setEasingCurve(ui::elasticOut(0.4));
    badgeSlide_.setStartValue(0.0);
    badgeSlide_.setEndValue(1.0);
    connect(&badgeSlide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        badgeIn_ = v.toDouble();
        update();
    });
}

void BottomTabItem::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setChecked(selected);
    selection_.stop();
    if (isVisible()) {
        selection_.setStartValue(selectionT_);
        selection_.setEndValue(selected ? 1.0 : 0.0);
        selection_.start();
    } else {
        selectionT_ = selected ? 1.0 : 0.0;
        update();
    }
}

void BottomTabItem::setBadgeCount(qint64 count) {
    if (count == count_) return;
    const bool wasShown = count_ >= 1;
    count_ = count;
    const bool shown = count_ >= 1;
    if (shown && !wasShown && !badgeShown_) {
        // The first time a badge appears it slides into place.
        badgeShown_ = true;
        if (isVisible()) {
            badgeIn_ = 0;
            badgeSlide_.start();
        }
    }
    update();
}

QString BottomTabItem::badgeText() const {
    if (count_ < 1 || dot_) return {};
    return count_ < 100 ? QString::number(count_) : QStringLiteral("99+");
}

QSize BottomTabItem::sizeHint() const {
    const double h =
        scaledHeight(6) * 2 + scaledWidth(24) + scaledHeight(4) + labelFont(true).pixelSize() * 1.3;
    return QSize(qRound(scaledWidth(80)), qCeil(h));
}

void BottomTabItem::focusInEvent(QFocusEvent* e) {
    keyboardFocus_ = (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason) &&
                     ui::lastInputWasKeyboard();
    QAbstractButton::focusInEvent(e);
}

void BottomTabItem::focusOutEvent(QFocusEvent* e) {
    keyboardFocus_ = false;
    QAbstractButton::focusOutEvent(e);
}

void BottomTabItem::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void BottomTabItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    QColor boxColour = kSelectedBox;
    boxColour.setAlphaF(float(selectionT_));
    if (selectionT_ > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(boxColour);
        p.drawRoundedRect(box, AppRadius::r16(), AppRadius::r16());
    }
    if (keyboardFocus_) {
        p.setPen(QPen(kAccent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), AppRadius::r16(),
                          AppRadius::r16());
    }
    const QColor colour = tabBarMix(kGrey, kAccent, selectionT_);
    const double icon = scaledWidth(24);
    const QRectF iconBox(box.center().x() - icon / 2, scaledHeight(6), icon, icon);
    ui::paintIcon(p, iconBox, selected_ ? selectedIcon_ : icon_, colour);
    const QFont font = labelFont(selected_);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QRectF(0, iconBox.bottom() + scaledHeight(4), width(), font.pixelSize() * 1.3),
               Qt::AlignHCenter | Qt::AlignTop, label_);

    if (count_ < 1) return;
    // Slides in from half its width to the left and 0.9 of its height below.
    const double in = badgeIn_;
    if (dot_) {
        const QSizeF s(8, 8);
        QPointF at(iconBox.right() + 4 - s.width(), iconBox.top() - 4);
        at += QPointF(-0.5 * s.width() * (1 - in), 0.9 * s.height() * (1 - in));
        p.fillRect(QRectF(at, s), kAmber);
        return;
    }
    const QFont bf = tabBarBadgeFont();
    const QString text = badgeText();
    const QSizeF s(QFontMetricsF(bf).horizontalAdvance(text) + 8, bf.pixelSize() * 1.1 + 4);
    QPointF at(iconBox.right() + 8 - s.width(), iconBox.top() - 6);
    at += QPointF(-0.5 * s.width() * (1 - in), 0.9 * s.height() * (1 - in));
    const QRectF badge(at, s);
    p.fillRect(badge, kAmber);
    p.setFont(bf);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, text);
}

HomeTabBar::HomeTabBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("HomeTabBar"));
    ui::watchInputModality();
    setAttribute(Qt::WA_TranslucentBackground);
    const struct {
        char32_t icon, selected;
        const char* label;
        bool dot;
    } tabs[] = {{ui::glyph::chat, ui::glyph::chatFill, "聊天", false},
                {ui::glyph::contacts, ui::glyph::contactsFill, "通讯录", true},
                {ui::glyph::discover, ui::glyph::discoverFill, "发现", false},
                {ui::glyph::me, ui::glyph::meFill, "我的", false}};
    for (int i = 0; i < 4; ++i) {
        auto* item = new BottomTabItem(tabs[i].icon, tabs[i].selected,
                                       QString::fromUtf8(tabs[i].label), tabs[i].dot, this);
        items_.append(item);
        connect(item, &QAbstractButton::clicked, this, [this, i] { Q_EMIT tapped(i); });
    }
    items_[0]->setSelected(true);
}

void HomeTabBar::setSelectedIndex(int index) {
    selected_ = index;
    for (int i = 0; i < items_.size(); ++i) items_[i]->setSelected(i == index);
}

void HomeTabBar::setCounts(qint64 chats, qint64 contacts, qint64 discover) {
    items_[0]->setBadgeCount(chats);
    items_[1]->setBadgeCount(contacts);
    items_[2]->setBadgeCount(discover);
}

QSize HomeTabBar::sizeHint() const {
    const double w = scaledWidth(343);
    const double h = items_[0]->sizeHint().height() + 2 * scaledHeight(7);
    return QSize(qRound(w), qCeil(h));
}

void HomeTabBar::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const QRectF bar =
        QRectF(rect()).adjusted(scaledWidth(8), scaledHeight(7), -scaledWidth(8), -scaledHeight(7));
    const double w = bar.width() / items_.size();
    for (int i = 0; i < items_.size(); ++i)
        items_[i]->setGeometry(QRectF(bar.left() + i * w, bar.top(), w, bar.height()).toRect());
}

void HomeTabBar::paintShadows(QPainter& p, const QRectF& bar) {
    const double r = AppRadius::r20();
    QColor shadow(0x93, 0xA1, 0xA9);
    shadow.setAlphaF(0.15f);
    ui::paintBoxShadow(p, bar, r, BoxShadow{shadow, QPointF(0, 4), 30, 0});
    shadow.setAlphaF(0.08f);
    ui::paintBoxShadow(p, bar, r, BoxShadow{shadow, QPointF(0, 4), 60, 0});
}

void HomeTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = rect();
    const double r = AppRadius::r20();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(bar, r, r);
}

}  // namespace zelvora::app
