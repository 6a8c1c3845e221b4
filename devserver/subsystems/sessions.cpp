// Sessions: the list of an account's signed-in sockets and ending them.
#include <QJsonArray>
#include <QWebSocket>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Lists the sockets signed in to the caller's account and ends one of them, or all but the asking
// one. Sessions are handled by id and looked up again when needed, since ending one changes the
// server's session table. Both ending handlers go through endDevSession, which says goodbye on the
// socket and then closes the session, and they confirm to the asking session afterwards.
QJsonObject devSessionRecord(const WsSession& s, bool current) {
    QJsonObject record{{"id", QString::number(s.id)},
                       {"isCurrent", current},
                       {"lastActiveAt", s.lastFrameAtMs},
                       {"createdAt", s.connectedAtMs}};
    // Details the client did not give are left out of the record instead of being sent as empty
    // texts.
    if (!s.deviceName.isEmpty()) record.insert("deviceName", s.deviceName);
    if (!s.platform.isEmpty()) record.insert("platform", s.platform);
    if (!s.peerAddress.isEmpty()) record.insert("ip", s.peerAddress);
    return record;
}

void devActiveSessions(FrameCall& c) {
    QJsonArray list;
    for (int id : c.server.sessionIdsOf(c.me()))
        list.append(devSessionRecord(c.server.sessions.value(id), id == c.sessionId()));
    c.reply(QJsonObject{{"type", "active_sessions_response"}, {"data", list}});
}

// Tells the session it was ended elsewhere, then closes it.
void endDevSession(DevServerPrivate& server, int sessionId) {
    const QJsonObject offline{{"type", "force_offline"},
                              {"message", QStringLiteral("您的账号在其他设备上登录")}};
    auto it = server.sessions.find(sessionId);
    if (it == server.sessions.end()) return;
    if (server.recording) server.frames.append({sessionId, it->userId, false, offline});
    if (it->socket) {
        // Frames still waiting for this session go out first, so the force_offline notice comes
        // after them.
        server.flush(sessionId);
        sendFrame(it->socket, offline, it->framing);
        // Pushes the notice towards the network before the session is closed in the last step.
        it->socket->flush();
    }
    server.closeSession(sessionId, false);
}

void devTerminateSession(FrameCall& c) {
    const QJsonValue idValue = c.frame.value("sessionId");
    // The id may come as a number or a text: 42 and "42" both become "42", the form the session
    // list gives out.
    const QString wanted =
        idValue.isDouble() ? QString::number(idValue.toInteger()) : idValue.toString();
    bool ok = false;
    const int target = wanted.toInt(&ok);
    // Only another session of the same account; anything else is ignored.
    if (!ok || target == c.sessionId() || !c.server.sessionIdsOf(c.me()).contains(target)) return;
    const int asking = c.sessionId();
    endDevSession(c.server, target);
    c.server.send(asking, QJsonObject{{"type", "session_terminated"}, {"sessionId", wanted}});
}

void devTerminateAllOthers(FrameCall& c) {
    const int asking = c.sessionId();
    // The ids are gathered before the loop, because endDevSession changes the sessions they come
    // from.
    const QList<int> ids = c.server.sessionIdsOf(c.me());
    for (int id : ids)
        if (id != asking) endDevSession(c.server, id);
    c.server.send(asking, QJsonObject{{"type", "all_other_sessions_terminated"}});
}

const DevServerModule sessionsModule("sessions", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("get_active_sessions"), devActiveSessions);
    t.frames.add(QStringLiteral("terminate_session"), devTerminateSession);
    t.frames.add(QStringLiteral("terminate_all_other_sessions"), devTerminateAllOthers);
});

}  // namespace
}  // namespace zelvora
