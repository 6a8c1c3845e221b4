// Frames about the signed-in session itself: forced logout, server errors,
// the user's own info and the list of the user's sessions.
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/value_coercion.h"
#include "sync/frames/builtin_frames.h"
#include "sync/frames/frame_values.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {
namespace {

void forceLogoutWithMessage(SyncService& sync, const QJsonObject& frame, LogoutReason::Kind kind,
                            const QString& fallback) {
    // The server's text wins; the fallback is used only when message is absent or null, so an
    // empty text is passed on as it is. The handler cannot await the logout and therefore hands
    // the task to the service.
    const QJsonValue message = frame.value(QStringLiteral("message"));
    sync.fireAndForget(sync.forceLogout(
        LogoutReason{kind, present(message) ? store::scalarText(message) : fallback, {}}));
}

// The preferences hold the signed-in user's name and avatar for what reads
// them before (or instead of) the current user: a profile edit whose answer
// was lost, or one made elsewhere, reaches them at the next sign-in. An empty
// value says nothing, as it does where the current user is read.
void rememberOwnProfile(SyncService& sync, const QJsonObject& user) {
    // The id may come as id or userId. Nothing is saved unless it equals the signed-in user's id,
    // so another user's details cannot overwrite the stored ones.
    const QString own = sync.ownUserId();
    QJsonValue id = user.value(QStringLiteral("id"));
    if (!present(id)) id = user.value(QStringLiteral("userId"));
    if (own.isEmpty() || !present(id) || store::scalarText(id) != own) return;
    // The preference keys are the same as the JSON keys, so adding a field here also defines the
    // name it is stored under.
    for (const char* key : {"displayName", "avatarUrl", "username"}) {
        const QJsonValue v = user.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty())
            sync.prefs().setValue(QLatin1String(key), v.toString());
    }
}

void onServerError(SyncService& sync, const QJsonObject& frame) {
    const QJsonValue messageValue = frame.value(QStringLiteral("message"));
    const QString message =
        present(messageValue) ? store::scalarText(messageValue) : QStringLiteral("Unknown error");
    debugLine(QStringLiteral("[WS]"), QStringLiteral("Server returned error: ") + message);
    // The kind of error is judged by its text, regardless of case: "Token expired" becomes "token
    // expired", contains "token" and leads to a logout. The reason keeps the original spelling.
    const QString lower = message.toLower();
    if (lower.contains(QLatin1String("auth")) || lower.contains(QLatin1String("token")) ||
        lower.contains(QLatin1String("user not found")))
        sync.fireAndForget(
            sync.forceLogout(LogoutReason{LogoutReason::Kind::serverError, message, {}}));
    // Both steps run for every error, including those that have started a logout, so whoever waits
    // for the sign-in answer is released and not left hanging.
    Q_EMIT sync.messageEvents(frame);
    sync.releaseAuthWaiter();
}

void publishSessions(SyncService& sync, const QJsonObject& frame) {
    Q_EMIT sync.sessionEvents(frame);
}

}  // namespace

// The first three rows end the session and publish nothing themselves; the others update the
// current user or pass the frame on to the signal for its kind.
void addSessionFrames(FrameTable& table) {
    table.add(QStringLiteral("force_offline"), [](SyncService& sync, const QJsonObject& frame) {
        forceLogoutWithMessage(sync, frame, LogoutReason::Kind::otherDevice,
                               QStringLiteral("您的账号在其他设备上登录"));
    });
    table.add(QStringLiteral("auth_failed"), [](SyncService& sync, const QJsonObject& frame) {
        forceLogoutWithMessage(sync, frame, LogoutReason::Kind::expired,
                               QStringLiteral("登录已过期，请重新登录"));
    });
    table.add(QStringLiteral("force_update"), [](SyncService& sync, const QJsonObject& frame) {
        // The message is at the top level while updateUrl is inside data, so the two are read from
        // different places.
        const QJsonValue message = frame.value(QStringLiteral("message"));
        const QJsonObject data = frame.value(kData).toObject();
        sync.fireAndForget(sync.forceLogout(forceUpdateReason(
            store::scalarText(data.value(QStringLiteral("updateUrl"))),
            present(message) ? store::scalarText(message) : QStringLiteral("请更新客户端"))));
    });
    table.add(QStringLiteral("error"), onServerError);
    table.add(QStringLiteral("userInfo"), [](SyncService& sync, const QJsonObject& frame) {
        const QJsonValue data = frame.value(kData);
        // Without data the current user and the preferences stay as they are, but the frame is
        // announced all the same.
        if (present(data)) {
            sync.setCurrentUser(data.toObject());
            rememberOwnProfile(sync, data.toObject());
        }
        Q_EMIT sync.userInfoEvents(frame);
    });
    // Unlike userInfo, this answer is only passed on: it does not change the current user or the
    // stored profile.
    table.add(QStringLiteral("userInfo_response"), [](SyncService& sync, const QJsonObject& frame) {
        Q_EMIT sync.userInfoEvents(frame);
    });
    table.add(QStringLiteral("new_device_login"), [](SyncService& sync, const QJsonObject& frame) {
        const QJsonValue data = frame.value(kData);
        // This signal carries just the data, not the whole frame, so nothing is sent when data is
        // absent or null.
        if (present(data)) Q_EMIT sync.newDeviceLoginEvents(data.toObject());
    });
    for (const char* type :
         {"active_sessions_response", "session_terminated", "all_other_sessions_terminated"})
        table.add(QLatin1String(type), publishSessions);
}

}  // namespace zelvora::sync::frames
