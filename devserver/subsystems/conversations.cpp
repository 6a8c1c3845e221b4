// Conversations: the list, per-user flags, read points and typing.

#include <QJsonArray>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Keeps a user's conversation list, flags and read points in the store and tells the sessions
// concerned. Handlers take a FrameCall, which gives them the frame, the sender and the server, and
// conversationsModule at the end binds them to frame types. The list goes back as a reply, a
// changed flag goes to the sender's own sessions, and read points and typing are fanned out to the
// conversation.
void conversationList(FrameCall& c) {
    // A missing or non-integer limit becomes 100; a limit of 0 is raised to 1 and one of 500 is
    // cut to 200.
    const int limit = std::clamp(int(c.frame.value("limit").toInteger(100)), 1, 200);
    bool hasMore = false;
    const QJsonArray list = c.server.store.conversationsFor(
        c.me(), limit, c.frame.value("beforeTimestamp").toInteger(0),
        c.frame.value("afterTimestamp").toInteger(0), &hasMore);
    c.reply(
        QJsonObject{{"type", "conversation_list_response"}, {"data", list}, {"hasMore", hasMore}});
}

// "set_conversation_mute", "set_conversation_pin", "set_conversation_peer_remark".
void setFlag(FrameCall& c) {
    // Membership comes first, so the writes below only touch conversations the sender belongs to.
    if (!c.requireMember()) return;
    DevStore& store = c.server.store;
    const QString conversationId = c.conversationId();
    // One handler serves three frame types, so the end of the type picks the flag and whatever is
    // neither mute nor pin is taken as a remark. A remark that is not a string is stored as a null
    // variant, while one of spaces only is trimmed to an empty string.
    if (c.type.endsWith(QLatin1String("mute")))
        store.setMemberFlag(conversationId, c.me(), "muted",
                            c.frame.value("muted").toBool() ? 1 : 0);
    else if (c.type.endsWith(QLatin1String("pin")))
        store.setMemberFlag(conversationId, c.me(), "pinned",
                            c.frame.value("pinned").toBool() ? 1 : 0);
    else
        store.setMemberFlag(conversationId, c.me(), "peer_remark",
                            c.frame.value("remark").isString()
                                ? QVariant(c.frame.value("remark").toString().trimmed())
                                : QVariant());
    // Read after the write so that the push carries the new flag. It is read as the sender sees
    // it, which is why it goes to the sender's sessions and not to the other members.
    const QJsonObject updated = store.conversation(conversationId, c.me());
    for (int id : c.server.sessionIdsOf(c.me()))
        c.server.send(id, QJsonObject{{"type", "conversation_updated"}, {"data", updated}});
}

// Shared by the single and the batch handler, which both check membership and the integer before
// calling it. What is announced is the value the store returns, not the seqId asked for.
void raiseReadPoint(FrameCall& c, const QString& conversationId, qint64 seqId) {
    bool raised = false;
    const qint64 value = c.server.store.raiseReadPoint(conversationId, c.me(), seqId, &raised);
    // Without a raise there is no news, so a request that changes nothing causes no traffic.
    if (!raised) return;
    c.server.fanOut(conversationId,
                    QJsonObject{{"type", "read_point_updated"},
                                {"userId", c.me()},
                                {"conversationId", conversationId},
                                {"readSeqId", value}},
                    c.sessionId(), c.me());
    // Group members also keep a map of how far each member has read.
    if (c.server.store.conversationType(conversationId) == 1)
        c.server.fanOut(
            conversationId,
            QJsonObject{{"type", "group_read_update"},
                        {"data", QJsonObject{{"conversationId", conversationId},
                                             {"readMap", QJsonObject{{c.me(), value}}}}}},
            c.sessionId(), c.me());
}

void updateReadPoint(FrameCall& c) {
    if (!c.requireMember()) return;
    // The type is checked first because toInteger would turn a string or a missing seqId into 0.
    if (!isInteger(c.frame.value("seqId"))) return c.error(QStringLiteral("seqId 必须是整数"));
    raiseReadPoint(c, c.conversationId(), c.frame.value("seqId").toInteger());
}

// Only a points value that is not a list is refused. A bad entry is skipped without an answer, so
// of three points with one foreign conversation the other two still count.
void batchUpdateReadPoints(FrameCall& c) {
    if (!c.frame.value("points").isArray()) return c.error(QStringLiteral("points 必须是列表"));
    for (const QJsonValue& v : c.frame.value("points").toArray()) {
        const QJsonObject p = v.toObject();
        const QString conversationId = p.value("conversationId").toString();
        if (isInteger(p.value("seqId")) && c.server.store.isMember(conversationId, c.me()))
            raiseReadPoint(c, conversationId, p.value("seqId").toInteger());
    }
}

// Typing is relayed and not stored; the frame carries no end time or off state.
void typing(FrameCall& c) {
    if (!c.requireMember()) return;
    const QString conversationId = c.conversationId();
    c.server.fanOut(
        conversationId,
        QJsonObject{{"type", "typing_status"},
                    {"data", QJsonObject{{"conversationId", conversationId}, {"userId", c.me()}}}},
        c.sessionId(), c.me());
}

// The names registered for setFlag are the ones it tells apart by their endings, so a new type
// added to that list needs its own branch there.
const DevServerModule conversationsModule("conversations", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("conversation_list"), conversationList);
    t.frames.add({"set_conversation_mute", "set_conversation_pin", "set_conversation_peer_remark"},
                 setFlag);
    t.frames.add(QStringLiteral("update_read_point"), updateReadPoint);
    t.frames.add(QStringLiteral("batch_update_read_points"), batchUpdateReadPoints);
    t.frames.add(QStringLiteral("typing_status"), typing);
});

}  // namespace
}  // namespace zelvora
