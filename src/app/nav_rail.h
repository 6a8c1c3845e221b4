#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

namespace zelvora::ui {
class HoverState;
}

namespace zelvora::app {

// The red count badge of a rail item: the count below 100, "99+" from 100;
// hidden for 0.
class NavRailBadge : public QWidget {
    Q_OBJECT
public:
    explicit NavRailBadge(QWidget* parent = nullptr);
    void setCount(qint64 count);
    qint64 count() const { return count_; }
    // What it shows ("" when hidden).
    QString text() const;
    [[nodiscard]] static QString textFor(qint64 count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    qint64 count_ = 0;
};

// One tab of the rail: a tile with the tab's icon (filled when selected), the
// selection bar at the left edge and the badge at the top right.
// The focus ring of the rail's buttons shows only for focus that came from
// the keyboard, not for focus the window handed over after a page went.
class RailButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;
    bool showsFocusRing() const { return keyboardFocus_; }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    bool keyboardFocus_ = false;
};

class NavRailItem : public RailButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 200;
    NavRailItem(int index, char32_t icon, char32_t selectedIcon, QString name,
                QWidget* parent = nullptr);
    ~NavRailItem() override;

    int index() const { return index_; }
    void setSelectedIndex(int selected);
    bool isSelected() const { return isChecked(); }
    bool isHovered() const;
    void setBadgeCount(qint64 count);
    NavRailBadge* badge() const { return badge_; }
    // Tile and icon colours now (mid-animation values while one runs).
    QColor tileColor() const;
    QColor iconColor() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void nextCheckState() override;

private:
    void restyle();

    int index_;
    char32_t icon_;
    char32_t selectedIcon_;
    ui::HoverState* hover_;
    // The tab's name; its accessible name adds the unread count.
    QString name_;
    NavRailBadge* badge_;
    QVariantAnimation anim_;
    QColor tileFrom_, tileTo_, iconFrom_, iconTo_;
    double t_ = 1;
};

// Starts another instance of the program.
class NewInstanceButton : public RailButton {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 120;
    explicit NewInstanceButton(QWidget* parent = nullptr);
    ~NewInstanceButton() override;
    bool isHovered() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ui::HoverState* hover_;
    QVariantAnimation anim_;
    double t_ = 0;
};

// The signed-in user's picture (or a person tile) that opens the account menu.
class AccountAvatarButton : public RailButton {
    Q_OBJECT
public:
    explicit AccountAvatarButton(QWidget* parent = nullptr);
    void setAvatarUrl(const QString& url);
    QString avatarUrl() const { return url_; }
    // Whose letter avatar shows while no picture does.
    void setName(const QString& name);
    QString name() const { return name_; }
    // The address actually loaded, "" when none.
    QString imageUrl() const;
    bool showsImage() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void switchAccountChosen();
    void logoutChosen();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void openMenu();

    QString url_;
    QString name_;
};

// The left column of the wide home layout: the logo, the four tabs with
// their badges, the new-instance button and the account avatar.
class NavRail : public QWidget {
    Q_OBJECT
public:
    explicit NavRail(QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }
    void setCounts(qint64 chats, qint64 contacts, qint64 discover);
    void setAvatarUrl(const QString& url);
    void setAccountName(const QString& name);

    NavRailItem* item(int index) const { return items_.value(index); }
    NewInstanceButton* newInstanceButton() const { return newInstance_; }
    AccountAvatarButton* avatarButton() const { return avatar_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void tabSelected(int index);
    void newInstanceRequested();
    void switchAccountRequested();
    void logoutRequested();

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void relayout();

    int selected_ = 0;
    QList<NavRailItem*> items_;
    NewInstanceButton* newInstance_ = nullptr;
    AccountAvatarButton* avatar_ = nullptr;
};

}  // namespace zelvora::app
