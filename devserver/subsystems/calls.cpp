// Calls: the start of one-to-one signalling. An invite gets a room (its
// "call_invite_ack") and rings the callee's sockets ("incoming_call"); a cancel
// tells them ("call_cancelled"). The client's start-up check is taken quietly.

#include "dev_server_p.h"

namespace zelvora {
namespace {

void invite(FrameCall& c) {
    const QJsonValue target = c.frame.value("targetUserId");
    if (!target.isString() || target.toString().isEmpty() ||
        c.server.store.user(target.toString()).isEmpty()) {
        c.error(QStringLiteral("对方不存在"));
        return;
    }
    const QString roomId = QStringLiteral("room-") + randomHex(8);
    const int callType = c.frame.value("callType").toInt();
    c.reply(QJsonObject{{"type", "call_invite_ack"},
                        {"data", QJsonObject{{"roomId", roomId}, {"callType", callType}}}});
    const QJsonObject ring{
        {"type", "incoming_call"},
        {"data", QJsonObject{{"roomId", roomId}, {"callerId", c.me()}, {"callType", callType}}}};
    for (int session : c.server.sessionIdsOf(target.toString())) c.server.send(session, ring);
}

void cancel(FrameCall& c) {
    const QString target = c.frame.value("targetUserId").toString();
    if (target.isEmpty()) return;
    const QJsonObject cancelled{
        {"type", "call_cancelled"},
        {"data", QJsonObject{{"roomId", c.frame.value("roomId")}, {"callerId", c.me()}}}};
    for (int session : c.server.sessionIdsOf(target)) c.server.send(session, cancelled);
}

const DevServerModule callsModule("calls", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("check_pending_call"), [](FrameCall&) {});
    t.frames.add(QStringLiteral("call_invite"), invite);
    t.frames.add(QStringLiteral("call_cancel"), cancel);
});

}  // namespace
}  // namespace zelvora
