#include "store/conversation_rows.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>

#include "store/message_rows.h"
#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora::store {

namespace {

using Row = QList<QPair<QString, QVariant>>;

struct Local {
    QVariant peerRemark;
    qint64 unreadCount = 0;
    bool unreadIsNull = true;
    qint64 readSeqId = 0;
    qint64 lastMessageTime = 0;
    QString announcement;
    QVariant announcementRead;
};

QHash<QString, Local> readLocalRows(QSqlDatabase& db, const QStringList& ids) {
    QHash<QString, Local> out;
    constexpr int kChunk = 500;
    for (int start = 0; start < ids.size(); start += kChunk) {
        const QStringList chunk = ids.mid(start, kChunk);
        QVariantList args;
        for (const QString& id : chunk) args << id;
        QSqlQuery query = execSql(
            db,
            QStringLiteral("SELECT id, peer_remark, unread_count, read_seq_id, "
                           "last_message_time, announcement, announcement_read "
                           "FROM conversations WHERE id IN (") +
                placeholders(int(chunk.size())) + QStringLiteral(")"),
            args);
        while (query.next()) {
            Local local;
            local.peerRemark = query.value(1);
            local.unreadIsNull = query.value(2).isNull();
            local.unreadCount = toIntOr(query.value(2));
            local.readSeqId = toIntOr(query.value(3));
            local.lastMessageTime = toIntOr(query.value(4));
            local.announcement = toStringOrEmpty(query.value(5));
            local.announcementRead = query.value(6);
            out.insert(query.value(0).toString(), local);
        }
    }
    return out;
}

Row buildRow(const QString& id, const QVariantMap& item, const Local* local) {
    const bool isNew = local == nullptr;
    Row row;
    row.append({QStringLiteral("id"), id});
    // A new row gets every mapped column; a stored row only those the record
    // carries, so a partial update keeps names, avatars, mentions and so on.
    auto has = [&](const QString& camel, const QString& snake = {}) {
        return isNew || carries(item, camel, snake);
    };
    auto text = [&](const char* column, const char* key) {
        const QString k = QLatin1String(key);
        if (has(k)) row.append({QLatin1String(column), textOrNull(item.value(k), key)});
    };
    auto integer = [&](const char* column, const char* camel, const char* snake = nullptr) {
        const QString c = QLatin1String(camel);
        const QString s = snake ? QString(QLatin1String(snake)) : QString();
        if (has(c, s)) row.append({QLatin1String(column), toIntOr(pick(item, c, s))});
    };
    auto boolean = [&](const char* column, const char* camel, const char* snake = nullptr,
                       bool absentValue = false) {
        const QString c = QLatin1String(camel);
        const QString s = snake ? QString(QLatin1String(snake)) : QString();
        if (!has(c, s)) return;
        const QVariant v = pick(item, c, s);
        row.append({QLatin1String(column), (v.isNull() ? (absentValue ? 1 : 0) : toBoolColumn(v))});
    };

    integer("type", "type");
    text("peer_user_id", "peerUserId");
    text("peer_user_name", "peerUserName");
    text("peer_user_avatar", "peerUserAvatar");

    const qint64 itemTime =
        toIntOr(pick(item, QStringLiteral("lastMessageTime"), QStringLiteral("last_message_time")));
    const qint64 localTime = local ? local->lastMessageTime : 0;
    row.append({QStringLiteral("last_message_time"), qMax(localTime, itemTime)});

    const qint64 itemRead =
        toIntOr(pick(item, QStringLiteral("readSeqId"), QStringLiteral("read_seq_id")));
    if (has(QStringLiteral("unreadCount"), QStringLiteral("unread_count"))) {
        qint64 unread =
            toIntOr(pick(item, QStringLiteral("unreadCount"), QStringLiteral("unread_count")));
        if (local && !local->unreadIsNull && local->unreadCount == 0 && unread > 0 &&
            (local->lastMessageTime >= itemTime ||
             (local->readSeqId >= itemRead && local->readSeqId > 0)))
            unread = 0;
        row.append({QStringLiteral("unread_count"), unread});
    }

    text("group_name", "groupName");
    text("group_avatar", "groupAvatar");
    text("owner_id", "ownerId");
    integer("member_count", "memberCount");
    boolean("mute_all", "muteAll");
    boolean("block_links", "blockLinks");
    const QString announcement = toStringOrEmpty(item.value(QStringLiteral("announcement")));
    if (has(QStringLiteral("announcement")))
        row.append({QStringLiteral("announcement"), announcement});
    text("my_nickname", "myNickname");
    text("group_remark", "groupRemark");
    boolean("saved_to_contacts", "savedToContacts");
    if (has(QStringLiteral("mentionedSeqIds"))) {
        const QVariant mentions = item.value(QStringLiteral("mentionedSeqIds"));
        row.append({QStringLiteral("mentioned_seq_ids"),
                    mentions.isNull() ? QStringLiteral("[]") : jsonText(mentions)});
    }
    boolean("pinned", "pinned");
    boolean("muted", "muted");
    if (item.contains(QStringLiteral("peerRemark")))
        row.append({QStringLiteral("peer_remark"),
                    textOrNull(item.value(QStringLiteral("peerRemark")), "peerRemark")});
    else if (isNew)
        row.append({QStringLiteral("peer_remark"), QVariant(QMetaType::fromType<QString>())});

    row.append({QStringLiteral("read_seq_id"), qMax(local ? local->readSeqId : 0, itemRead)});

    text("last_message_content", "lastMessageContent");
    integer("last_message_content_type", "lastMessageContentType", "last_message_content_type");
    // The clear mark is the user's own; the server's value is never taken.
    if (isNew) row.append({QStringLiteral("cleared_before_seq_id"), 0});
    integer("join_mode", "joinMode", "join_mode");
    integer("add_friend_mode", "addFriendMode", "add_friend_mode");
    boolean("searchable", "searchable", nullptr, true);
    boolean("history_visible", "historyVisible", "history_visible", true);

    const QString localAnnouncement = local ? local->announcement : QString();
    const bool announcementChanged = !announcement.isEmpty() && announcement != localAnnouncement;
    if (announcementChanged)
        row.append({QStringLiteral("announcement_read"), 0});
    else if (isNew || local->announcementRead.isNull())
        row.append({QStringLiteral("announcement_read"), 1});
    return row;
}

QString upsertSql(const Row& row) {
    QStringList columns;
    QStringList updates;
    for (const auto& [column, value] : row) {
        columns << column;
        if (column != QLatin1String("id"))
            updates << column + QStringLiteral(" = excluded.") + column;
    }
    QString sql = QStringLiteral("INSERT INTO conversations (") + columns.join(QLatin1Char(',')) +
                  QStringLiteral(") VALUES (") + placeholders(int(columns.size())) +
                  QStringLiteral(") ON CONFLICT(id) DO ");
    sql += updates.isEmpty() ? QStringLiteral("NOTHING")
                             : QStringLiteral("UPDATE SET ") + updates.join(QLatin1Char(','));
    return sql;
}

}  // namespace

const QStringList& conversationColumns() {
    static const QStringList columns = {
        QStringLiteral("id"),
        QStringLiteral("type"),
        QStringLiteral("peer_user_id"),
        QStringLiteral("peer_user_name"),
        QStringLiteral("peer_user_avatar"),
        QStringLiteral("last_message_time"),
        QStringLiteral("unread_count"),
        QStringLiteral("group_name"),
        QStringLiteral("group_avatar"),
        QStringLiteral("owner_id"),
        QStringLiteral("member_count"),
        QStringLiteral("mute_all"),
        QStringLiteral("block_links"),
        QStringLiteral("announcement"),
        QStringLiteral("my_nickname"),
        QStringLiteral("group_remark"),
        QStringLiteral("saved_to_contacts"),
        QStringLiteral("mentioned_seq_ids"),
        QStringLiteral("pinned"),
        QStringLiteral("muted"),
        QStringLiteral("peer_remark"),
        QStringLiteral("read_seq_id"),
        QStringLiteral("pinned_message_id"),
        QStringLiteral("pinned_message_json"),
        QStringLiteral("pinned_message_seq_id"),
        QStringLiteral("pinned_by"),
        QStringLiteral("pinned_messages_json"),
        QStringLiteral("last_message_content"),
        QStringLiteral("last_message_content_type"),
        QStringLiteral("cleared_before_seq_id"),
        QStringLiteral("join_mode"),
        QStringLiteral("add_friend_mode"),
        QStringLiteral("searchable"),
        QStringLiteral("history_visible"),
        QStringLiteral("announcement_read"),
        QStringLiteral("draft"),
    };
    return columns;
}

void upsertConversationRows(QSqlDatabase& db, const QVariantList& items) {
    QStringList ids;
    for (const QVariant& element : items) {
        const QString id = toStringOrEmpty(element.toMap().value(QStringLiteral("id")));
        if (!id.isEmpty()) ids << id;
    }
    ids.removeDuplicates();

    Transaction tx(db);
    const QHash<QString, Local> locals = readLocalRows(db, ids);
    QHash<QString, QSqlQuery> statements;
    for (const QVariant& element : items) {
        if (element.typeId() != QMetaType::QVariantMap) continue;
        const QVariantMap item = element.toMap();
        const QString id = toStringOrEmpty(item.value(QStringLiteral("id")));
        if (id.isEmpty()) continue;
        auto found = locals.constFind(id);
        const Row row = buildRow(id, item, found == locals.constEnd() ? nullptr : &*found);
        const QString sql = upsertSql(row);
        auto statement = statements.find(sql);
        if (statement == statements.end()) statement = statements.insert(sql, prepare(db, sql));
        QVariantList args;
        args.reserve(row.size());
        for (const auto& entry : row) args << entry.second;
        execBound(*statement, args);
    }
    tx.commit();
}

QList<QVariantMap> queryConversationList(QSqlDatabase& db) {
    // The newest kept message of each conversation through idx_msg_seq, one
    // index probe per conversation.
    QSqlQuery query = execSql(
        db, QStringLiteral(
                "SELECT c.*, m.id AS z_msg_id, m.content AS z_content, "
                "m.content_type AS z_content_type, m.is_recalled AS z_recalled, "
                "CASE WHEN c.type = 1 AND m.id IS NOT NULL THEN "
                "COALESCE(f.display_name, gm.display_name, m.sender_id) END AS z_sender_name, "
                "MAX(COALESCE(c.last_message_time, 0), COALESCE(m.created_at, 0)) AS z_time "
                "FROM conversations c "
                "LEFT JOIN messages m ON m.rowid = (SELECT rowid FROM messages "
                "WHERE conversation_id = c.id AND is_deleted = 0 ORDER BY seq_id DESC LIMIT 1) "
                "LEFT JOIN friends f ON c.type = 1 AND f.user_id = m.sender_id "
                "LEFT JOIN group_members gm ON c.type = 1 AND gm.conv_id = c.id "
                "AND gm.user_id = m.sender_id "
                "ORDER BY c.pinned DESC, z_time DESC"));
    // Stored columns go into the row as they are; the z_ columns only feed
    // the four computed values.
    const QSqlRecord record = query.record();
    const int msgId = record.indexOf(QStringLiteral("z_msg_id"));
    const int content = record.indexOf(QStringLiteral("z_content"));
    const int type = record.indexOf(QStringLiteral("z_content_type"));
    const int recalled = record.indexOf(QStringLiteral("z_recalled"));
    const int sender = record.indexOf(QStringLiteral("z_sender_name"));
    const int time = record.indexOf(QStringLiteral("z_time"));
    QList<QPair<QString, int>> stored;
    for (int i = 0; i < record.count(); ++i)
        if (!record.fieldName(i).startsWith(QLatin1String("z_")))
            stored.append({record.fieldName(i), i});
    stored.append({QStringLiteral("last_message_sender_name"), sender});
    std::sort(stored.begin(), stored.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    static const QString kContent = QStringLiteral("last_message_content");
    static const QString kType = QStringLiteral("last_message_content_type");
    static const QString kTime = QStringLiteral("last_message_time");

    QList<QVariantMap> rows;
    while (query.next()) {
        const bool hasMessage = !query.value(msgId).isNull();
        const bool isRecalled = hasMessage && toIntOr(query.value(recalled)) == 1;
        QVariantMap row;
        for (const auto& [name, index] : stored) {
            QVariant value;
            if (hasMessage && name == kContent)
                value = isRecalled ? QVariant(recalledPreview()) : query.value(content);
            else if (hasMessage && name == kType)
                value = isRecalled ? QVariant(qint64(0)) : query.value(type);
            else if (name == kTime)
                value = query.value(time);
            else
                value = query.value(index);
            row.insert(row.cend(), name, value.isNull() ? QVariant() : value);
        }
        rows.append(std::move(row));
    }
    return rows;
}

}  // namespace zelvora::store
