// Messages: sending, acknowledgements, history and sync, deletion and forwarding.

#include "messages.h"

#include <QJsonArray>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Answers the WebSocket-style frames of a chat client: each handler reads its fields from the
// FrameCall, works on the shared DevStore and replies to the calling session or fans a frame out
// to the conversation. New chat messages pass through storeMessage, which decides and stores, and
// then fanOutNewMessage; forwarding writes its copy directly. Handlers that name an existing
// message go through visibleMessage first, so a message outside the caller's conversations is
// never acted on. The functions after the anonymous namespace check no permissions of the person
// asking to recall or delete, so their callers have to.
const QString kRefusedByPeer = QStringLiteral("消息已发出，但被对方拒收了");

// A one-to-one conversation whose other member blocked the sender.
bool blockedByPeer(DevServerPrivate& server, const QString& conversationId,
                   const QString& senderId) {
    DevStore& store = server.store;
    // The type test comes first, so the peer is looked up only for type 0; any other type is never
    // blocked. The peer is the first argument of blockedAt and the sender the second; swapped, it
    // would ask whether the sender blocked the peer.
    return store.conversationType(conversationId) == 0 &&
           store.blockedAt(store.peerOf(conversationId, senderId), senderId).has_value();
}

// Works in a fixed order: field types, injected faults, repeat check, store, acknowledgement,
// fan-out. A malformed frame therefore never uses up a fault, and a repeat is neither stored nor
// sent out again.
void chatMessage(FrameCall& c) {
    DevServerPrivate& server = c.server;
    DevStore& store = server.store;
    const QString me = c.me();
    const QJsonValue clientIdValue = c.frame.value("clientMessageId");
    const QString clientId = clientIdValue.toString();
    const QString conversationId = c.conversationId();
    auto failed = [&](const QString& reason) {
        c.reply(QJsonObject{{"type", "message_send_failed"},
                            {"data", QJsonObject{{"clientMessageId", clientId},
                                                 {"conversationId", conversationId},
                                                 {"reason", reason}}}});
    };
    // Unlike failed, this answers with an error frame; both carry clientMessageId so the client
    // can match the answer to its pending message.
    auto badField = [&](const QString& message) {
        c.error(message, QJsonObject{{"clientMessageId", clientId}});
    };
    // Types are tested explicitly because toString() turns a number or object into an empty
    // string, which would pass for an absent id.
    if (!clientIdValue.isUndefined() && !clientIdValue.isString())
        return badField(QStringLiteral("clientMessageId 必须是文本"));
    if (!c.frame.value("conversationId").isString() || conversationId.isEmpty())
        return badField(QStringLiteral("缺少会话 ID"));
    if (!c.frame.value("content").isString()) return badField(QStringLiteral("content 必须是文本"));
    const QJsonValue contentType = c.frame.value("contentType");
    if (!contentType.isUndefined() && !isInteger(contentType))
        return badField(QStringLiteral("contentType 必须是整数"));
    const QJsonValue mentions = c.frame.value("mentions");
    if (!mentions.isUndefined() && !mentions.isArray())
        return badField(QStringLiteral("mentions 必须是列表"));

    for (auto it = server.chatFaults.begin(); it != server.chatFaults.end(); ++it) {
        // An empty userId matches every sender. With remaining at 2, two matching messages fail,
        // the second removes the entry, and the third is handled normally.
        if (it->remaining <= 0 || (!it->userId.isEmpty() && it->userId != me)) continue;
        // Copied because erase() invalidates the iterator while the text and flags are still
        // needed below. The return after the answer also keeps the loop from advancing that
        // iterator.
        const DevServerPrivate::ChatFault fault = *it;
        if (--it->remaining == 0) server.chatFaults.erase(it);
        if (fault.asError && !fault.namesMessage)
            c.error(fault.text);
        else if (fault.asError)
            badField(fault.text);
        else
            failed(fault.text);
        return;
    }

    // Withholding affects the acknowledgement only: the message is still stored and fanned out, so
    // a client that sends it again lands in the repeat branch.
    const bool ack = !server.withholdAllAcks && !server.withholdAckUsers.contains(me);
    // A repeat of a stored message is answered with the original, to the sender only.
    if (const std::optional<QJsonObject> existing = store.messageByClientId(me, clientId)) {
        if (ack) c.reply(QJsonObject{{"type", "message_sent_ack"}, {"data", *existing}});
        return;
    }
    // Absent optional fields fall back here: contentType to 0, mentions to an empty list, the
    // reply target to an empty string.
    const StoredMessage stored =
        storeMessage(server, me, conversationId, c.frame.value("content").toString(),
                     int(contentType.toInteger(0)), clientId, mentions.toArray(),
                     c.frame.value("replyToMessageId").toString());
    if (stored.message.isEmpty()) return failed(stored.failure);
    // This session gets the stored message in its acknowledgement and is left out of the fan-out,
    // so it doesn't receive the message twice. The sender's other sessions get it as
    // "new_message".
    if (ack) c.reply(QJsonObject{{"type", "message_sent_ack"}, {"data", stored.message}});
    fanOutNewMessage(server, stored.message, c.sessionId());
}

void sync(FrameCall& c) {
    if (!c.requireMember()) return;
    const QString conversationId = c.conversationId();
    c.reply(QJsonObject{{"type", "sync_response"},
                        {"conversationId", conversationId},
                        {"data", c.server.store.messagesAfter(
                                     conversationId, c.frame.value("afterSeqId").toInteger(0),
                                     kMaxSyncMessages, c.me())}});
}

void history(FrameCall& c) {
    if (!c.requireMember()) return;
    const QString conversationId = c.conversationId();
    // An absent limit means 30; 0 becomes 1 and 1000 becomes 200.
    const int limit = std::clamp(int(c.frame.value("limit").toInteger(30)), 1, 200);
    c.reply(QJsonObject{
        {"type", "history_response"},
        {"conversationId", conversationId},
        {"data", c.server.store.history(conversationId, limit,
                                        c.frame.value("beforeSeqId").toInteger(0), c.me())}});
}

void batchHistory(FrameCall& c) {
    const int limit = std::clamp(int(c.frame.value("limit").toInteger(20)), 1, 200);
    QJsonObject data;
    const QJsonArray ids = c.frame.value("conversationIds").toArray();
    // Only the first 50 ids are looked at, so of 60 the last 10 get no entry. A conversation the
    // caller doesn't belong to is left out without an error, and a repeated id ends up as one key.
    for (qsizetype i = 0; i < std::min<qsizetype>(ids.size(), 50); ++i) {
        const QString conversationId = ids.at(i).toString();
        if (c.server.store.isMember(conversationId, c.me()))
            data.insert(conversationId, c.server.store.history(conversationId, limit, 0, c.me()));
    }
    c.reply(QJsonObject{{"type", "batch_history_response"}, {"data", data}});
}

// A message of a conversation the sender belongs to; else answers "消息不存在".
std::optional<QJsonObject> visibleMessage(FrameCall& c, const QString& messageId) {
    std::optional<QJsonObject> m = c.server.store.messageById(messageId);
    // A missing message and one in a foreign conversation get the same answer, so the reply
    // doesn't reveal that an id exists.
    if (!m || !c.server.store.isMember(m->value("conversationId").toString(), c.me())) {
        c.error(QStringLiteral("消息不存在"), QJsonObject{{"messageId", messageId}});
        return std::nullopt;
    }
    return m;
}

// Deletes the message for the sender of the frame only.
void deleteMessage(FrameCall& c) {
    const QString messageId = c.frame.value("messageId").toString();
    // visibleMessage has already sent the error when it returns nothing, so a second reply here
    // would be one too many.
    if (!visibleMessage(c, messageId)) return;
    c.server.store.hideMessage(c.me(), messageId);
    c.reply(QJsonObject{{"type", "message_delete_success"},
                        {"messageId", messageId},
                        {"data", QJsonObject{{"messageId", messageId}}}});
}

void forward(FrameCall& c) {
    const QString messageId = c.frame.value("messageId").toString();
    const QString target = c.frame.value("toConversationId").toString();
    const std::optional<QJsonObject> m = visibleMessage(c, messageId);
    if (!m) return;
    if (!c.server.store.isMember(target, c.me())) {
        c.error(QStringLiteral("你不在该会话中"), QJsonObject{{"conversationId", target}});
        return;
    }
    if (blockedByPeer(c.server, target, c.me())) {
        c.error(kRefusedByPeer, QJsonObject{{"conversationId", target}});
        return;
    }
    // Only the text and content type travel. The empty arguments leave the copy without a client
    // id, mentions or reply target, since those belong to the original conversation.
    const QJsonObject copy =
        c.server.store.insertMessage(target, c.me(), m->value("content").toString(),
                                     m->value("contentType").toInt(), {}, {}, {});
    // No session is excluded with -1: the forwarding session gets no acknowledgement and learns of
    // the copy from this frame.
    c.server.fanOut(target, QJsonObject{{"type", "new_message"}, {"data", copy}}, -1);
}

// Only the sender recalls a message.
void recall(FrameCall& c) {
    const QString messageId = c.frame.value("messageId").toString();
    const std::optional<QJsonObject> m = visibleMessage(c, messageId);
    if (!m) return;
    if (m->value("senderId").toString() != c.me()) {
        c.error(QStringLiteral("只能撤回自己发送的消息"), QJsonObject{{"messageId", messageId}});
        return;
    }
    // The caller gets no separate reply; recallMessage fans out to all sessions, this one
    // included.
    recallMessage(c.server, messageId);
}

const DevServerModule messagesModule("messages", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("chat_message"), chatMessage);
    // Recorded on arrival; nothing to answer.
    t.frames.add({"message_ack", "batch_ack"}, [](FrameCall&) {});
    t.frames.add(QStringLiteral("sync"), sync);
    t.frames.add(QStringLiteral("get_history"), history);
    t.frames.add(QStringLiteral("batch_get_history"), batchHistory);
    t.frames.add(QStringLiteral("message_delete"), deleteMessage);
    t.frames.add(QStringLiteral("message_recall"), recall);
    t.frames.add(QStringLiteral("message_forward"), forward);
});

}  // namespace

// Stores without acknowledging or fanning out; the caller does both. The checks run from
// membership to block to friendship, and the first that fails gives the reason. An empty message
// in the result means failure.
StoredMessage storeMessage(DevServerPrivate& server, const QString& senderId,
                           const QString& conversationId, const QString& content, int contentType,
                           const QString& clientMessageId, const QJsonArray& mentions,
                           const QString& replyToMessageId) {
    DevStore& store = server.store;
    if (!store.isMember(conversationId, senderId)) return {{}, QStringLiteral("你不在该会话中")};
    if (blockedByPeer(server, conversationId, senderId)) return {{}, kRefusedByPeer};
    if (server.requireFriendship && store.conversationType(conversationId) == 0) {
        const QString peer = store.peerOf(conversationId, senderId);
        // Friendship is stored per direction, so both are asked: one side removing the other is
        // enough to refuse the message.
        if (!store.areFriends(senderId, peer) || !store.areFriends(peer, senderId))
            return {{}, QStringLiteral("对方已将你删除，你们还不是好友")};
    }
    QString replyTo = replyToMessageId;
    if (!replyTo.isEmpty()) {
        const std::optional<QJsonObject> target = store.messageById(replyTo);
        // A reply target that is missing or lies in another conversation is dropped, not refused:
        // a message in B replying to one in A is stored as a plain message.
        if (!target || target->value("conversationId").toString() != conversationId)
            replyTo.clear();
    }
    const QJsonObject message = store.insertMessage(conversationId, senderId, content, contentType,
                                                    clientMessageId, mentions, replyTo);
    if (message.isEmpty()) return {{}, QStringLiteral("消息保存失败")};
    return {message, {}};
}

// The conversation is taken from the message itself, so the frame can't go to a different one than
// it was stored in.
void fanOutNewMessage(DevServerPrivate& server, const QJsonObject& message, int exceptSession) {
    server.fanOut(message.value("conversationId").toString(),
                  QJsonObject{{"type", "new_message"}, {"data", message}}, exceptSession);
}

bool recallMessage(DevServerPrivate& server, const QString& messageId) {
    const std::optional<QJsonObject> m = server.store.messageById(messageId);
    // The message is loaded before the store call because the fan-out needs its conversation id.
    // On false no frame is sent.
    if (!m || !server.store.recallMessage(messageId)) return false;
    const QString conversationId = m->value("conversationId").toString();
    server.fanOut(conversationId,
                  QJsonObject{{"type", "message_recalled"},
                              {"data", QJsonObject{{"conversationId", conversationId},
                                                   {"messageId", messageId}}}},
                  -1);
    return true;
}

bool deleteMessageForAll(DevServerPrivate& server, const QString& messageId) {
    // Read before the deletion, since the conversation id for the fan-out comes from the message
    // that is about to go.
    const std::optional<QJsonObject> m = server.store.messageById(messageId);
    if (!m || !server.store.deleteMessage(messageId)) return false;
    const QString conversationId = m->value("conversationId").toString();
    server.fanOut(conversationId,
                  QJsonObject{{"type", "message_deleted"},
                              {"data", QJsonObject{{"conversationId", conversationId},
                                                   {"messageId", messageId}}}},
                  -1);
    return true;
}

}  // namespace zelvora
