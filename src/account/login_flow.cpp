#include "account/login_flow.h"

#include <QJsonObject>
#include <exception>

#include "account/account_api.h"
#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session_manager.h"
#include "net/api_client.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/value_coercion.h"

namespace zelvora {
namespace {

const QString kTag = QStringLiteral("[Login]");
const QString kUpdateMarker = QStringLiteral("|force_update|");

class SessionStartError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

QCoro::Task<void> askPushPermission(PushService& push) {
    try {
        bool allowed = co_await push.requestPushPermission();
        if (allowed) co_await push.registerDeviceToken();
    } catch (const std::exception& e) {
        logLine(kTag, QStringLiteral("推送注册失败: ") + QString::fromUtf8(e.what()));
    }
}

void logRememberFailure(const QString& why) {
    logLine(kTag, QStringLiteral("登录后初始化服务失败: ") + why);
}
void logRememberFailure(const std::exception& e) {
    logRememberFailure(QString::fromUtf8(e.what()));
}

}  // namespace

QCoro::Task<LoginOutcome> LoginFlow::submit(QString username, QString password,
                                            std::function<bool()> stillShown) {
    LoginOutcome out;
    AccountApi accountApi(s_.api, &s_.device);
    const QString typedName = username.trimmed();
    ApiResult result = co_await accountApi.login(typedName, password);

    if (!result.success) {
        // "登录失败" stands in only for a message that is null or absent; an
        // empty one is shown as it is. An answer's body carries its own; a
        // failure without one (network, HTTP error) has its text already.
        QString message = result.message;
        if (!result.body.isEmpty()) {
            const QJsonValue sent = result.body.value(QStringLiteral("message"));
            message = sent.isNull() || sent.isUndefined() ? QStringLiteral("登录失败")
                                                          : store::scalarText(sent);
        } else if (message.isNull()) {
            message = QStringLiteral("登录失败");
        }
        if (message.contains(kUpdateMarker)) {
            const QStringList parts = message.split(kUpdateMarker);
            out.kind =
                stillShown() ? LoginOutcome::Kind::forceUpdate : LoginOutcome::Kind::abandoned;
            out.updateText = parts.value(0);
            out.updateUrl = parts.value(1);
            co_return out;
        }
        out.kind = LoginOutcome::Kind::failed;
        out.errorText = result.statusCode == 429 ? kRateLimited : message;
        co_return out;
    }
    if (!stillShown()) {
        out.kind = LoginOutcome::Kind::abandoned;
        co_return out;
    }

    const QJsonObject body = result.body;
    const QJsonObject user = body.value(QStringLiteral("user")).toObject();
    const QString userId = store::scalarText(user.value(QStringLiteral("id")));
    // Nothing is stored for an answer without a user: a token alone would
    // stay attached to later requests with no session to end it.
    if (userId.isEmpty()) {
        out.kind = LoginOutcome::Kind::failed;
        out.errorText = kNoUserId;
        co_return out;
    }
    out.userId = userId;
    const QString token = store::scalarText(body.value(QStringLiteral("token")));

    QString startError;
    // A key store that cannot be reached or refuses the credentials does not
    // stop the sign-in: the credential store keeps them in memory for this
    // run (never in the clear), and nothing is remembered for the next one.
    bool notRemembered = !s_.secure.isReachable();
    try {
        if (!token.isEmpty()) {
            KeyStoreResult<void> written;
            written = co_await s_.secure.writeAuthToken(token);
            notRemembered |= !written;
            s_.api.setToken(token);
        }
        KeyStoreResult<void> idWritten;
        idWritten = co_await s_.secure.writeSecureUserId(userId);
        notRemembered |= !idWritten;
        s_.prefs.setValue(QStringLiteral("userId"), userId);
        for (const char* key : {"avatarUrl", "displayName", "username"}) {
            const QJsonValue v = user.value(QLatin1String(key));
            if (!v.isNull() && !v.isUndefined())
                s_.prefs.setValue(QLatin1String(key), v.toVariant());
        }

        co_await s_.sessions.start(userId, token);
    } catch (const std::exception& e) {
        startError = QString::fromUtf8(e.what());
        if (startError.isEmpty()) startError = QStringLiteral("unknown error");
    }
    if (!startError.isEmpty()) {
        logLine(kTag, QStringLiteral("登录后初始化服务失败: ") + startError);
        co_await undoSession();
        out.kind = LoginOutcome::Kind::sessionFailed;
        out.errorText = kSessionFailed;
        co_return out;
    }

    askPushPermission(s_.push);  // runs on by itself

    SavedAccount account;
    account.userId = userId;
    const QJsonValue name = user.value(QStringLiteral("username"));
    account.username = name.isString() ? name.toString() : username.trimmed();
    account.displayName = user.value(QStringLiteral("displayName")).toString();
    const QJsonValue avatar = user.value(QStringLiteral("avatarUrl"));
    if (avatar.isString()) account.avatarUrl = avatar.toString();
    account.lastLoginAt = QDateTime::currentDateTime();
    // Remembering the account is a convenience: a failure is logged and the
    // session goes on. Each step runs on its own, so a key store that refuses
    // the password still leaves the active-session entry that keeps other
    // instances from offering this account. Without a key store there is no
    // password to offer it with, so it is not offered at all.
    if (!notRemembered) {
        try {
            co_await s_.accounts.saveAccount(account);
        } catch (const std::exception& e) {
            logRememberFailure(e);
        }
        try {
            KeyStoreResult<void> saved;
            saved = co_await s_.accounts.savePassword(userId, password);
            if (!saved) logRememberFailure(saved.error().message);
        } catch (const std::exception& e) {
            logRememberFailure(e);
        }
    }
    try {
        co_await s_.accounts.markActiveSession(userId);
    } catch (const std::exception& e) {
        logRememberFailure(e);
    }
    out.kind = LoginOutcome::Kind::signedIn;
    out.notRemembered = notRemembered;
    co_return out;
}

QCoro::Task<void> LoginFlow::undoSession() {
    // Leaves nothing of the half-started session behind, each step on its own.
    try {
        co_await s_.sessions.end();
    } catch (const std::exception& e) {
        logLine(kTag, QStringLiteral("关闭数据库失败: ") + QString::fromUtf8(e.what()));
    }
    KeyStoreResult<void> cleared;
    cleared = co_await s_.secure.clearSecureStore();
    if (!cleared) logLine(kTag, QStringLiteral("清除凭据失败: ") + cleared.error().message);
    s_.api.setToken(QString());
    for (const char* key : {"userId", "token", "avatarUrl", "displayName", "username"})
        s_.prefs.remove(QLatin1String(key));
}

}  // namespace zelvora
