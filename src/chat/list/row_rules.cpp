/*
 * Holds the rules for what a message row shows, as functions that keep no state and work from
 * their arguments alone. The separator and divider rules compare a record with its older
 * neighbour, where null means there is none. Other functions decide on pinning, count readers, and
 * turn records into the JSON and media lists that the rendering side takes. Times pass through
 * createdAtMs() first, so the date rules deal in milliseconds.
 */
#include "chat/list/row_rules.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>

#include "messaging/chat_conversation.h"
#include "messaging/message_record.h"

namespace zelvora::chat {

std::optional<qint64> createdAtMs(const store::Message& m) {
    // A stored 0 counts as no time at all, like a missing value.
    if (!m.createdAt || *m.createdAt == 0) return std::nullopt;
    const qint64 v = *m.createdAt;
    // Values up to and including the ceiling are taken as seconds, larger ones as milliseconds
    // already.
    return v <= kSecondsCeiling ? v * 1000 : v;
}

namespace {

QDate localDate(qint64 ms) {
    // Days are split at local midnight, not at UTC midnight.
    return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
}

}  // namespace

std::optional<QString> dateSeparatorLabel(const store::Message& m, const store::Message* older,
                                          qint64 nowMs) {
    const auto at = createdAtMs(m);
    if (!at) return std::nullopt;
    const QDate day = localDate(*at);
    if (older) {
        const auto olderAt = createdAtMs(*older);
        // An older neighbour without a time gives nothing to compare, so no label is drawn; with
        // no neighbour at all the record does get one.
        if (!olderAt || localDate(*olderAt) == day) return std::nullopt;
    }
    const QDate today = localDate(nowMs);
    if (day == today) return QStringLiteral("今天");
    // Tested before the year, so on 1 January 2025 the day before reads "昨天" and not
    // "2024年12月31日". On 2 March 2025, 3 February reads "2月3日".
    if (day == localDate(nowMs - 24LL * 3600 * 1000)) return QStringLiteral("昨天");
    if (day.year() == today.year())
        return QStringLiteral("%1月%2日").arg(day.month()).arg(day.day());
    return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
}

bool showsNewMessagesDivider(const store::Message& m, const store::Message* older,
                             std::optional<qint64> dividerSeq) {
    if (!dividerSeq) return false;
    if (m.seqId <= *dividerSeq) return false;
    // Marks the step across the limit. With dividerSeq 10, record 11 after 10 gets the divider and
    // 12 after 11 does not; a record above 10 with no older neighbour gets it too.
    return !older || older->seqId <= *dividerSeq;
}

int groupReadCount(const store::Message& m, bool isGroup, const QHash<QString, qint64>& readMap,
                   const std::optional<QString>& myUserId) {
    if (!isGroup || !m.isMe || messaging::isPending(m)) return 0;
    int n = 0;
    // A read position equal to the message's number counts as read. For seqId 5 and positions me
    // 9, A 5, B 4 the result is 1. Without myUserId nobody is left out of the count.
    for (auto it = readMap.cbegin(); it != readMap.cend(); ++it)
        if ((!myUserId || it.key() != *myUserId) && it.value() >= m.seqId) ++n;
    return n;
}

bool canPinMessages(int conversationType, bool isAdmin) {
    switch (conversationType) {
        case 1:
            return isAdmin;
        case 2:
            return false;
        default:
            return true;
    }
}

bool mayPin(const store::Message& m, int conversationType, bool isAdmin) {
    // A pending message is refused whatever the conversation type or role.
    return !messaging::isPending(m) && canPinMessages(conversationType, isAdmin);
}

QSet<QString> pinnedIdSet(const QVariantList& pinnedMessages) {
    QSet<QString> ids;
    for (const QVariant& item : pinnedMessages) {
        const QString id = messaging::variantText(item.toMap().value(QStringLiteral("messageId")));
        // Entries without an id are skipped, among them items that are not maps, since those
        // convert to an empty map.
        if (!id.isEmpty()) ids.insert(id);
    }
    return ids;
}

// Optional fields are left out when unset, so a reader can tell "absent" from an empty or zero
// value. The 64-bit numbers go in as double, which holds whole numbers exactly up to 2^53.
QJsonObject bubbleRecord(const store::Message& m) {
    QJsonObject o{{QStringLiteral("id"), m.id},
                  {QStringLiteral("conversationId"), m.conversationId},
                  {QStringLiteral("senderId"), m.senderId},
                  {QStringLiteral("text"), m.content},
                  {QStringLiteral("contentType"), m.contentType},
                  {QStringLiteral("seqId"), double(m.seqId)},
                  {QStringLiteral("isRecalled"), m.isRecalled},
                  {QStringLiteral("senderRole"), m.senderRole},
                  {QStringLiteral("isMe"), m.isMe}};
    if (m.clientMessageId) o.insert(QStringLiteral("clientMessageId"), *m.clientMessageId);
    if (m.senderName) o.insert(QStringLiteral("senderName"), *m.senderName);
    if (m.senderAvatar) o.insert(QStringLiteral("senderAvatar"), *m.senderAvatar);
    if (m.createdAt) o.insert(QStringLiteral("createdAt"), double(*m.createdAt));
    if (!m.replyTo.isUndefined() && !m.replyTo.isNull())
        o.insert(QStringLiteral("replyTo"), m.replyTo);
    if (m.mentions) o.insert(QStringLiteral("mentions"), *m.mentions);
    if (m.time) o.insert(QStringLiteral("time"), *m.time);
    if (m.sendFailed) o.insert(QStringLiteral("sendFailed"), *m.sendFailed);
    if (m.failedAtMaxSeqId)
        o.insert(QStringLiteral("failedAtMaxSeqId"), double(*m.failedAtMaxSeqId));
    if (m.uploadProgress) o.insert(QStringLiteral("uploadProgress"), *m.uploadProgress);
    return o;
}

QString rowKey(const store::Message& m) {
    // The client id comes first so that a row keeps its key when the record's id changes but its
    // client id stays.
    if (m.clientMessageId && !m.clientMessageId->isEmpty()) return *m.clientMessageId;
    return m.id;
}

}  // namespace zelvora::chat

namespace zelvora::chat {

render::MediaList mediaItemsOf(const QList<store::Message>& newestFirst) {
    render::MediaList items;
    // Walks the list backwards, so the items come out oldest first.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        const store::Message& m = *it;
        if ((m.contentType != 1 && m.contentType != 3) || m.isRecalled) continue;
        // Content that is not a JSON object yields an empty object here, hence an empty url, and
        // the record is skipped below.
        const QJsonObject content = QJsonDocument::fromJson(m.content.toUtf8()).object();
        const QString url = content.value(QStringLiteral("url")).toString();
        if (url.isEmpty()) continue;
        render::MediaItem item;
        item.url = url;
        item.isVideo = m.contentType == 3;
        // A record with an empty id is named by its client id, or by an empty string if it has
        // neither.
        item.messageId = !m.id.isEmpty() ? m.id : m.clientMessageId.value_or(QString());
        if (const QJsonValue t = content.value(QStringLiteral("thumbnail")); t.isString())
            item.thumbnail = t.toString();
        items.append(item);
    }
    return items;
}

}  // namespace zelvora::chat
