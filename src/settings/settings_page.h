#pragma once

#include <QWidget>

namespace zelvora {
struct SessionServices;
}

namespace zelvora::settings {

class PageTitleBar;

// "设置": the settings list. Each row opens its page with presentAdaptive()
// through the SettingsPages factories; "退出登录" confirms the logout and
// "注销账户" starts the account deletion. `isDesktop` (opened on a wide
// window) hides the back chevron.
class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(bool isDesktop, QWidget* parent = nullptr);
    // Over a given set of process-wide services (tests).
    SettingsPage(bool isDesktop, SessionServices& services, QWidget* parent = nullptr);

    bool isDesktop() const { return isDesktop_; }
    PageTitleBar* titleBar() const { return titleBar_; }
    // The pressable rows by their title ("消息通知" ... "注销账户").
    QWidget* row(const QString& title) const;

    // The deletion confirmation, then the password dialog.
    void confirmAccountDeletion();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void openRow(const QString& title);
    bool isDesktop_;
    SessionServices& services_;
    PageTitleBar* titleBar_;
    QWidget* column_;
};

}  // namespace zelvora::settings
