#include "sync/socket_event_persister.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <utility>

#include "platform/clock.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_error.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"
#include "store/value_coercion.h"
#include "sync/history_prefetch.h"

namespace zelvora::sync {
namespace {

const QString kData = QStringLiteral("data");

// A one-element list built outside the co_await expression (GCC 12 cannot
// keep an initializer list alive across a suspension).
QList<store::Conversation> oneRow(const QJsonObject& row) {
    QList<store::Conversation> list;
    list.append(store::conversationFromWire(row));
    return list;
}

[[noreturn]] void failFrame(const char* why) {
    throw DatabaseError(QString::fromUtf8(why));
}

// A value's text form; absent and null give a null QString.
QString asText(const QJsonValue& v) {
    if (v.isObject() || v.isArray()) return QStringLiteral("[object]");
    return store::scalarText(v);
}

QString conversationIdOf(const QJsonObject& data) {
    return asText(data.value(QStringLiteral("conversationId")));
}

// The settings a "group_settings_updated" frame carries; flags are true for
// true or a non-zero integer, as in the conversation upsert. Nothing carried
// gives nullopt.
std::optional<store::Conversation> groupSettings(const QString& cid, const QJsonObject& data) {
    store::Conversation values;
    values.id = cid;
    bool any = false;
    const auto flag = [&](std::optional<bool>& field, const char* key) {
        const auto it = data.constFind(QLatin1String(key));
        if (it == data.constEnd()) return;
        field = store::wireBoolColumn(*it) == 1;
        any = true;
    };
    const auto mode = [&](std::optional<int>& field, const char* key) {
        const auto it = data.constFind(QLatin1String(key));
        if (it == data.constEnd()) return;
        field = int(store::wireIntOr(*it));
        any = true;
    };
    flag(values.muteAll, "muteAll");
    flag(values.blockLinks, "blockLinks");
    flag(values.searchable, "searchable");
    flag(values.historyVisible, "historyVisible");
    mode(values.addFriendMode, "addFriendMode");
    mode(values.joinMode, "joinMode");
    if (!any) return std::nullopt;
    return values;
}

QJsonObject groupRow(const QString& cid, const QJsonObject& data) {
    QJsonObject row{{QStringLiteral("id"), cid}, {QStringLiteral("type"), 1}};
    for (const QString& key : {QStringLiteral("groupName"), QStringLiteral("groupAvatar"),
                               QStringLiteral("ownerId"), QStringLiteral("memberCount")})
        if (data.contains(key)) row.insert(key, data.value(key));
    return row;
}

QJsonObject createdGroupRow(const QString& cid, const QJsonObject& data) {
    const auto orDefault = [&](const QString& key, const QJsonValue& def) {
        const QJsonValue v = data.value(key);
        return (v.isUndefined() || v.isNull()) ? def : v;
    };
    QJsonObject row{{QStringLiteral("id"), cid},
                    {QStringLiteral("type"), 1},
                    {QStringLiteral("groupName"), data.value(QStringLiteral("name"))},
                    {QStringLiteral("groupAvatar"), data.value(QStringLiteral("avatarUrl"))}};
    for (const QString& key : {QStringLiteral("ownerId"), QStringLiteral("memberCount")})
        if (data.contains(key)) row.insert(key, data.value(key));
    row.insert(QStringLiteral("lastMessageTime"),
               orDefault(QStringLiteral("lastMessageTime"), double(Clock::current().nowMs())));
    row.insert(QStringLiteral("lastMessageContent"),
               orDefault(QStringLiteral("lastMessageContent"),
                         QStringLiteral("群聊创建成功，我们来聊天吧")));
    row.insert(QStringLiteral("lastMessageContentType"),
               orDefault(QStringLiteral("lastMessageContentType"), 6));
    return row;
}

// The name and avatar a "group_info_updated" frame carries, or nullopt.
std::optional<store::Conversation> groupInfo(const QString& cid, const QJsonObject& data) {
    store::Conversation values;
    values.id = cid;
    const auto name = data.constFind(QLatin1String("name"));
    if (name != data.constEnd()) values.groupName = store::wireLooseText(*name);
    const auto avatar = data.constFind(QLatin1String("avatarUrl"));
    if (avatar != data.constEnd()) values.groupAvatar = store::wireLooseText(*avatar);
    if (!values.groupName && !values.groupAvatar) return std::nullopt;
    return values;
}

}  // namespace

QCoro::Task<void> SocketEventPersister::persist(QString type, QJsonObject frame) {
    QPointer<QObject> alive(host_.hostObject());
    const QJsonValue dataValue = frame.value(kData);
    const bool dataIsMap = dataValue.isObject();
    const QJsonObject data = dataValue.toObject();

    if (type == QLatin1String("new_message") || type == QLatin1String("message_sent_ack")) {
        if (dataIsMap && data.contains(QStringLiteral("id"))) queueMessage(data);
        co_return;
    }
    flushMessages();
    if (type == QLatin1String("history_response") || type == QLatin1String("sync_response")) {
        if (dataValue.isArray()) {
            const QList<store::Message> rows = store::messagesFromWire(dataValue.toArray());
            co_await db_.messages().upsertMessages(rows);
        }
    } else if (type == QLatin1String("batch_history_response")) {
        if (!dataIsMap) co_return;
        // The service (and this persister with it) may be gone at any await.
        DatabaseService& db = db_;
        for (auto it = data.begin(); it != data.end(); ++it) {
            if (!alive) co_return;
            if (!it.value().isArray()) continue;
            const QList<store::Message> rows = store::messagesFromWire(it.value().toArray());
            co_await db.messages().upsertMessages(rows);
        }
    } else if (type == QLatin1String("conversation_list_response")) {
        co_await persistConversationList(frame);
    } else if (type == QLatin1String("conversation_updated")) {
        if (!dataIsMap) co_return;
        QJsonValue idValue = data.value(QStringLiteral("id"));
        if (idValue.isUndefined() || idValue.isNull())
            idValue = data.value(QStringLiteral("conversationId"));
        if (!idValue.isUndefined() && !idValue.isNull() && !idValue.isString())
            failFrame("conversation_updated: id is not text");
        const QString id = idValue.toString();
        QJsonObject record = data;
        if (!id.isEmpty() && id == host_.activeConversationId() &&
            record.contains(QStringLiteral("unreadCount")))
            record.insert(QStringLiteral("unreadCount"), 0);
        co_await db_.conversations().upsertConversations(oneRow(record));
    } else if (type == QLatin1String("message_recalled")) {
        if (!dataIsMap) co_return;
        const QString id = asText(data.value(QStringLiteral("messageId")));
        if (!id.isNull()) co_await db_.messages().markMessageRecalled(id);
    } else if (type == QLatin1String("message_deleted") ||
               type == QLatin1String("message_deleted_local")) {
        if (!dataIsMap) co_return;
        const QString id = asText(data.value(QStringLiteral("messageId")));
        if (!id.isNull()) co_await db_.messages().markMessageDeleted(id);
    } else if (type == QLatin1String("group_read_update")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        const QJsonValue readMap = data.value(QStringLiteral("readMap"));
        if (!cid.isEmpty() && readMap.isObject()) {
            const QVariantMap reads = readMap.toObject().toVariantMap();
            co_await db_.auxiliary().saveGroupReadMap(cid, reads);
        }
        if (alive) host_.emitGroupRead(data);
    } else if (type == QLatin1String("read_point_updated")) {
        const QString userId = asText(frame.value(QStringLiteral("userId")));
        if (!userId.isEmpty() && userId == host_.ownUserId()) co_return;
        const QString cid = asText(frame.value(QStringLiteral("conversationId")));
        const QJsonValue readValue = frame.value(QStringLiteral("readSeqId"));
        if (!readValue.isUndefined() && !readValue.isNull() && !readValue.isDouble())
            failFrame("read_point_updated: readSeqId is not a number");
        const qint64 readSeq = qint64(std::trunc(readValue.toDouble()));
        if (!cid.isEmpty() && readSeq > 0)
            co_await db_.conversations().updateReadSeqId(cid, readSeq);
    } else if (type == QLatin1String("group_settings_updated")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        if (!cid.isEmpty()) {
            const std::optional<store::Conversation> values = groupSettings(cid, data);
            if (values) co_await db_.conversations().updateConversation(*values);
        }
        if (alive) host_.emitGroupSettings(data);
    } else if (type == QLatin1String("group_announcement_updated")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        if (!cid.isEmpty()) {
            const QJsonValue a = data.value(QStringLiteral("announcement"));
            store::Conversation values;
            values.id = cid;
            values.announcement = a.isUndefined() ? store::emptyText() : store::wireLooseText(a);
            co_await db_.conversations().updateConversation(values);
        }
    } else if (type == QLatin1String("group_member_joined")) {
        if (dataIsMap) co_await persistGroupMemberJoined(data);
    } else if (type == QLatin1String("group_member_left")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        const QString uid = asText(data.value(QStringLiteral("userId")));
        if (!cid.isEmpty() && !uid.isEmpty()) co_await db_.auxiliary().deleteGroupMember(cid, uid);
    } else if (type == QLatin1String("group_member_info_updated")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        const QString uid = asText(data.value(QStringLiteral("userId")));
        if (cid.isEmpty() || uid.isEmpty()) co_return;
        const QJsonValue nick = data.value(QStringLiteral("myNickname"));
        if (!nick.isUndefined() && !nick.isNull() && !nick.isString())
            throw DatabaseError(
                QStringLiteral("group_member_info_updated: myNickname is not text"));
        co_await db_.auxiliary().updateGroupMemberNickname(cid, uid, nick.toString());
    } else if (type == QLatin1String("group_info_updated")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        if (cid.isEmpty()) co_return;
        const std::optional<store::Conversation> values = groupInfo(cid, data);
        if (values) co_await db_.conversations().updateConversation(*values);
    } else if (type == QLatin1String("group_disbanded")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        if (!cid.isEmpty()) co_await db_.conversations().deleteConversation(cid);
    } else if (type == QLatin1String("group_join_request_notification")) {
        if (!dataIsMap) co_return;
        const QVariantMap request = data.toVariantMap();
        co_await db_.auxiliary().saveGroupJoinRequest(request);
    } else if (type == QLatin1String("group_created")) {
        if (dataIsMap) co_await persistGroupCreated(data);
    } else if (type == QLatin1String("group_join_approved")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        if (cid.isEmpty()) co_return;
        co_await db_.conversations().upsertConversations(oneRow(groupRow(cid, data)));
    } else if (type == QLatin1String("message_pinned") ||
               type == QLatin1String("message_unpinned")) {
        if (!dataIsMap) co_return;
        const QString cid = conversationIdOf(data);
        if (!cid.isEmpty()) {
            QVariantList pinned;
            const QJsonValue all = data.value(QStringLiteral("allPinned"));
            if (!all.isUndefined() && !all.isNull()) {
                if (!all.isArray()) failFrame("allPinned is not a list");
                for (const QJsonValue& item : all.toArray()) {
                    if (!item.isObject()) failFrame("allPinned holds a non-map item");
                    pinned.append(item.toObject().toVariantMap());
                }
            }
            co_await db_.conversations().savePinnedMessages(cid, pinned);
        }
        if (alive) host_.emitPinData(data);
    }
}

void SocketEventPersister::queueMessage(const QJsonObject& message) {
    pendingMessages_.append(store::messageFromWire(message));
    if (flushScheduled_) return;
    flushScheduled_ = true;
    QTimer::singleShot(0, host_.hostObject(), [this] { flushMessages(); });
}

void SocketEventPersister::flushMessages() {
    flushScheduled_ = false;
    if (pendingMessages_.isEmpty()) return;
    // Started now, so the batch reaches the database thread before any later write.
    writeMessageBatch(db_, std::exchange(pendingMessages_, {}));
}

SocketEventPersister::~SocketEventPersister() {
    flushMessages();
}

namespace {

void logMessageWriteError(const std::exception& e) {
    logLine(QStringLiteral("[DB]"), QStringLiteral("persist error type=new_message: ") +
                                        QString::fromUtf8(e.what()) + QLatin1Char('\n'));
}

}  // namespace

// Free of the persister: it runs on after the service is gone.
QCoro::Task<void> SocketEventPersister::writeMessageBatch(DatabaseService& db,
                                                          QList<store::Message> messages) {
    QPointer<DatabaseService> alive(&db);
    try {
        co_await db.messages().upsertMessages(messages);
        co_return;
    } catch (const std::exception& e) {
        if (messages.size() == 1) {
            logMessageWriteError(e);
            co_return;
        }
    }
    // The batch is one transaction: one bad row must not cost the others.
    for (const store::Message& message : std::as_const(messages)) {
        if (!alive) co_return;
        try {
            co_await db.messages().upsertMessage(message);
        } catch (const std::exception& e) {
            logMessageWriteError(e);
        }
    }
}

QCoro::Task<void> SocketEventPersister::persistConversationList(QJsonObject frame) {
    QPointer<QObject> alive(host_.hostObject());
    const QJsonValue data = frame.value(kData);
    if (data.isArray()) {
        const QJsonArray items = data.toArray();
        const QList<store::Conversation> rows = store::conversationsFromWire(items);
        co_await db_.conversations().upsertConversations(rows);
        if (!alive) co_return;
        prefetchHistory(host_, db_, items);
    }
    if (alive) host_.completeInitialList();
}

QCoro::Task<void> SocketEventPersister::persistGroupMemberJoined(QJsonObject data) {
    const QString cid = conversationIdOf(data);
    const QJsonValue members = data.value(QStringLiteral("newMembers"));
    if (cid.isEmpty() || !members.isArray()) co_return;
    const QString own = host_.ownUserId();
    bool includesMe = false;
    for (const QJsonValue& m : members.toArray()) {
        if (m.isObject() && !own.isEmpty() &&
            asText(m.toObject().value(QStringLiteral("userId"))) == own)
            includesMe = true;
    }
    QPointer<QObject> alive(host_.hostObject());
    DatabaseService& db = db_;
    if (includesMe) {
        const std::optional<store::Conversation> existing =
            co_await db.conversations().getConversation(cid);
        if (!alive) co_return;
        if (!existing.has_value())
            co_await db.conversations().upsertConversations(oneRow(groupRow(cid, data)));
        if (!alive) co_return;
    }
    // The frame lists only the members who joined: add them beside the cached ones
    // rather than replacing the whole cache with them.
    const QList<store::GroupMember> list = store::groupMembersFromWire(members.toArray());
    co_await db.auxiliary().addGroupMembers(cid, list);
    if (!alive) co_return;
    if (data.contains(QStringLiteral("memberCount"))) {
        store::Conversation values;
        values.id = cid;
        values.memberCount = store::wireIntOr(data.value(QStringLiteral("memberCount")));
        co_await db.conversations().updateConversation(values);
    }
}

QCoro::Task<void> SocketEventPersister::persistGroupCreated(QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    QPointer<QObject> alive(host_.hostObject());
    DatabaseService& db = db_;
    const QList<store::Conversation> rows = oneRow(createdGroupRow(cid, data));
    co_await db.conversations().upsertConversations(rows);
    if (!alive) co_return;
    const QJsonValue members = data.value(QStringLiteral("members"));
    if (!members.isArray()) co_return;
    const QList<store::GroupMember> memberRows = store::groupMembersFromWire(members.toArray());
    co_await db.auxiliary().replaceGroupMembers(cid, memberRows);
}

}  // namespace zelvora::sync
