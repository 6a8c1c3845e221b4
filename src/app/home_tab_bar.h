#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class QPainter;

namespace zelvora::app {

// One tab of the narrow tab bar: its icon (filled when selected) with a badge,
// and its label.
class BottomTabItem : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;
    static constexpr int kBadgeSlideMs = 500;

    BottomTabItem(char32_t icon, char32_t selectedIcon, QString label, bool dotBadge,
                  QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setBadgeCount(qint64 count);
    qint64 badgeCount() const { return count_; }
    bool showsDot() const { return dot_ && count_ >= 1; }
    // The number shown ("" for none or a dot).
    QString badgeText() const;
    QString label() const { return label_; }
    // The badge's slide-in now (0 to 1).
    double badgeEntrance() const { return badgeIn_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void nextCheckState() override {}

private:
    bool keyboardFocus_ = false;
    char32_t icon_;
    char32_t selectedIcon_;
    QString label_;
    bool dot_;
    bool selected_ = false;
    qint64 count_ = 0;
    QVariantAnimation selection_;
    double selectionT_ = 0;
    QVariantAnimation badgeSlide_;
    double badgeIn_ = 1;
    bool badgeShown_ = false;
};

// The floating tab bar of the narrow home screen: "聊天", "通讯录" (a dot for
// its count), "发现" and "我的", each an equal share of a white bar 343 wide.
class HomeTabBar : public QWidget {
    Q_OBJECT
public:
    explicit HomeTabBar(QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    void setCounts(qint64 chats, qint64 contacts, qint64 discover);
    BottomTabItem* item(int index) const { return items_.value(index); }
    QSize sizeHint() const override;
    // The bar's two shadows around `bar`, painted by whoever lies below the
    // bar (the bar itself takes input only where it is drawn).
    static void paintShadows(QPainter& p, const QRectF& bar);

Q_SIGNALS:
    // Every tap, also on the selected tab.
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QList<BottomTabItem*> items_;
    int selected_ = 0;
};

}  // namespace zelvora::app
