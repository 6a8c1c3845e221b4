#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace zelvora {
struct SessionServices;
}

namespace zelvora::settings {

enum class SignOutKind { logout, afterAccountDeletion };

// Signs this instance out (the account's logout, or the one after the server
// deleted it) and replaces the whole navigation stack with the login page
// through the fade swap: the root navigator's, else the one `context` is in.
// A second call while one runs does nothing.
QCoro::Task<void> signOutToLogin(SessionServices& services, QPointer<QWidget> context,
                                 SignOutKind kind);

// "退出账号": asks "确定要退出当前账号吗？" and on "退出" signs out to the login page.
void confirmLogout(QWidget* context, SessionServices& services);

}  // namespace zelvora::settings
