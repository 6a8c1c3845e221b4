#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>

class QStackedWidget;

namespace zelvora {
class ResponsiveLayout;
class Session;
struct SessionServices;
}  // namespace zelvora

namespace zelvora::app {

class HomeLayout;
class HomeShellState;
class HomeTabBar;

// The narrow home screen (below 600 wide): all four tab pages alive in a
// stack, the selected one shown, under the floating tab bar.
class NarrowHome : public QWidget {
    Q_OBJECT
public:
    NarrowHome(const std::function<QWidget*(int)>& makeTabPage, QWidget* parent = nullptr);

    QStackedWidget* pages() const { return pages_; }
    HomeTabBar* tabBar() const { return bar_; }
    void setSelectedIndex(int index);
    void setCounts(qint64 chats, qint64 contacts, qint64 discover);
    // The gap under the bar: the window's bottom safe inset, or 22 without one.
    [[nodiscard]] static double bottomGap(double safeInset = 0);

Q_SIGNALS:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QStackedWidget* pages_;
    QWidget* shadow_;
    HomeTabBar* bar_;
};

// The signed-in home screen: the wide HomeLayout from 600 wide (tablet and
// desktop), NarrowHome below. Installed as the page after login; its state
// keeps the badges, the avatar and the reactions to a forced logout.
class HomeShell : public QWidget {
    Q_OBJECT
public:
    explicit HomeShell(SessionServices& services, QWidget* parent = nullptr);
    ~HomeShell() override;

    HomeShellState* state() const { return state_; }
    ResponsiveLayout* responsiveLayout() const { return responsive_; }
    // The form now shown (the other one is null).
    HomeLayout* wideForm() const;
    NarrowHome* narrowForm() const;

    // Logout (account switch, or "退出" of the confirmation): the session
    // ends, then the login page replaces every route with the fade.
    QCoro::Task<void> logout();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After a sign-in the keyboard starts in the list of the selected tab.
    void focusFirstList();

    QWidget* buildWide();
    QWidget* buildNarrow();
    QWidget* makeTabPage(int index);
    void pushCounts();

    SessionServices& services_;
    QPointer<Session> session_;
    HomeShellState* state_ = nullptr;
    ResponsiveLayout* responsive_ = nullptr;
    QPointer<HomeLayout> wide_;
    QPointer<NarrowHome> narrow_;
    bool loggingOut_ = false;
    bool focusPlaced_ = false;
    // The list that takes the keyboard once it shows (it may still load).
    QPointer<QWidget> pendingFocus_;
    QPointer<QWidget> stopgapFocus_;  // where the keyboard waits meanwhile
};

}  // namespace zelvora::app
