/*
 * Checks the typed password, sends the deletion and turns the answer into a text for the page.
 */
#include "account/account_deletion.h"

#include "account/account_api.h"

namespace zelvora {

QCoro::Task<AccountDeletionResult> requestAccountDeletion(SessionServices& services,
                                                          QString typedPassword) {
    AccountDeletionResult out;
    const QString password = typedPassword.trimmed();
    if (password.isEmpty()) {
        out.errorText = QStringLiteral("请输入密码");
        co_return out;
    }
    // Set before the await, so it stays true when the server refuses.
    out.sent = true;
    // Lives in the coroutine's frame and so outlasts the awaited call; `services` must do so too.
    AccountApi accountApi(services.api, &services.device);
    ApiResult result = co_await accountApi.deleteAccountRequest(password);
    out.deleted = result.success;
    if (!out.deleted)
        out.errorText =
            result.message.isEmpty() ? QStringLiteral("注销失败，请稍后重试") : result.message;
    co_return out;
}

}  // namespace zelvora
