// How the conversation list follows the session's event streams.
#include <QJsonArray>
#include <QTimer>

#include "conversations/chat_list.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "store/value_coercion.h"
#include "sync/announcement_author.h"
#include "sync/sync_service.h"

namespace zelvora::conversations {
namespace {
const QString kChatListEventsTag = QStringLiteral("[ChatList]");
const QString kRecalled = QStringLiteral("[消息已撤回]");

QString text(const QJsonObject& data, const char* key) {
    const QString t = store::scalarText(data.value(QLatin1String(key)));
    return t.isNull() ? QString(QLatin1String("")) : t;
}

bool present(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

// "Read as an integer, else the current time".
qint64 timeOf(const QJsonObject& data) {
    const QJsonValue v = data.value(QStringLiteral("createdAt"));
    return present(v) ? store::wireIntOr(v) : Clock::current().nowMs();
}

int contentTypeOf(const QJsonObject& data) {
    return int(store::wireIntOr(data.value(QStringLiteral("contentType"))));
}

// The first stored friend of a one-to-one conversation.
std::optional<QVariantMap> friendOf(const QVariantList& friends, const QString& conversationId) {
    for (const QVariant& f : friends) {
        const QVariantMap m = f.toMap();
        if (m.value(QStringLiteral("conversationId")).toString() == conversationId) return m;
    }
    return std::nullopt;
}

QString firstNonEmpty(const QVariantMap& m, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QString v = m.value(QLatin1String(key)).toString();
        if (!v.isEmpty()) return v;
    }
    return QStringLiteral("");
}

// The conversations whose messages a history, sync or batch history answer
// brings: the frame's own id, its messages' ids, or the keys of a batch.
QStringList answeredConversations(const QJsonObject& frame) {
    QStringList ids;
    const auto add = [&ids](const QJsonValue& value) {
        const QString id = store::scalarText(value);
        if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
    };
    add(frame.value(QStringLiteral("conversationId")));
    const QJsonValue data = frame.value(QStringLiteral("data"));
    if (data.isArray()) {
        for (const QJsonValue& m : data.toArray())
            add(m.toObject().value(QStringLiteral("conversationId")));
    } else if (data.isObject()) {
        const QJsonObject byConversation = data.toObject();
        for (auto it = byConversation.begin(); it != byConversation.end(); ++it)
            if (it.value().isArray() && !it.value().toArray().isEmpty()) add(QJsonValue(it.key()));
    }
    return ids;
}

// The name a message carries for its sender; a name that is the sender's id
// is none.
QString carriedSenderName(const QJsonObject& data) {
    const QString name = text(data, "senderName").trimmed();
    return name == text(data, "senderId") ? QString(QLatin1String("")) : name;
}

}  // namespace

// --- routers ----------------------------------------------------------------------------------

void ChatList::handleMessageEvent(const QJsonObject& frame) {
    if (disposed_) return;
    const QString type = frame.value(QStringLiteral("type")).toString();
    // Whatever another frame writes lands after the rows live messages changed.
    if (type != QLatin1String("new_message") && type != QLatin1String("message_sent_ack"))
        writeChangedRows();
    if (type == QLatin1String("conversation_list_response")) {
        detach(handleListResponse(frame));
        return;
    }
    if (type == QLatin1String("error")) {
        setSyncing(false);
        isLoadingMore_ = false;
        loadMoreTimer_->stop();
        notify();
        callOnChanged();
        return;
    }
    if (type == QLatin1String("sync_response") || type == QLatin1String("history_response") ||
        type == QLatin1String("batch_history_response")) {
        // Messages that came in through a catch-up, a gap repair or a
        // history page: the rows show the newest stored one, as they would
        // when read back, whichever of the list and the answers came first.
        for (const QString& c : answeredConversations(frame))
            if (indexOfId(c) >= 0) detach(showNewestStored(c));
        return;
    }
    const QJsonValue dataValue = frame.value(QStringLiteral("data"));
    if (!dataValue.isObject()) return;
    const QJsonObject data = dataValue.toObject();
    if (type == QLatin1String("conversation_updated"))
        handleConversationUpdated(data);
    else if (type == QLatin1String("new_message"))
        handleNewMessage(data, true);
    else if (type == QLatin1String("message_sent_ack"))
        handleNewMessage(data, false);
    else if (type == QLatin1String("message_recalled"))
        detach(handleMessageRecalled(data));
    else if (type == QLatin1String("message_deleted") ||
             type == QLatin1String("message_deleted_local"))
        detach(handleMessageDeleted(data));
    else if (type == QLatin1String("message_send_failed"))
        detach(handleMessageSendFailed(data));
    else if (type == QLatin1String("profile_updated"))
        handleProfileUpdated(data);
}

void ChatList::handleGroupEvent(const QJsonObject& frame) {
    if (disposed_) return;
    writeChangedRows();
    const QString type = frame.value(QStringLiteral("type")).toString();
    const QJsonValue dataValue = frame.value(QStringLiteral("data"));
    if (!dataValue.isObject()) return;
    const QJsonObject data = dataValue.toObject();
    if (type == QLatin1String("group_info_updated")) {
        handleGroupInfoUpdated(data);
    } else if (type == QLatin1String("group_announcement_updated")) {
        handleGroupAnnouncementUpdated(data);
    } else if (type == QLatin1String("group_created") ||
               type == QLatin1String("group_join_approved") ||
               type == QLatin1String("group_member_joined")) {
        detach(handleGroupJoined(data));
    } else if (type == QLatin1String("group_disbanded") ||
               type == QLatin1String("group_quit_success") ||
               type == QLatin1String("group_disband_success")) {
        const QString c = text(data, "conversationId");
        if (!c.isEmpty()) {
            detach([](ChatList* self, QString c) -> QCoro::Task<void> {
                [[maybe_unused]] const bool ok = co_await self->deleteConversation(c);
            }(this, c));
        }
    } else if (type == QLatin1String("group_member_left")) {
        handleGroupMemberLeft(data);
    }
}

// --- conversation updates ---------------------------------------------------------------

void ChatList::handleConversationUpdated(const QJsonObject& data) {
    const QString c = updateId(data);
    if (c.isEmpty()) return;
    const QString active = activeConversationId();
    const int idx = indexOfId(c);
    if (idx < 0) {
        chats_.append(conversationFromUpdate(data, Clock::current().nowMs()));
        sortConversations();
    } else {
        ChatRow row = chats_[idx];
        MergeEffects fx = mergeConversationUpdate(row, data, active);
        if (fx.announcementUnread &&
            sync::isOwnAnnouncement(row.announcement.value_or(QString()), myUserId_)) {
            // Her own announcement is no news to its publisher.
            row.announcementRead = chats_[idx].announcementRead;
            fx.announcementUnread = false;
        }
        setRow(idx, std::move(row));
        repositionConversation(idx);
        if (fx.announcementUnread || fx.joinMode) {
            store::Conversation values;
            values.id = c;
            if (fx.announcementUnread) values.announcementRead = false;
            values.joinMode = fx.joinMode;
            writeRow(values);
        }
    }
    touch(c);
    notify();
    QPointer<DatabaseService> db = db_;
    if (!db) return;
    try {
        store::Conversation record = store::conversationFromWire(data);
        record.id = c;
        // The open conversation is being read, as the persister stores it.
        if (c == active && record.unreadCount) record.unreadCount = 0;
        detach([](QPointer<DatabaseService> db, store::Conversation record) -> QCoro::Task<void> {
            try {
                if (!db) co_return;
                QList<store::Conversation> rows{record};
                co_await db->conversations().upsertConversations(std::move(rows));
            } catch (const std::exception& e) {
                debugLine(kChatListEventsTag, QStringLiteral("upsertConversations ERROR: ") +
                                    QString::fromUtf8(e.what()));
            }
        }(db, std::move(record)));
    } catch (const std::exception& e) {
        debugLine(kChatListEventsTag, QStringLiteral("conversation_updated not stored: ") +
                            QString::fromUtf8(e.what()));
    }
}

// --- messages ----------------------------------------------------------------------------

bool ChatList::counts(const QString& conversationId, const QJsonObject& data,
                      bool isNewMessage) const {
    if (!isNewMessage || conversationId == activeConversationId()) return false;
    // The user's own message sent from another device is not unread.
    const QString sender = text(data, "senderId");
    return myUserId_.isEmpty() || sender != myUserId_;
}

bool ChatList::countMessage(ChatRow& row, const QJsonObject& data) const {
    row.unreadCount = unreadOf(row) + 1;
    const QJsonValue mentions = data.value(QStringLiteral("mentions"));
    if (!mentions.isArray() || myUserId_.isEmpty()) return false;
    bool mentioned = false;
    for (const QJsonValue& m : mentions.toArray()) {
        const QString id = store::scalarText(m);
        if (id == myUserId_ || id == QLatin1String("all")) mentioned = true;
    }
    const qint64 seq = store::wireIntOr(data.value(QStringLiteral("seqId")));
    if (!mentioned || seq <= 0) return false;
    QList<qint64> list = mentionList(row.mentionedSeqIds);
    if (list.contains(seq)) return false;
    list.append(seq);
    row.mentionedSeqIds = mentionText(list);
    return true;
}

void ChatList::handleNewMessage(const QJsonObject& data, bool isNewMessage) {
    const QString c = text(data, "conversationId");
    if (c.isEmpty()) return;
    const int idx = indexOfId(c);
    if (idx < 0) {
        detach(insertFromMessage(data, isNewMessage));
        return;
    }
    const QString content = text(data, "content");
    const qint64 t = timeOf(data);
    const int contentType = contentTypeOf(data);
    ChatRow row = chats_[idx];
    row.lastMessageContent = content;
    row.lastMessageContentType = contentType;
    row.lastMessageTime = t;
    if (typeOf(row) == 1) nameLiveSender(row, data);
    const bool counted = counts(c, data, isNewMessage);
    const bool mentionsChanged = counted && countMessage(row, data);
    setRow(idx, std::move(row));
    repositionConversation(idx);
    touch(c);
    notify();
    writeRowAtTurnEnd(c, counted, mentionsChanged);
}

QCoro::Task<QVariantList> ChatList::storedFriends(QString failureLog) {
    QPointer<DatabaseService> db = db_;
    try {
        if (!db) throw std::runtime_error("no store");
        co_return co_await db->auxiliary().getFriends();
    } catch (const std::exception& e) {
        debugLine(kChatListEventsTag, failureLog + QString::fromUtf8(e.what()));
    }
    co_return QVariantList();
}

QCoro::Task<void> ChatList::insertFromMessage(QJsonObject data, bool isNewMessage) {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    const QString c = text(data, "conversationId");
    if (c.isEmpty() || !db) co_return;
    std::optional<store::Conversation> stored;
    try {
        stored = co_await db->conversations().getConversation(c);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[DB]"),
                  QStringLiteral("getConversation failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || disposed_) co_return;
    const QString me = myUserId_;
    ChatRow row;
    if (stored) {
        row = conversationFromRow(*stored);
    } else {
        const auto pickText = [&](std::initializer_list<const char*> keys) {
            for (const char* key : keys) {
                const QJsonValue v = data.value(QLatin1String(key));
                if (present(v)) return store::wireLooseText(v);
            }
            return QString(QLatin1String(""));
        };
        QString peerId, name, avatar;
        if (isNewMessage) {
            peerId = pickText({"senderId", "peerUserId"});
            name = pickText({"senderName", "peerUserName"});
            avatar = pickText({"senderAvatar", "peerUserAvatar"});
        } else {
            peerId = pickText({"receiverId", "peerUserId"});
            name = pickText({"receiverName", "peerUserName"});
            avatar = pickText({"receiverAvatar", "peerUserAvatar"});
            if ((peerId.isEmpty() || peerId == me) && !me.isEmpty()) {
                debugLine(kChatListEventsTag,
                          QStringLiteral("_insert: peerId empty or self, looking up friend cache "
                                         "for conv=") +
                              c);
                const QVariantList friends =
                    co_await storedFriends(QStringLiteral("_insert: friend lookup failed: "));
                if (!self || disposed_) co_return;
                if (const auto f = friendOf(friends, c)) {
                    peerId = f->value(QStringLiteral("userId")).toString();
                    name = firstNonEmpty(*f, {"displayName", "username"});
                    avatar = f->value(QStringLiteral("avatarUrl")).toString();
                    debugLine(kChatListEventsTag, QStringLiteral("_insert: found friend → peerId=") + peerId +
                                        QStringLiteral(" name=") + name);
                }
            }
        }
        const QJsonValue typeValue = data.value(QStringLiteral("type"));
        int type = 0;
        if (present(typeValue))
            type = int(store::wireIntOr(typeValue));
        else if (data.contains(QStringLiteral("groupName")) ||
                 data.contains(QStringLiteral("groupAvatar")))
            type = 1;
        row.id = c;
        row.type = type;
        row.peerUserId = peerId;
        row.peerUserName = name;
        row.peerUserAvatar = avatar;
        row.unreadCount = 0;
        row.pinned = false;
        row.muted = false;
    }
    if (!me.isEmpty() && row.peerUserId.value_or(QString()) == me) {
        debugLine(kChatListEventsTag, QStringLiteral("_insert: DB had self as peer, correcting for conv=") + c);
        const QVariantList friends =
            co_await storedFriends(QStringLiteral("_insert: self-peer correction failed: "));
        if (!self || disposed_) co_return;
        if (const auto f = friendOf(friends, c)) {
            row.peerUserId = f->value(QStringLiteral("userId")).toString();
            row.peerUserName = firstNonEmpty(*f, {"displayName", "username"});
            row.peerUserAvatar = f->value(QStringLiteral("avatarUrl")).toString();
            store::Conversation values;
            values.id = c;
            values.peerUserId = row.peerUserId;
            values.peerUserName = row.peerUserName;
            values.peerUserAvatar = row.peerUserAvatar;
            try {
                if (db) co_await db->conversations().updateConversation(values);
            } catch (const std::exception& e) {
                debugLine(kChatListEventsTag, QStringLiteral("_insert: self-peer correction failed: ") +
                                    QString::fromUtf8(e.what()));
            }
            if (!self || disposed_) co_return;
        }
    }
    const QJsonValue content = data.value(QStringLiteral("content"));
    if (present(content))
        row.lastMessageContent = store::wireLooseText(content);
    else if (!row.lastMessageContent || row.lastMessageContent->isNull())
        row.lastMessageContent = QStringLiteral("");
    row.lastMessageContentType = contentTypeOf(data);
    row.lastMessageTime = timeOf(data);
    if (counts(c, data, isNewMessage)) countMessage(row, data);
    if (indexOfId(c) >= 0) {
        // A second message of the same new conversation got here first: this
        // one now updates that row instead of adding another.
        handleNewMessage(data, isNewMessage);
        co_return;
    }
    // The store may spell an id it was handed differently (characters it
    // cannot keep): its row may already be listed under that spelling.
    if (indexOfId(row.id) >= 0) co_return;
    if (typeOf(row) == 1) nameLiveSender(row, data);
    chats_.append(row);
    sortConversations();
    touch(c);
    notify();
    detach([](QPointer<DatabaseService> db, store::Conversation record) -> QCoro::Task<void> {
        try {
            if (!db) co_return;
            QList<store::Conversation> rows{record};
            co_await db->conversations().upsertConversations(std::move(rows));
        } catch (const std::exception& e) {
            debugLine(kChatListEventsTag,
                      QStringLiteral("upsertConversations ERROR: ") + QString::fromUtf8(e.what()));
        }
    }(db, static_cast<const store::Conversation&>(row)));
}

QCoro::Task<void> ChatList::handleMessageRecalled(QJsonObject data) {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    if (!db) co_return;
    QString c = text(data, "conversationId");
    if (c.isEmpty()) c = text(data, "convId");
    if (c.isEmpty()) c = text(data, "conversation_id");
    const QString messageId = text(data, "messageId");
    try {
        if (c.isEmpty() && !messageId.isEmpty())
            c = (co_await db->messages().getMessageConversationId(messageId)).value_or(QString());
        if (!self || disposed_ || c.isEmpty() || indexOfId(c) < 0 || !db) co_return;
        const std::optional<store::LastMessagePreview> m =
            co_await db->conversations().getLastMessagePreview(c);
        if (!self || disposed_) co_return;
        const QString preview = m && !m->content.isEmpty() ? m->content : kRecalled;
        const int type = m ? m->contentType : 0;
        showPreview(c, preview, type, m);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[DB]"),
                  QStringLiteral("message_recalled: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> ChatList::handleMessageSendFailed(QJsonObject data) {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    const QString c = text(data, "conversationId");
    if (c.isEmpty() || !db) co_return;
    debugLine(kChatListEventsTag, QStringLiteral("message_send_failed | convId=") + c);
    if (indexOfId(c) < 0) co_return;
    try {
        const std::optional<store::LastMessagePreview> m =
            co_await db->conversations().getLastMessagePreview(c);
        if (!self || disposed_) co_return;
        const QString preview = m ? m->content : QStringLiteral("");
        const int type = m ? m->contentType : 0;
        showPreview(c, preview, type, m);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[DB]"),
                  QStringLiteral("message_send_failed: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> ChatList::handleMessageDeleted(QJsonObject data) {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    if (!db) co_return;
    QString c = text(data, "conversationId");
    const QString messageId = text(data, "messageId");
    try {
        // The user's own deletion comes back naming only the message.
        if (c.isEmpty() && !messageId.isEmpty())
            c = (co_await db->messages().getMessageConversationId(messageId)).value_or(QString());
        if (!self || disposed_ || c.isEmpty() || indexOfId(c) < 0 || !db) co_return;
        // The deleted message may still be stored unmarked when its frame
        // reaches the list before the store marked it: it never counts.
        const std::optional<store::LastMessagePreview> m =
            co_await db->conversations().getLastMessagePreview(c, messageId);
        if (!self || disposed_) co_return;
        showPreview(c, m ? m->content : QStringLiteral(""), m ? m->contentType : 0, m);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[DB]"),
                  QStringLiteral("message_deleted: ") + QString::fromUtf8(e.what()));
    }
}

QCoro::Task<void> ChatList::showNewestStored(QString c, bool namesOnly) {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    const int idx = indexOfId(c);
    if (!db || idx < 0) co_return;
    // The row as it was when the store was asked: a live message that
    // changes it meanwhile is newer than anything the store returns.
    const ChatRow asked = chats_[idx];
    std::optional<store::LastMessagePreview> m;
    try {
        m = co_await db->conversations().getLastMessagePreview(c);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[DB]"),
                  QStringLiteral("newest stored message: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || disposed_ || !m) co_return;
    const int at = indexOfId(c);
    if (at < 0) co_return;
    const ChatRow& now = chats_[at];
    if (now.lastMessageContent != asked.lastMessageContent ||
        now.lastMessageContentType != asked.lastMessageContentType ||
        now.lastMessageTime != asked.lastMessageTime)
        co_return;
    ChatRow row = now;
    if (namesOnly) {
        // The same message, named again; the store computes names, so only
        // the row changes.
        if (typeOf(row) != 1 || row.lastMessageSenderId.value_or(QString()) != m->senderId)
            co_return;
        nameShownSender(row, m);
        if (row == now) co_return;
        setRow(at, std::move(row));
        touch(c);
        notify();
        co_return;
    }
    row.lastMessageContent = m->content;
    row.lastMessageContentType = m->contentType;
    nameShownSender(row, m);
    const bool later = m->createdAt > rowTime(row);
    if (later) row.lastMessageTime = m->createdAt;
    if (row == now) co_return;
    setRow(at, std::move(row));
    if (later) repositionConversation(at);
    touch(c);
    notify();
    store::Conversation values;
    values.id = c;
    values.lastMessageContent = m->content;
    values.lastMessageContentType = m->contentType;
    if (later) values.lastMessageTime = m->createdAt;
    writeRow(std::move(values));
}

// --- group senders -----------------------------------------------------------------------

void ChatList::renameGroupSenders(const QString& conversationId) {
    if (disposed_) return;
    QStringList ids;
    if (!conversationId.isEmpty()) {
        ids << conversationId;
    } else {
        for (const ChatRow& row : std::as_const(chats_))
            if (typeOf(row) == 1 && !row.lastMessageSenderId.value_or(QString()).isEmpty())
                ids << row.id;
    }
    for (const QString& id : std::as_const(ids)) {
        const int i = indexOfId(id);
        if (i >= 0 && typeOf(chats_[i]) == 1) detach(showNewestStored(id, true));
    }
}

void ChatList::renameSender(const QString& userId, const QString& name) {
    if (disposed_ || userId.isEmpty() || name.trimmed().isEmpty()) return;
    bool any = false;
    for (int i = 0; i < chats_.size(); ++i) {
        const ChatRow& current = chats_[i];
        if (typeOf(current) != 1 || current.lastMessageSenderId.value_or(QString()) != userId)
            continue;
        senderNamesSeen_.insert(current.id + QLatin1Char('\n') + userId, name.trimmed());
        if (current.lastMessageSenderName == name.trimmed()) continue;
        ChatRow row = current;
        row.lastMessageSenderName = name.trimmed();
        const QString id = row.id;
        setRow(i, std::move(row));
        touch(id);
        any = true;
    }
    if (any) notify();
}

QString ChatList::senderNameFor(const ChatRow& row, const QString& senderId,
                                const QString& storedName, const QString& carriedName) const {
    if (!storedName.trimmed().isEmpty()) return storedName.trimmed();
    if (!carriedName.trimmed().isEmpty() && carriedName.trimmed() != senderId)
        return carriedName.trimmed();
    const QString seen = senderNamesSeen_.value(row.id + QLatin1Char('\n') + senderId);
    if (!seen.isEmpty()) return seen;
    if (senderId.isEmpty() || senderId != myUserId_) return QStringLiteral("");
    // The user is no friend of their own and the group's members may not be
    // stored yet: their nickname in the group, else their own name.
    const QString nickname = row.myNickname.value_or(QString()).trimmed();
    if (!nickname.isEmpty()) return nickname;
    const std::optional<QJsonObject> me = sync_ ? sync_->currentUser() : std::nullopt;
    const QString own =
        me ? store::scalarText(me->value(QStringLiteral("displayName"))).trimmed() : QString();
    return own.isNull() ? QString(QLatin1String("")) : own;
}

void ChatList::nameStoredSenders(QList<ChatRow>& rows) const {
    for (ChatRow& row : rows) {
        if (typeOf(row) != 1) continue;
        const QString senderId = row.lastMessageSenderId.value_or(QString());
        const QString stored = row.lastMessageSenderName.value_or(QString());
        if (senderId.isEmpty() || !stored.trimmed().isEmpty()) continue;
        // The name the list showed for the same sender, taken from the message.
        QString shown;
        if (const int mem = indexOfId(row.id); mem >= 0) {
            const ChatRow& current = chats_[mem];
            if (current.lastMessageSenderId.value_or(QString()) == senderId)
                shown = current.lastMessageSenderName.value_or(QString());
        }
        row.lastMessageSenderName = senderNameFor(row, senderId, stored, shown);
    }
}

void ChatList::nameLiveSender(ChatRow& row, const QJsonObject& data) {
    const QString senderId = text(data, "senderId");
    const QString carried = carriedSenderName(data);
    if (!carried.isEmpty() && !senderId.isEmpty())
        senderNamesSeen_.insert(row.id + QLatin1Char('\n') + senderId, carried);
    row.lastMessageSenderId = senderId;
    row.lastMessageSenderName = senderNameFor(row, senderId, {}, carried);
}

void ChatList::handleProfileUpdated(const QJsonObject& data) {
    const QString u = text(data, "userId");
    if (u.isEmpty()) return;
    const bool hasName = data.contains(QStringLiteral("displayName"));
    const bool hasAvatar = data.contains(QStringLiteral("avatarUrl"));
    const QString d = store::wireLooseText(data.value(QStringLiteral("displayName")));
    const QString a = store::wireLooseText(data.value(QStringLiteral("avatarUrl")));
    debugLine(kChatListEventsTag, QStringLiteral("profile_updated | userId=") + u +
                        QStringLiteral(" displayName=") + d + QStringLiteral(" avatarUrl=") + a);
    bool any = false;
    for (int i = 0; i < chats_.size(); ++i) {
        const ChatRow& current = chats_[i];
        if (typeOf(current) != 0 || current.peerUserId.value_or(QString()) != u) continue;
        // The same news reaches here from the frame and from the people cache.
        if ((!hasName || current.peerUserName == d) && (!hasAvatar || current.peerUserAvatar == a))
            continue;
        any = true;
        ChatRow row = current;
        if (hasName) row.peerUserName = d;
        if (hasAvatar) row.peerUserAvatar = a;
        const QString id = row.id;
        setRow(i, std::move(row));
        touch(id);
        if ((hasName || hasAvatar) && !id.isEmpty()) {
            store::Conversation values;
            values.id = id;
            if (hasName) values.peerUserName = d;
            if (hasAvatar) values.peerUserAvatar = a;
            writeRow(values);
        }
    }
    if (any) notify();
}

// --- groups ----------------------------------------------------------------------------------

void ChatList::handleGroupInfoUpdated(const QJsonObject& data) {
    const QString c = text(data, "conversationId");
    const int idx = c.isEmpty() ? -1 : indexOfId(c);
    if (idx < 0) return;
    ChatRow row = chats_[idx];
    if (data.contains(QStringLiteral("name")))
        row.groupName = store::wireLooseText(data.value(QStringLiteral("name")));
    if (data.contains(QStringLiteral("avatarUrl")))
        row.groupAvatar = store::wireLooseText(data.value(QStringLiteral("avatarUrl")));
    setRow(idx, std::move(row));
    touch(c);
    notify();
}

void ChatList::handleGroupAnnouncementUpdated(const QJsonObject& data) {
    const QString c = text(data, "conversationId");
    const int idx = c.isEmpty() ? -1 : indexOfId(c);
    if (idx < 0) return;
    const QJsonValue value = data.value(QStringLiteral("announcement"));
    const QString announcement =
        present(value) ? store::wireLooseText(value) : QString(QLatin1String(""));
    ChatRow row = chats_[idx];
    const QString previous = row.announcement.value_or(QString());
    row.announcement = announcement;
    // Her own announcement is no news to its publisher.
    if (announcement != previous && !announcement.isEmpty() &&
        !sync::isOwnAnnouncement(announcement, myUserId_)) {
        row.announcementRead = false;
        store::Conversation values;
        values.id = c;
        values.announcementRead = false;
        writeRow(values);
    }
    setRow(idx, std::move(row));
    touch(c);
    notify();
}

QCoro::Task<void> ChatList::handleGroupJoined(QJsonObject data) {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    const QString c = text(data, "conversationId");
    if (c.isEmpty()) co_return;
    const QJsonValue announcementValue = data.value(QStringLiteral("announcement"));
    const QString announcement =
        present(announcementValue) ? store::wireLooseText(announcementValue) : QString();
    const auto patchAnnouncement = [&](ChatRow& row) {
        if (announcement.isEmpty()) return;
        // Her own announcement is no news to its publisher.
        const bool news = !sync::isOwnAnnouncement(announcement, myUserId_);
        row.announcement = announcement;
        if (news) row.announcementRead = false;
        store::Conversation values;
        values.id = c;
        values.announcement = announcement;
        if (news) values.announcementRead = false;
        writeRow(values);
    };
    if (const int idx = indexOfId(c); idx >= 0) {
        ChatRow row = chats_[idx];
        if (data.contains(QStringLiteral("memberCount")))
            row.memberCount = store::wireIntOr(data.value(QStringLiteral("memberCount")));
        const QJsonValue name = data.value(QStringLiteral("groupName"));
        if (present(name)) row.groupName = store::wireLooseText(name);
        const QJsonValue avatar = data.value(QStringLiteral("groupAvatar"));
        if (present(avatar)) row.groupAvatar = store::wireLooseText(avatar);
        patchAnnouncement(row);
        setRow(idx, std::move(row));
        touch(c);
        notify();
        co_return;
    }
    if (!db) co_return;
    std::optional<store::Conversation> stored;
    try {
        stored = co_await db->conversations().getConversation(c);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[DB]"),
                  QStringLiteral("group joined: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || disposed_) co_return;
    if (!stored) {
        co_await loadLocalConversations();
        co_return;
    }
    ChatRow row = conversationFromRow(*stored);
    patchAnnouncement(row);
    // Listed meanwhile, or under the store's own spelling of the id.
    if (indexOfId(c) >= 0 || indexOfId(row.id) >= 0) co_return;
    chats_.prepend(std::move(row));
    sortConversations();
    touch(c);
    notify();
}

void ChatList::handleGroupMemberLeft(const QJsonObject& data) {
    const QString user = text(data, "userId");
    const QString c = text(data, "conversationId");
    if (user.isEmpty() || myUserId_.isEmpty() || user != myUserId_ || c.isEmpty()) return;
    debugLine(kChatListEventsTag, QStringLiteral("group_member_left(self) → deleting conversation ") + c);
    detach([](ChatList* self, QString c) -> QCoro::Task<void> {
        [[maybe_unused]] const bool ok = co_await self->deleteConversation(c);
    }(this, c));
}

QCoro::Task<void> ChatList::correctSelfPeerConversations() {
    QPointer<ChatList> self(this);
    if (myUserId_.isEmpty() || disposed_) co_return;
    const QString me = myUserId_;
    int bad = 0;
    for (const ChatRow& row : std::as_const(chats_)) {
        const QString peer = row.peerUserId.value_or(QString());
        if (typeOf(row) == 0 && (peer.isEmpty() || peer == me)) ++bad;
    }
    if (bad == 0) co_return;
    debugLine(kChatListEventsTag,
              QStringLiteral("_correctSelfPeerConversations: found %1 bad conversations").arg(bad));
    QPointer<DatabaseService> db = db_;
    QVariantList friends;
    try {
        if (!db) throw std::runtime_error("no store");
        friends = co_await db->auxiliary().getFriends();
    } catch (const std::exception& e) {
        debugLine(kChatListEventsTag, QStringLiteral("_correctSelfPeer: failed to load friends: ") +
                            QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || disposed_) co_return;
    bool changedAny = false;
    // The rows are looked at as they are now, after the wait.
    for (int i = 0; i < chats_.size(); ++i) {
        const ChatRow& current = chats_[i];
        const QString peer = current.peerUserId.value_or(QString());
        if (typeOf(current) != 0 || !(peer.isEmpty() || peer == me) || current.id.isEmpty())
            continue;
        const QString id = current.id;
        const auto f = friendOf(friends, id);
        if (!f) {
            debugLine(kChatListEventsTag, QStringLiteral("_correctSelfPeer: no friend found for conv=") + id);
            continue;
        }
        const QString peerId = f->value(QStringLiteral("userId")).toString();
        const QString name = firstNonEmpty(*f, {"displayName", "username"});
        const QString avatar = f->value(QStringLiteral("avatarUrl")).toString();
        if (peerId.isEmpty() || peerId == me) continue;
        debugLine(kChatListEventsTag, QStringLiteral("_correctSelfPeer: fixing conv=") + id +
                            QStringLiteral(" → peerId=") + peerId + QStringLiteral(" name=") +
                            name);
        ChatRow row = current;
        row.peerUserId = peerId;
        row.peerUserName = name;
        row.peerUserAvatar = avatar;
        setRow(i, std::move(row));
        touch(id);
        changedAny = true;
        store::Conversation values;
        values.id = id;
        values.peerUserId = peerId;
        values.peerUserName = name;
        values.peerUserAvatar = avatar;
        writeRow(values);
    }
    if (changedAny && !disposed_) notify();
}

// --- deletion --------------------------------------------------------------------------------

QCoro::Task<bool> ChatList::deleteConversation(QString conversationId) {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    const int idx = indexOfId(conversationId);
    if (idx < 0 || disposed_) co_return false;
    const ChatRow copy = chats_[idx];
    chats_.removeAt(idx);
    rebuildIndex();
    touch(conversationId);
    notify();
    if (sync_) sync_->clearActiveConversationId(conversationId);
    Q_EMIT conversationRemoved(conversationId);
    try {
        if (!db) throw std::runtime_error("no store");
        co_await db->messages().deleteConversationMessages(conversationId);
        if (!db) throw std::runtime_error("no store");
        co_await db->conversations().deleteConversation(conversationId);
        co_return true;
    } catch (const std::exception& e) {
        debugLine(kChatListEventsTag, QStringLiteral("deleteConversation ERROR: ") + QString::fromUtf8(e.what()));
    }
    if (self && !disposed_ && indexOfId(conversationId) < 0) {
        chats_.insert(std::min<qsizetype>(idx, chats_.size()), copy);
        sortConversations();
        touch(conversationId);
        notify();
    }
    co_return false;
}

}  // namespace zelvora::conversations
