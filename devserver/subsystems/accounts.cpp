// Accounts: sign-in, registration, account deletion, and the socket's "auth".

#include <QJsonDocument>
#include <QWebSocket>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// A missing field, a non-string and an empty string get the same 400 before the store is asked. An
// unsuccessful check gives one answer that does not tell whether the name or the password was
// wrong.
HttpReply login(RestCall& c) {
    const QJsonValue username = c.body.value("username"), password = c.body.value("password");
    if (!username.isString() || !password.isString() || username.toString().isEmpty() ||
        password.toString().isEmpty())
        return apiError(400, QStringLiteral("请输入用户名和密码"));
    DevStore& store = c.server.store;
    const QString userId = store.checkLogin(username.toString(), password.toString());
    if (userId.isEmpty())
        return apiError(400, QStringLiteral("用户名或密码错误"),
                        QStringLiteral("INVALID_CREDENTIALS"));
    const QString deviceId = c.body.value("deviceId").toString();
    const QString token = store.issueToken(userId, deviceId);
    const QJsonObject user = store.user(userId);
    // The route reads no bearer, so the call arrives without a user; the recorded request learns
    // here who signed in.
    c.record.userId = userId;
    // Token and user appear twice, at the top level and under "data". A change to one place has to
    // be made in the other too.
    const QJsonObject answer{{"success", true},
                             {"token", token},
                             {"user", user},
                             {"data", QJsonObject{{"token", token}, {"user", user}}},
                             {"message", QStringLiteral("登录成功")}};
    return HttpReply{200, QJsonDocument(answer).toJson(QJsonDocument::Compact), {}};
}

HttpReply registerUser(RestCall& c) {
    const QJsonValue username = c.body.value("username"), password = c.body.value("password");
    if (!username.isString() || !password.isString())
        return apiError(400, QStringLiteral("请输入用户名和密码"));
    // The length is checked after trimming and counts UTF-16 units: 64 letters with spaces around
    // them pass, 65 do not, and an emoji outside the basic plane counts as two.
    const QString name = username.toString().trimmed();
    if (name.isEmpty() || name.size() > 64 || password.toString().isEmpty())
        return apiError(400, QStringLiteral("用户名或密码格式不正确"));
    const QJsonValue displayName = c.body.value("displayName");
    // Null and a missing field both mean no display name and reach createUser as an empty string;
    // a number or an object is refused.
    if (!displayName.isNull() && !displayName.isUndefined() && !displayName.isString())
        return apiError(400, QStringLiteral("昵称格式不正确"));
    const QJsonValue invite = c.body.value("inviteCode");
    const QStringList& codes = c.server.inviteCodes;
    if (!codes.isEmpty() && !invite.isNull() && !invite.isUndefined() &&
        !codes.contains(invite.toString()))
        return apiError(400, QStringLiteral("邀请码无效"));
    // An empty id is answered as a name already taken. Success returns the user without a token,
    // so the client signs in with a separate call.
    const QString id = c.server.store.createUser(name, password.toString(), displayName.toString(),
                                                 c.body.value("avatarUrl").toString());
    if (id.isEmpty()) return apiError(409, QStringLiteral("用户名已被注册"));
    return apiOk(c.server.store.user(id), QStringLiteral("注册成功"));
}

// The user comes from the bearer and the password must be given again; a wrong one changes
// nothing. The account is deleted before its sockets are closed.
HttpReply deleteAccount(RestCall& c) {
    const QString password = c.body.value("password").toString();
    if (!c.server.store.checkPassword(c.userId, password))
        return apiError(400, QStringLiteral("密码错误"), QStringLiteral("WRONG_PASSWORD"));
    c.server.store.deleteUser(c.userId);
    for (int id : c.server.sessionIdsOf(c.userId)) c.server.closeSession(id, false);
    return apiOk(QJsonValue::Null, QStringLiteral("账号已注销"));
}

// Ends the session, so callers must not touch it afterwards; auth returns straight away. The frame
// is recorded without a user because the token named none, and a session without a socket is just
// recorded and closed.
void authFailed(DevServerPrivate& server, WsSession& session) {
    const QJsonObject failed{{"type", "auth_failed"},
                             {"message", QStringLiteral("登录已过期，请重新登录")}};
    if (server.recording) server.frames.append({session.id, {}, false, failed});
    // Written at once so the close cannot overtake it.
    if (session.socket) {
        sendFrame(session.socket, failed, session.framing);
        session.socket->flush();
    }
    server.closeSession(session.id, false);
}

// Signed-in sockets one account may hold at once; the oldest make room for a new one.
constexpr int kMaxSocketsPerUser = 10;

// Frames still queued for the old socket go out before the close frame. The session is closed even
// when it has no socket.
void closeToMakeRoom(DevServerPrivate& server, int sessionId) {
    auto it = server.sessions.find(sessionId);
    if (it != server.sessions.end() && it->socket) {
        server.flush(sessionId);
        it->socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          QStringLiteral("该账号的连接过多"));
        it->socket->flush();
    }
    server.closeSession(sessionId, false);
}

// Checks the token first, then clears older sockets of the account, and only then marks this
// session as signed in and answers. Sessions are looked up by id again after steps that may change
// the table, so an iterator must not be carried across them.
void auth(FrameCall& c) {
    DevServerPrivate& server = c.server;
    const int sessionId = c.sessionId();
    const QString userId = server.store.userForToken(c.frame.value("token").toString());
    if (userId.isEmpty()) return authFailed(server, c.session);
    const QString deviceId = c.frame.value("deviceId").toString();
    // The same account on the same device: the older socket gives way.
    for (int other : server.sessionIdsOf(userId)) {
        // A missing device id reads as an empty string, so two sockets of one account that both
        // leave it out count as the same device and the older one goes.
        if (other == sessionId || server.sessions.value(other).deviceId != deviceId) continue;
        const QJsonObject offline{{"type", "force_offline"},
                                  {"message", QStringLiteral("您的账号在其他设备上登录")}};
        if (server.recording) server.frames.append({other, userId, false, offline});
        auto it = server.sessions.find(other);
        if (it != server.sessions.end() && it->socket) {
            // Queued frames go first, so that the notice is the last thing the old client gets. It
            // is written in the old session's own framing, which may differ from this one's.
            server.flush(other);
            sendFrame(it->socket, offline, it->framing);
            it->socket->flush();
        }
        server.closeSession(other, false);
    }
    // Read anew because the loop above may have closed some. A socket that sends "auth" twice
    // would find itself in the list, hence the removal.
    QList<int> others = server.sessionIdsOf(userId);  // oldest first
    others.removeAll(sessionId);
    // Leaves at most nine others, so this socket makes ten. With 9 others nothing closes, with 10
    // the oldest one does, and with 12 the three oldest do.
    for (qsizetype i = 0; i + kMaxSocketsPerUser <= others.size(); ++i)
        closeToMakeRoom(server, others[i]);
    auto it = server.sessions.find(sessionId);
    if (it == server.sessions.end()) return;
    it->userId = userId;
    it->deviceId = deviceId;
    it->deviceName = c.frame.value("deviceName").toString();
    it->platform = c.frame.value("platform").toString();
    server.admit(*it);
    it->supportsBatch = c.frame.value("supportsBatch").toBool();
    // With protobuf switched off the client's wish is replaced by an empty name, the same as if it
    // had asked for nothing.
    const SessionFraming framing =
        negotiateFraming(server.offerProtobuf ? c.frame.value("protocol").toString() : QString());
    // The answer still travels in the framing the client used for "auth".
    server.send(sessionId, QJsonObject{{"type", "auth_success"},
                                       {"nodeId", "dev-local"},
                                       {"negotiatedProtocol", framingName(framing)},
                                       {"data", QJsonObject{{"userId", userId}}}});
    // Must come before the new framing is set: a frame still queued at that point could be written
    // in a form the client does not expect yet.
    server.flush(sessionId);
    it = server.sessions.find(sessionId);
    if (it != server.sessions.end()) it->framing = framing;
    // Emitted last, so directly connected slots see the session with its user, device and framing
    // in place.
    Q_EMIT server.q->sessionAuthenticated(sessionId, userId);
}

// The answer's type is "userInfo", not the "getUserInfo" that asked for it.
void userInfo(FrameCall& c) {
    c.reply(QJsonObject{{"type", "userInfo"}, {"data", c.server.store.user(c.me())}});
}

// Sign-in, registration and "auth" must be open to anyone, since they are how a caller gets its
// identity. The other two rows rely on the signed-in default, so their handlers can count on a
// user id. The lambda must stay free of captures to convert to the plain function pointer that
// Install is.
const DevServerModule module("accounts", [](DevServerTables& t) {
    t.routes.add("POST", QStringLiteral("/api/auth/login"), login, RouteAccess::Anyone);
    t.routes.add("POST", QStringLiteral("/api/auth/register"), registerUser, RouteAccess::Anyone);
    t.routes.add("DELETE", QStringLiteral("/api/auth/delete-account"), deleteAccount);
    t.frames.add(QStringLiteral("auth"), auth, FrameAccess::Anyone);
    t.frames.add(QStringLiteral("getUserInfo"), userInfo);
});

}  // namespace
}  // namespace zelvora
