/*
 * Runs the logout service and then swaps the navigation stack for a login page; confirmLogout()
 * puts a question in front of that. One process-wide flag stays set across the service call, so
 * overlapping requests end in a single logout.
 */
#include "settings/sign_out.h"

#include "account/login_page.h"
#include "account/logout_service.h"
#include "account/session_services.h"
#include "ui/alert_dialog.h"
#include "ui/navigator.h"

namespace zelvora::settings {
namespace {
bool& signingOut() {
    static bool running = false;
    return running;
}
}  // namespace

QCoro::Task<void> signOutToLogin(SessionServices& services, QPointer<QWidget> context,
                                 SignOutKind kind) {
    if (signingOut()) co_return;
    signingOut() = true;
    // Lives in the coroutine's frame, so it outlasts the awaits below.
    LogoutService service(services);
    if (kind == SignOutKind::afterAccountDeletion)
        co_await service.logoutAfterAccountDeletion();
    else
        co_await service.logout();
    signingOut() = false;
    // Signed out, the home screen must go even when the page that asked has
    // gone with the session: the root navigator takes the login page.
    Navigator* nav = navigatorKey().navigator();
    if (!nav && context) nav = Navigator::of(context);
    if (nav) nav->pushAndRemoveAll(fadeSwapRoute(new LoginPage(services)));
}

void confirmLogout(QWidget* context, SessionServices& services) {
    // The values are parameters and not captures: a coroutine copies its parameters into its
    // frame, while captures would die with this temporary lambda at its first suspension.
    // `services` stays a reference and must outlive the sign-out.
    [](QPointer<QWidget> context, SessionServices& services) -> QCoro::Task<void> {
        bool confirmed = false;
        confirmed = co_await ui::showAlert(context.data(), QStringLiteral("退出账号"),
                                           QStringLiteral("确定要退出当前账号吗？"),
                                           QStringLiteral("取消"), QStringLiteral("退出"), true);
        // The asking widget may be destroyed while the dialog is open; a "yes" is then dropped.
        if (!confirmed || !context) co_return;
        co_await signOutToLogin(services, context, SignOutKind::logout);
    }(QPointer<QWidget>(context), services);
}

}  // namespace zelvora::settings
