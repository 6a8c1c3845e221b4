// Calls: one-to-one signalling. An invite makes a two-person room (a room of
// the room server when the server has one, else a bare number) with a token
// per party; the callee's sockets ring. Accept, reject, cancel, hang-up and
// busy pass between the two parties only, and every end withdraws the room
// and its tokens. A call left ringing for 70 s is ended here, and so is a call
// whose party is gone: an accepted call when either party's last socket
// closes, its room empties or the room server died under it, a ringing one
// when the caller's last socket closes. Every end leaves a call record
// (content type 5) from the caller in the pair's conversation.

#include <QHash>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <optional>

#include "dev_server_p.h"
#include "messages.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "room_server.h"

namespace zelvora {
namespace {

constexpr int kDevCallRingMs = 70'000;
// The caller's client gives up ringing after this long and cancels: a cancel
// that late is the call timing out, not the caller changing his mind.
constexpr qint64 kDevCallClientNoAnswerMs = 60'000;
constexpr qint64 kDevCallTimeoutSlackMs = 1'000;
// How often the rooms of accepted calls are looked at.
constexpr int kDevCallRoomCheckMs = 2'000;

// The "reason" of a call record.
const QString kCallCompleted = QStringLiteral("completed");
const QString kCallRejected = QStringLiteral("rejected");
const QString kCallCancelled = QStringLiteral("cancelled");
const QString kCallBusy = QStringLiteral("busy");
const QString kCallTimeout = QStringLiteral("timeout");

struct DevCall {
    quint32 roomId = 0;
    QString caller;
    QString callee;
    int callType = 0;
    bool accepted = false;
    QString callerSig;
    QString calleeSig;
    QTimer* ringTimer = nullptr;
    qint64 invitedAtMs = 0;
    qint64 acceptedAtMs = 0;
    // Somebody was seen in the room: an empty room from then on ends the call.
    bool roomSeenInUse = false;
};

// The calls of one server, kept beside it and gone with it.
class DevCallBook : public QObject {
public:
    explicit DevCallBook(DevServerPrivate& server) : QObject(&server), server_(server) {
        connect(server.q, &DevServer::sessionClosed, this, &DevCallBook::onSessionClosed);
        // Real time even under a test clock: each look is a request to janus.
        roomCheck_.setInterval(kDevCallRoomCheckMs);
        connect(&roomCheck_, &QTimer::timeout, this, &DevCallBook::checkRooms);
    }

    static DevCallBook& of(DevServerPrivate& server) {
        static QHash<DevServerPrivate*, QPointer<DevCallBook>> books;
        QPointer<DevCallBook>& book = books[&server];
        if (!book) book = new DevCallBook(server);
        return *book;
    }

    QHash<quint32, DevCall> calls;

    quint32 freshRoomId() const {
        quint32 id = 0;
        while (id == 0 || calls.contains(id))
            id = 100000 + QRandomGenerator::global()->bounded(900000000u);
        return id;
    }

    bool inCall(const QString& userId) const {
        for (const DevCall& call : calls)
            if (call.caller == userId || call.callee == userId) return true;
        return false;
    }

    void sendTo(const QString& userId, const QJsonObject& frame) {
        for (int session : server_.sessionIdsOf(userId)) server_.send(session, frame);
    }

    // Ends the call: its room and tokens are withdrawn; with a reason, the
    // call record goes into the pair's conversation.
    void end(quint32 roomId, const QString& reason = {}) {
        auto it = calls.find(roomId);
        if (it == calls.end()) return;
        if (it->ringTimer) it->ringTimer->deleteLater();
        const DevCall call = *it;
        calls.erase(it);
        if (server_.roomServer && server_.roomServer->hasRoom(roomId))
            server_.roomServer->destroyRoom(roomId);
        if (!reason.isEmpty()) {
            const qint64 talked =
                call.accepted ? (Clock::current().nowMs() - call.acceptedAtMs) / 1000 : 0;
            record(call.caller, call.callee, call.callType, reason,
                   reason == kCallCompleted ? std::max<qint64>(talked, 0) : 0);
        }
        if (!hasAcceptedRoomCall()) roomCheck_.stop();
    }

    // A call record from the caller, stored and pushed like any message.
    void record(const QString& caller, const QString& callee, int callType, const QString& reason,
                qint64 seconds) {
        const QString conversation = server_.store.directConversation(caller, callee);
        if (conversation.isEmpty()) return;
        const QJsonObject content{
            {"callType", callType}, {"duration", seconds}, {"reason", reason}};
        const QJsonObject message = server_.store.insertMessage(
            conversation, caller,
            QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), 5, {}, {},
            {});
        if (message.isEmpty()) {
            logLine(QStringLiteral("[DevServer]"), QStringLiteral("call record not stored"));
            return;
        }
        fanOutNewMessage(server_, message, -1);
    }

    // The accepted call is over for a reason outside its parties' frames:
    // both hear "call_ended".
    void endForBoth(quint32 roomId) {
        auto it = calls.find(roomId);
        if (it == calls.end()) return;
        const QJsonObject ended{{"type", "call_ended"},
                                {"data", QJsonObject{{"roomId", qint64(roomId)}}}};
        sendTo(it->caller, ended);
        sendTo(it->callee, ended);
        end(roomId, kCallCompleted);
    }

    void accepted(quint32 roomId) {
        auto it = calls.find(roomId);
        if (it == calls.end()) return;
        it->accepted = true;
        it->acceptedAtMs = Clock::current().nowMs();
        if (it->ringTimer) it->ringTimer->stop();
        if (server_.roomServer && server_.roomServer->hasRoom(roomId) && !roomCheck_.isActive())
            roomCheck_.start();
    }

    void watchRoomServer() {
        if (server_.roomServer)
            connect(server_.roomServer.get(), &RoomServer::restarted, this,
                    &DevCallBook::onRoomServerRestarted, Qt::UniqueConnection);
    }

    QJsonObject ringFrame(const DevCall& call) const {
        const QJsonObject user = server_.store.user(call.caller);
        const QJsonValue avatar = user.value("avatarUrl");
        return QJsonObject{
            {"type", "incoming_call"},
            {"data", QJsonObject{{"roomId", qint64(call.roomId)},
                                 {"callType", call.callType},
                                 {"callerId", call.caller},
                                 {"callerName", user.value("displayName").toString()},
                                 {"callerAvatar", avatar.isString() && !avatar.toString().isEmpty()
                                                      ? avatar
                                                      : QJsonValue(QJsonValue::Null)},
                                 {"userSig", call.calleeSig},
                                 {"sdkAppId", RoomServer::kSdkAppId}}}};
    }

    // The room exists and both tokens are known: the caller learns the
    // room, the callee's sockets ring.
    void announce(quint32 roomId, int callerSession) {
        auto it = calls.find(roomId);
        if (it == calls.end()) return;
        server_.send(callerSession,
                     QJsonObject{{"type", "call_invite_ack"},
                                 {"data", QJsonObject{{"roomId", qint64(roomId)},
                                                      {"userSig", it->callerSig},
                                                      {"sdkAppId", RoomServer::kSdkAppId},
                                                      {"callType", it->callType}}}});
        sendTo(it->callee, ringFrame(*it));
        it->ringTimer = new QTimer(this);
        it->ringTimer->setSingleShot(true);
        connect(it->ringTimer, &QTimer::timeout, this, [this, roomId] {
            auto call = calls.find(roomId);
            if (call == calls.end() || call->accepted) return;
            const QJsonObject data{{"roomId", qint64(roomId)}};
            sendTo(call->callee, QJsonObject{{"type", "call_cancelled"}, {"data", data}});
            sendTo(call->caller, QJsonObject{{"type", "call_target_offline"}, {"data", data}});
            end(roomId, kCallTimeout);
        });
        it->ringTimer->start(Clock::current().delayMs(kDevCallRingMs));
    }

    // A party whose last socket closed is gone: an accepted call ends for the
    // other party; a caller gone takes his ringing call with him (a callee may
    // come back and ask for the pending call).
    void onSessionClosed(int) {
        const QList<quint32> rooms = calls.keys();
        for (quint32 roomId : rooms) {
            auto it = calls.find(roomId);
            if (it == calls.end()) continue;
            const bool callerGone = server_.sessionIdsOf(it->caller).isEmpty();
            const bool calleeGone = server_.sessionIdsOf(it->callee).isEmpty();
            if (it->accepted && (callerGone || calleeGone)) {
                endForBoth(roomId);
            } else if (!it->accepted && callerGone) {
                sendTo(it->callee, QJsonObject{{"type", "call_cancelled"},
                                               {"data", QJsonObject{{"roomId", qint64(roomId)}}}});
                end(roomId, kCallCancelled);
            }
        }
    }

    // janus died: the media of every accepted call in it is gone.
    void onRoomServerRestarted(const QList<quint32>& rooms) {
        for (quint32 roomId : rooms)
            if (calls.contains(roomId) && calls.value(roomId).accepted) endForBoth(roomId);
    }

    bool hasAcceptedRoomCall() const {
        for (const DevCall& call : calls)
            if (call.accepted && server_.roomServer && server_.roomServer->hasRoom(call.roomId))
                return true;
        return false;
    }

    // An accepted call whose room was in use and is now empty is over.
    QCoro::Task<void> checkRooms() {
        if (checking_ || !server_.roomServer) co_return;
        checking_ = true;
        QPointer<DevCallBook> self(this);
        QPointer<RoomServer> rooms(server_.roomServer.get());
        QList<quint32> accepted;
        for (const DevCall& call : std::as_const(calls))
            if (call.accepted) accepted.append(call.roomId);
        for (quint32 roomId : accepted) {
            if (!rooms || !rooms->hasRoom(roomId)) continue;
            const int people = co_await rooms->participantCount(roomId);
            if (!self) co_return;
            auto it = calls.find(roomId);
            if (it == calls.end() || people < 0) continue;
            if (people > 0)
                it->roomSeenInUse = true;
            else if (it->roomSeenInUse)
                endForBoth(roomId);
        }
        checking_ = false;
        if (!hasAcceptedRoomCall()) roomCheck_.stop();
    }

    // Makes the room on the room server, then announces it.
    QCoro::Task<void> openRoom(quint32 roomId, int callerSession) {
        QPointer<DevCallBook> self(this);
        RoomServer& rooms = *server_.roomServer;
        const quint32 made = co_await rooms.createRoom(roomId);
        if (!self || !calls.contains(roomId)) {
            if (made) rooms.destroyRoom(made);
            co_return;
        }
        if (made != roomId) {
            server_.sendError(callerSession, QStringLiteral("无法创建通话房间"));
            end(roomId);
            co_return;
        }
        const DevCall call = calls.value(roomId);
        const QString callerSig = co_await rooms.issueUserSig(roomId, call.caller);
        const QString calleeSig = co_await rooms.issueUserSig(roomId, call.callee);
        if (!self || !calls.contains(roomId)) co_return;
        calls[roomId].callerSig = callerSig;
        calls[roomId].calleeSig = calleeSig;
        announce(roomId, callerSession);
    }

private:
    DevServerPrivate& server_;
    QTimer roomCheck_;
    bool checking_ = false;
};

QString devCallTarget(const FrameCall& c) {
    const QJsonValue v = c.frame.value("targetUserId");
    return v.isString() ? v.toString() : QString();
}

std::optional<quint32> devCallRoom(const FrameCall& c) {
    const QJsonValue v = c.frame.value("roomId");
    if (!v.isDouble() || v.toDouble() < 1) return std::nullopt;
    return quint32(v.toDouble());
}

// The call of the frame's room when the sender is one of its parties;
// otherwise the sender gets an error and nothing changes.
DevCall* devCallOfParty(FrameCall& c, DevCallBook& book) {
    const std::optional<quint32> room = devCallRoom(c);
    auto it = room ? book.calls.find(*room) : book.calls.end();
    if (it == book.calls.end()) {
        c.error(QStringLiteral("通话不存在"));
        return nullptr;
    }
    if (it->caller != c.me() && it->callee != c.me()) {
        c.error(QStringLiteral("不是该通话的参与方"));
        return nullptr;
    }
    return &*it;
}

QJsonObject devCallFrame(const char* type, quint32 roomId, QJsonObject extra = {}) {
    extra.insert("roomId", qint64(roomId));
    return QJsonObject{{"type", type}, {"data", extra}};
}

void invite(FrameCall& c) {
    const QString target = devCallTarget(c);
    if (target.isEmpty() || target == c.me() || c.server.store.user(target).isEmpty()) {
        c.error(QStringLiteral("对方不存在"));
        return;
    }
    DevCallBook& book = DevCallBook::of(c.server);
    const quint32 roomId = book.freshRoomId();
    if (c.server.store.blockedAt(target, c.me())) {
        // Refused as if the callee had declined; the callee never rings.
        c.reply(devCallFrame("call_rejected", roomId));
        return;
    }
    if (c.server.sessionIdsOf(target).isEmpty()) {
        c.reply(devCallFrame("call_target_offline", roomId));
        return;
    }
    if (book.inCall(target)) {
        c.reply(devCallFrame("call_busy", roomId));
        book.record(c.me(), target, c.frame.value("callType").toInt() == 1 ? 1 : 0, kCallBusy, 0);
        return;
    }
    DevCall call;
    call.roomId = roomId;
    call.caller = c.me();
    call.callee = target;
    call.callType = c.frame.value("callType").toInt() == 1 ? 1 : 0;
    call.invitedAtMs = Clock::current().nowMs();
    book.calls.insert(roomId, call);
    if (c.server.roomServer) {
        book.watchRoomServer();
        book.openRoom(roomId, c.sessionId());
        return;
    }
    // Without a room server the tokens only name the party.
    book.calls[roomId].callerSig = randomHex(16);
    book.calls[roomId].calleeSig = randomHex(16);
    book.announce(roomId, c.sessionId());
}

void accept(FrameCall& c) {
    DevCallBook& book = DevCallBook::of(c.server);
    DevCall* call = devCallOfParty(c, book);
    if (!call) return;
    if (call->callee != c.me()) {
        c.error(QStringLiteral("只有被叫方可以接听"));
        return;
    }
    if (call->accepted) {
        c.reply(devCallFrame("call_accept_rejected", call->roomId));
        return;
    }
    book.accepted(call->roomId);
    const QJsonValue device = c.frame.value("deviceId");
    const QJsonObject accepted = devCallFrame(
        "call_accepted", call->roomId,
        {{"acceptedDeviceId", device.isString() ? device : QJsonValue(c.session.deviceId)}});
    book.sendTo(call->caller, accepted);
    book.sendTo(call->callee, accepted);
}

// An end sent by one party: the other hears `type`.
void endBy(FrameCall& c, const char* type, bool onlyCallee, const QString& reason) {
    DevCallBook& book = DevCallBook::of(c.server);
    DevCall* call = devCallOfParty(c, book);
    if (!call) return;
    if (onlyCallee && call->callee != c.me()) {
        c.error(QStringLiteral("只有被叫方可以拒绝"));
        return;
    }
    const quint32 roomId = call->roomId;
    const QString other = call->caller == c.me() ? call->callee : call->caller;
    const QString recorded = reason == kCallCompleted && !call->accepted ? kCallCancelled : reason;
    book.sendTo(other, devCallFrame(type, roomId));
    book.end(roomId, recorded);
}

// A cancel is the caller's choice, or his client giving up on the ring.
QString devCancelReason(const DevCall& call) {
    if (call.accepted) return kCallCompleted;
    const qint64 rang = Clock::current().nowMs() - call.invitedAtMs;
    return rang >= kDevCallClientNoAnswerMs - kDevCallTimeoutSlackMs ? kCallTimeout
                                                                     : kCallCancelled;
}

void cancel(FrameCall& c) {
    DevCallBook& book = DevCallBook::of(c.server);
    // A cancel before the invite's answer names no room: the sender's
    // ringing call to the target is meant.
    if (!devCallRoom(c)) {
        const QString target = devCallTarget(c);
        for (const DevCall& call : std::as_const(book.calls)) {
            if (call.caller != c.me() || call.callee != target || call.accepted) continue;
            const quint32 roomId = call.roomId;
            const QString reason = devCancelReason(call);
            book.sendTo(target, devCallFrame("call_cancelled", roomId));
            book.end(roomId, reason);
            return;
        }
        return;
    }
    DevCall* call = devCallOfParty(c, book);
    if (!call) return;
    if (call->caller != c.me()) {
        c.error(QStringLiteral("只有主叫方可以取消"));
        return;
    }
    const quint32 roomId = call->roomId;
    const QString reason = devCancelReason(*call);
    book.sendTo(call->callee, devCallFrame("call_cancelled", roomId));
    book.end(roomId, reason);
}

void busy(FrameCall& c) {
    DevCallBook& book = DevCallBook::of(c.server);
    DevCall* call = devCallOfParty(c, book);
    if (!call) return;
    if (call->callee != c.me()) {
        c.error(QStringLiteral("只有被叫方可以回复忙线"));
        return;
    }
    const quint32 roomId = call->roomId;
    book.sendTo(call->caller, devCallFrame("call_busy", roomId));
    book.end(roomId, kCallBusy);
}

void checkPending(FrameCall& c) {
    DevCallBook& book = DevCallBook::of(c.server);
    for (const DevCall& call : std::as_const(book.calls))
        if (call.callee == c.me() && !call.accepted && call.ringTimer)
            c.reply(book.ringFrame(call));
}

const DevServerModule callsModule("calls", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("check_pending_call"), checkPending);
    t.frames.add(QStringLiteral("call_invite"), invite);
    t.frames.add(QStringLiteral("call_accept"), accept);
    t.frames.add(QStringLiteral("call_reject"),
                 [](FrameCall& c) { endBy(c, "call_rejected", true, kCallRejected); });
    t.frames.add(QStringLiteral("call_cancel"), cancel);
    t.frames.add(QStringLiteral("call_hangup"),
                 [](FrameCall& c) { endBy(c, "call_ended", false, kCallCompleted); });
    t.frames.add(QStringLiteral("call_busy"), busy);
});

}  // namespace
}  // namespace zelvora
