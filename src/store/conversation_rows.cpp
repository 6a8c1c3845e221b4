/*
 * Maps Conversation records to and from the conversations table. kColumns ties each column to its
 * field, and both directions walk it, so the select list, the positions read back and the UPDATE
 * list stay in step. Writes go two ways: an upsert reads the stored rows first and merges each
 * record with them under rules that keep the newer time, read mark and unread state, while an
 * update writes the carried fields as they are. The list and preview queries take message text
 * from the messages table, so what they return can differ from the stored last-message columns.
 */
#include "store/conversation_rows.h"

#include <QHash>
#include <QStringList>
#include <array>
#include <variant>

#include "store/message_rows.h"
#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora::store {

namespace {

using TextField = std::optional<QString> Conversation::*;
using LongField = std::optional<qint64> Conversation::*;
using IntField = std::optional<int> Conversation::*;
using FlagField = std::optional<bool> Conversation::*;

// Pairs a column name with a pointer to the field that holds it. The alternative the variant holds
// picks the conversion in boundValue and readColumn, so a new column of these four kinds needs
// only a new table entry.
struct Column {
    const char* name;
    std::variant<TextField, LongField, IntField, FlagField> field;
};

// Every column after "id", in table order; the four single-pinned-message
// columns left by version 12 are kept in the file only for the migration.
const std::array<Column, 31> kColumns = {{
    {"type", &Conversation::type},
    {"peer_user_id", &Conversation::peerUserId},
    {"peer_user_name", &Conversation::peerUserName},
    {"peer_user_avatar", &Conversation::peerUserAvatar},
    {"last_message_time", &Conversation::lastMessageTime},
    {"unread_count", &Conversation::unreadCount},
    {"group_name", &Conversation::groupName},
    {"group_avatar", &Conversation::groupAvatar},
    {"owner_id", &Conversation::ownerId},
    {"member_count", &Conversation::memberCount},
    {"mute_all", &Conversation::muteAll},
    {"block_links", &Conversation::blockLinks},
    {"announcement", &Conversation::announcement},
    {"my_nickname", &Conversation::myNickname},
    {"group_remark", &Conversation::groupRemark},
    {"saved_to_contacts", &Conversation::savedToContacts},
    {"mentioned_seq_ids", &Conversation::mentionedSeqIds},
    {"pinned", &Conversation::pinned},
    {"muted", &Conversation::muted},
    {"peer_remark", &Conversation::peerRemark},
    {"read_seq_id", &Conversation::readSeqId},
    {"pinned_messages_json", &Conversation::pinnedMessagesJson},
    {"last_message_content", &Conversation::lastMessageContent},
    {"last_message_content_type", &Conversation::lastMessageContentType},
    {"cleared_before_seq_id", &Conversation::clearedBeforeSeqId},
    {"join_mode", &Conversation::joinMode},
    {"add_friend_mode", &Conversation::addFriendMode},
    {"searchable", &Conversation::searchable},
    {"history_visible", &Conversation::historyVisible},
    {"announcement_read", &Conversation::announcementRead},
    {"draft", &Conversation::draft},
}};

// A valid variant that holds a null string. It binds as NULL, yet stays distinct from the invalid
// variant that boundValue returns for a field the record does not carry.
QVariant nullText() {
    return QVariant(QMetaType::fromType<QString>());
}

// A null QString becomes NULL, while an empty but non-null one is stored as empty text.
QVariant textValue(const QString& text) {
    return text.isNull() ? nullText() : QVariant(text);
}

// The carried value of one column of `c` as it is bound; invalid when the
// record does not carry it.
QVariant boundValue(const Conversation& c, const Column& column) {
    return std::visit(
        [&](auto field) -> QVariant {
            const auto& value = c.*field;
            // An empty optional gives an invalid variant, which updateConversationRow skips. A
            // carried null string goes on to textValue and gives a valid variant, so that column
            // is set to NULL.
            if (!value) return {};
            using T = std::decay_t<decltype(*value)>;
            // Flags are bound as 1 or 0 and both integer kinds as 64-bit values, so the column
            // sees one integer type whatever the width of the field.
            if constexpr (std::is_same_v<T, QString>)
                return textValue(*value);
            else if constexpr (std::is_same_v<T, bool>)
                return *value ? 1 : 0;
            else
                return QVariant::fromValue(qint64(*value));
        },
        column.field);
}

// The reverse of boundValue, with one asymmetry: a NULL text becomes a carried null string, but a
// NULL number or flag leaves its optional empty. Passing such a record to updateConversationRow
// therefore writes NULL texts back and leaves NULL numbers untouched.
void readColumn(Conversation& c, const Column& column, const QVariant& stored) {
    std::visit(
        [&](auto field) {
            auto& value = c.*field;
            using T = std::decay_t<decltype(*value)>;
            if constexpr (std::is_same_v<T, QString>) {
                value = stored.isNull() ? QString() : toStringOrEmpty(stored);
            } else if (stored.isNull()) {
                value.reset();
            } else if constexpr (std::is_same_v<T, bool>) {
                // Just a stored 1 reads as true; 0 or 2, for instance, both read as false.
                value = toIntOr(stored) == 1;
            } else {
                value = T(toIntOr(stored));
            }
        },
        column.field);
}

// What the merge needs of a stored row.
struct Local {
    qint64 unreadCount = 0;
    // Kept beside the count so that buildRow lets a zero win over an incoming count only when the
    // column really holds that zero.
    bool unreadIsNull = true;
    qint64 readSeqId = 0;
    qint64 lastMessageTime = 0;
    QString announcement;
    bool announcementReadIsNull = true;
};

// Fetches the merge inputs for the given ids. An id without a stored row gets no entry in the
// result, and that absence is how upsertConversationRows tells a new row from an existing one.
QHash<QString, Local> readLocalRows(QSqlDatabase& db, const QStringList& ids) {
    QHash<QString, Local> out;
    constexpr int kChunk = 500;
    // Splitting the list keeps each statement under SQLite's cap on bound parameters. With 1200
    // ids the queries take 500, 500 and 200; an empty list runs no query.
    for (int start = 0; start < ids.size(); start += kChunk) {
        const QStringList chunk = ids.mid(start, kChunk);
        QVariantList args;
        for (const QString& id : chunk) args << id;
        QSqlQuery query =
            execSql(db,
                    QStringLiteral("SELECT id, unread_count, read_seq_id, last_message_time, "
                                   "announcement, announcement_read "
                                   "FROM conversations WHERE id IN (") +
                        placeholders(int(chunk.size())) + QStringLiteral(")"),
                    args);
        while (query.next()) {
            Local local;
            local.unreadIsNull = query.value(1).isNull();
            local.unreadCount = toIntOr(query.value(1));
            local.readSeqId = toIntOr(query.value(2));
            local.lastMessageTime = toIntOr(query.value(3));
            local.announcement = toStringOrEmpty(query.value(4));
            local.announcementReadIsNull = query.value(5).isNull();
            out.insert(query.value(0).toString(), local);
        }
    }
    return out;
}

// Columns an upsert may write, in the order of its statement.
enum UpsertColumn {
    // Each value is both a bit position in Row::columns and an index into kUpsertNames.
    // pinned_messages_json and draft have no entry here, so an upsert leaves them as stored even
    // if the record carries them; updateConversationRow can write them.
    kId,
    kType,
    kPeerUserId,
    kPeerUserName,
    kPeerUserAvatar,
    kLastMessageTime,
    kUnreadCount,
    kGroupName,
    kGroupAvatar,
    kOwnerId,
    kMemberCount,
    kMuteAll,
    kBlockLinks,
    kAnnouncement,
    kMyNickname,
    kGroupRemark,
    kSavedToContacts,
    kMentionedSeqIds,
    kPinned,
    kMuted,
    kPeerRemark,
    kReadSeqId,
    kLastMessageContent,
    kLastMessageContentType,
    kClearedBeforeSeqId,
    kJoinMode,
    kAddFriendMode,
    kSearchable,
    kHistoryVisible,
    kAnnouncementRead,
    // The columns take bits 0 to 29, which fit the 32-bit mask. More than 32 columns would need a
    // wider mask type in Row, upsertSql and the statement map.
    kUpsertColumnCount
};

// Must follow the order of UpsertColumn exactly. Two swapped names would still compile and would
// send values to the wrong columns, and a missing name would leave a null pointer at the end.
const std::array<const char*, kUpsertColumnCount> kUpsertNames = {
    "id",
    "type",
    "peer_user_id",
    "peer_user_name",
    "peer_user_avatar",
    "last_message_time",
    "unread_count",
    "group_name",
    "group_avatar",
    "owner_id",
    "member_count",
    "mute_all",
    "block_links",
    "announcement",
    "my_nickname",
    "group_remark",
    "saved_to_contacts",
    "mentioned_seq_ids",
    "pinned",
    "muted",
    "peer_remark",
    "read_seq_id",
    "last_message_content",
    "last_message_content_type",
    "cleared_before_seq_id",
    "join_mode",
    "add_friend_mode",
    "searchable",
    "history_visible",
    "announcement_read",
};

// The values of one upsert and which columns they fill.
struct Row {
    // Bit n is set when column n is written. Rows with equal masks share one prepared statement.
    quint32 columns = 0;
    QVariantList values;

    // Must be called once per column and in ascending enum order: upsertSql lists columns by
    // rising bit, and the values are bound by position. Setting kId and then kType gives mask 3
    // and two values in that same order.
    void set(UpsertColumn column, QVariant value) {
        columns |= 1u << column;
        values.append(std::move(value));
    }
};

// Merges one record with its stored state; a null `local` means that no row exists yet. A new row
// fills every column of the enum, so new rows all share one mask. A stored row gets at least the
// id, the last message time and the read mark, plus what the record carries and what the rules
// below add.
Row buildRow(const Conversation& item, const Local* local) {
    const bool isNew = local == nullptr;
    Row row;
    row.values.reserve(kUpsertColumnCount);
    row.set(kId, item.id);
    // A new row gets every mapped column; a stored row only those the record
    // carries, so a partial update keeps names, avatars, mentions and so on.
    const auto text = [&](UpsertColumn column, const std::optional<QString>& value) {
        if (value)
            row.set(column, textValue(*value));
        else if (isNew)
            row.set(column, nullText());
    };
    // Generic because it takes both int and qint64 optionals. An absent number becomes 0 in a new
    // row and is left out for a stored one.
    const auto integer = [&](UpsertColumn column, const auto& value) {
        if (isNew || value) row.set(column, QVariant::fromValue(qint64(value.value_or(0))));
    };
    // `absentValue` matters for new rows only, since an absent flag is not written to a stored
    // row.
    const auto flag = [&](UpsertColumn column, const std::optional<bool>& value,
                          bool absentValue = false) {
        if (isNew || value) row.set(column, value.value_or(absentValue) ? 1 : 0);
    };

    integer(kType, item.type);
    text(kPeerUserId, item.peerUserId);
    text(kPeerUserName, item.peerUserName);
    text(kPeerUserAvatar, item.peerUserAvatar);

    const qint64 itemTime = item.lastMessageTime.value_or(0);
    const qint64 localTime = local ? local->lastMessageTime : 0;
    // The time never moves back: with 2000 stored and 1500 in the record, 2000 is written. A
    // record without a time counts as 0 and so keeps a stored 2000.
    row.set(kLastMessageTime, QVariant::fromValue(qMax(localTime, itemTime)));

    const qint64 itemRead = item.readSeqId.value_or(0);
    if (isNew || item.unreadCount) {
        qint64 unread = item.unreadCount.value_or(0);
        // A stored zero holds against a positive count unless the record is newer in both time and
        // read mark. With time 2000 and read mark 40 stored, a record with 3 unread at time 2500
        // and read mark 38 still gives 0; with read mark 41 it gives 3. The test for a positive
        // stored mark keeps two missing marks, 0 and 0, from passing as already read.
        if (local && !local->unreadIsNull && local->unreadCount == 0 && unread > 0 &&
            (local->lastMessageTime >= itemTime ||
             (local->readSeqId >= itemRead && local->readSeqId > 0)))
            unread = 0;
        row.set(kUnreadCount, QVariant::fromValue(unread));
    }

    text(kGroupName, item.groupName);
    text(kGroupAvatar, item.groupAvatar);
    text(kOwnerId, item.ownerId);
    integer(kMemberCount, item.memberCount);
    flag(kMuteAll, item.muteAll);
    flag(kBlockLinks, item.blockLinks);
    // An absent or null announcement is replaced by emptyText() instead of being bound as NULL
    // like the other texts. The same variable feeds the comparison that decides the read flag
    // further down.
    const QString announcement = item.announcement.value_or(emptyText());
    if (isNew || item.announcement)
        row.set(kAnnouncement, announcement.isNull() ? emptyText() : announcement);
    text(kMyNickname, item.myNickname);
    text(kGroupRemark, item.groupRemark);
    flag(kSavedToContacts, item.savedToContacts);
    if (isNew || item.mentionedSeqIds) {
        // A new row without mentions, or a record that carries a null string, stores an empty JSON
        // array instead of NULL.
        const QString mentions = item.mentionedSeqIds.value_or(QString());
        row.set(kMentionedSeqIds, mentions.isNull() ? QStringLiteral("[]") : mentions);
    }
    flag(kPinned, item.pinned);
    flag(kMuted, item.muted);
    text(kPeerRemark, item.peerRemark);

    // Written for every row, but it can only rise: a stored 40 against an incoming 38 stays 40,
    // and a record without a mark counts as 0.
    row.set(kReadSeqId, QVariant::fromValue(qMax(local ? local->readSeqId : 0, itemRead)));

    text(kLastMessageContent, item.lastMessageContent);
    integer(kLastMessageContentType, item.lastMessageContentType);
    // The clear mark is the user's own; the server's value is never taken.
    if (isNew) row.set(kClearedBeforeSeqId, QVariant::fromValue(qint64(0)));
    integer(kJoinMode, item.joinMode);
    integer(kAddFriendMode, item.addFriendMode);
    // These two flags start as true in a new row when the record says nothing about them; the
    // other flags start as false.
    flag(kSearchable, item.searchable, true);
    flag(kHistoryVisible, item.historyVisible, true);

    const QString localAnnouncement = local ? local->announcement : QString();
    // Only a non-empty text that differs from the stored one counts as a change, so clearing the
    // announcement, or not carrying it, does not mark it unread.
    const bool announcementChanged = !announcement.isEmpty() && announcement != localAnnouncement;
    // The flag is derived here, and the record's own announcementRead is not consulted. With "A"
    // stored, an incoming "B" writes 0, while "A" again writes nothing unless the stored flag is
    // NULL, which becomes 1. isNew is tested before `local` is dereferenced because `local` is
    // null for a new row.
    if (announcementChanged)
        row.set(kAnnouncementRead, 0);
    else if (isNew || local->announcementReadIsNull)
        row.set(kAnnouncementRead, 1);
    return row;
}

// Builds the statement for one mask. Mask 3 inserts id and type with two placeholders and, on a
// conflict, sets type = excluded.type. Because a conflict updates the row in place, columns
// outside the mask keep their stored values.
QString upsertSql(quint32 mask) {
    QStringList columns;
    QStringList updates;
    for (int i = 0; i < kUpsertColumnCount; ++i) {
        if (!(mask & (1u << i))) continue;
        const QString column = QLatin1String(kUpsertNames[i]);
        columns << column;
        if (i != kId) updates << column + QStringLiteral(" = excluded.") + column;
    }
    QString sql = QStringLiteral("INSERT INTO conversations (") + columns.join(QLatin1Char(',')) +
                  QStringLiteral(") VALUES (") + placeholders(int(columns.size())) +
                  QStringLiteral(") ON CONFLICT(id) DO ");
    // UPDATE SET with an empty list is not valid SQL, so a mask that holds only the id turns into
    // DO NOTHING.
    sql += updates.isEmpty() ? QStringLiteral("NOTHING")
                             : QStringLiteral("UPDATE SET ") + updates.join(QLatin1Char(','));
    return sql;
}

}  // namespace

void upsertConversationRows(QSqlDatabase& db, const QList<Conversation>& items) {
    QStringList ids;
    for (const Conversation& item : items)
        if (!item.id.isEmpty()) ids << item.id;
    // A repeated id would only lengthen the IN lists, since the result is keyed by id.
    ids.removeDuplicates();

    // Opened before the stored rows are read, so that the merge inputs and the writes based on
    // them belong to the same transaction. The commit is reached only when every statement ran
    // without throwing.
    Transaction tx(db);
    const QHash<QString, Local> locals = readLocalRows(db, ids);
    // One statement per set of written columns.
    QHash<quint32, QSqlQuery> statements;
    for (const Conversation& item : items) {
        if (item.id.isEmpty()) continue;
        auto found = locals.constFind(item.id);
        const Row row = buildRow(item, found == locals.constEnd() ? nullptr : &*found);
        // In a large sync most of the cost would be preparing statements, so each distinct mask is
        // prepared once per call and then only bound again.
        auto statement = statements.find(row.columns);
        if (statement == statements.end())
            statement = statements.insert(row.columns, prepare(db, upsertSql(row.columns)));
        execBound(*statement, row.values);
    }
    tx.commit();
}

// Applies no merge rule, unlike the upsert: a carried time or read mark replaces the stored one
// even when it is lower. A record with only pinned and draft set gives SET pinned = ?,draft = ?.
// True means that the statement ran, not that a row with this id exists.
bool updateConversationRow(QSqlDatabase& db, const Conversation& values) {
    QStringList sets;
    QVariantList args;
    for (const Column& column : kColumns) {
        QVariant value = boundValue(values, column);
        if (!value.isValid()) continue;
        sets << QLatin1String(column.name) + QStringLiteral(" = ?");
        args << std::move(value);
    }
    if (sets.isEmpty()) return false;
    // The id goes last because its placeholder follows those of the SET list.
    args << values.id;
    execSql(db,
            QStringLiteral("UPDATE conversations SET ") + sets.join(QLatin1Char(',')) +
                QStringLiteral(" WHERE id = ?"),
            args);
    return true;
}

// Puts id at position 0 and kColumns[i] at i + 1, the layout readConversation relies on. A query
// may add its own columns after these, as queryConversationList does.
QString conversationColumns(const QString& table) {
    QString text = table + QStringLiteral("id");
    for (const Column& column : kColumns)
        text += QStringLiteral(", ") + table + QLatin1String(column.name);
    return text;
}

Conversation readConversation(const QSqlQuery& query) {
    Conversation c;
    c.id = toStringOrEmpty(query.value(0));
    for (size_t i = 0; i < kColumns.size(); ++i)
        readColumn(c, kColumns[i], query.value(int(i) + 1));
    return c;
}

// Starts with the row after the query's current position, so pass a query that has not been
// advanced yet.
QList<Conversation> readConversations(QSqlQuery& query) {
    QList<Conversation> out;
    while (query.next()) out.append(readConversation(query));
    return out;
}

namespace {

// How a group message's sender is named wherever the list shows it: their
// name as a friend, else their name as a member, blank ones passed over. NULL
// when the store knows neither: a sender id is never a name. Needs "gm" (the
// member row) and "f" (the friend).
const QString kGroupSenderName =
    QStringLiteral("COALESCE(NULLIF(TRIM(f.display_name), ''), NULLIF(TRIM(gm.display_name), ''))");

// Keeps NULL as a null string, so that an unknown sender does not turn into a known but blank one.
QString nullableText(const QVariant& v) {
    return v.isNull() ? QString() : toStringOrEmpty(v);
}

}  // namespace

// Outer joins keep conversations that have no message, friend or member row. z_time is the later
// of the stored time and the message's own, for example 1500 for 1000 and 1500; both sides are
// coalesced because SQLite's two-argument MAX yields NULL if either one is NULL. Pinned
// conversations come first, then the latest z_time.
QList<Conversation> queryConversationList(QSqlDatabase& db) {
    // The newest kept message of each conversation through idx_msg_seq, one
    // index probe per conversation.
    static const QString sql =
        QStringLiteral("SELECT ") + conversationColumns(QStringLiteral("c.")) +
        QStringLiteral(
            ", m.id IS NOT NULL, m.content, m.content_type, m.is_recalled, "
            "CASE WHEN c.type = 1 AND m.id IS NOT NULL THEN ") +
        kGroupSenderName +
        QStringLiteral(
            " END, "
            "MAX(COALESCE(c.last_message_time, 0), COALESCE(m.created_at, 0)) AS z_time, "
            "CASE WHEN c.type = 1 THEN m.sender_id END "
            "FROM conversations c "
            "LEFT JOIN messages m ON m.rowid = (SELECT rowid FROM messages "
            "WHERE conversation_id = c.id AND is_deleted = 0 ORDER BY seq_id DESC LIMIT 1) "
            "LEFT JOIN friends f ON c.type = 1 AND f.user_id = m.sender_id "
            "LEFT JOIN group_members gm ON c.type = 1 AND gm.conv_id = c.id "
            "AND gm.user_id = m.sender_id "
            "ORDER BY c.pinned DESC, z_time DESC");
    QSqlQuery query = execSql(db, sql);
    // Index of the first column after those of readConversation. From there: message present,
    // content, content type, recalled, sender name, z_time, sender id. Changing the select list
    // means changing these offsets.
    const int computed = int(kColumns.size()) + 1;
    QList<Conversation> rows;
    while (query.next()) {
        Conversation c = readConversation(query);
        // Without a kept message, the preview text and type read from the conversation row stay in
        // place.
        if (toIntOr(query.value(computed)) == 1) {
            const bool isRecalled = toIntOr(query.value(computed + 3)) == 1;
            c.lastMessageContent =
                isRecalled ? recalledPreview() : toStringOrEmpty(query.value(computed + 1));
            c.lastMessageContentType = isRecalled ? 0 : int(toIntOr(query.value(computed + 2)));
        }
        // Set even when there is no message: the name and the sender id are then null strings, as
        // they are for any conversation whose type is not 1.
        c.lastMessageSenderName = nullableText(query.value(computed + 4));
        c.lastMessageTime = toIntOr(query.value(computed + 5));
        c.lastMessageSenderId = nullableText(query.value(computed + 6));
        rows.append(std::move(c));
    }
    return rows;
}

// Starts from messages, so a message whose conversation row is missing still gives a preview, only
// without a sender name. Unlike the list, it fills the sender id for every conversation type, and
// its time is that of the message alone.
std::optional<LastMessagePreview> queryLastMessagePreview(QSqlDatabase& db,
                                                          const QString& conversationId,
                                                          const QString& skipMessageId) {
    static const QString sql = QStringLiteral(
                                   "SELECT m.content, m.content_type, m.is_recalled, m.created_at, "
                                   "m.sender_id, CASE WHEN c.type = 1 THEN ") +
                               kGroupSenderName +
                               QStringLiteral(
                                   " END FROM messages m "
                                   "LEFT JOIN conversations c ON c.id = m.conversation_id "
                                   "LEFT JOIN friends f ON f.user_id = m.sender_id "
                                   "LEFT JOIN group_members gm ON gm.conv_id = m.conversation_id "
                                   "AND gm.user_id = m.sender_id "
                                   "WHERE m.conversation_id = ? AND m.is_deleted = 0 AND m.id <> ? "
                                   "ORDER BY m.seq_id DESC LIMIT 1");
    // A NULL id would make the comparison drop every row.
    const QString skip = skipMessageId.isNull() ? QStringLiteral("") : skipMessageId;
    QSqlQuery query = execSql(db, sql, {conversationId, skip});
    if (!query.next()) return std::nullopt;
    LastMessagePreview p;
    // A recalled message still counts as the newest one; its content is replaced by the recall
    // text and its type by 0, as in the list.
    const bool isRecalled = toIntOr(query.value(2)) == 1;
    p.content = isRecalled ? recalledPreview() : toStringOrEmpty(query.value(0));
    p.contentType = isRecalled ? 0 : int(toIntOr(query.value(1)));
    p.createdAt = toIntOr(query.value(3));
    p.senderId = toStringOrEmpty(query.value(4));
    p.senderName = nullableText(query.value(5));
    return p;
}

}  // namespace zelvora::store
