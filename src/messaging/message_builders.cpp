/*
 * Fills message records with what the chat needs beyond the stored or received fields: sender name
 * and avatar, the user's own side, the quote and a time label. Server messages keep the sender
 * details they carry and only have gaps filled, while stored rows take them afresh from the member
 * cache. Pending rows show a send status instead of a time and are placed by comparison with
 * records already built, so those must be built first.
 */
#include "messaging/message_builders.h"

#include <QDateTime>
#include <QJsonDocument>

#include "messaging/message_record.h"
#include "platform/clock.h"
#include "store/records/wire_reader.h"
#include "store/value_coercion.h"

namespace zelvora::messaging {
namespace {

QString twoDigits(int value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// The conversation map's text under `key`, when it is a non-empty text.
std::optional<QString> nonEmptyText(const QVariantMap* map, const QString& key) {
    if (!map) return std::nullopt;
    const QVariant v = map->value(key);
    if (v.typeId() != QMetaType::QString || v.toString().isEmpty()) return std::nullopt;
    return v.toString();
}

// The quoted message with its sender's name filled in as the chat shows it.
QJsonObject quoteWithSenderName(QJsonObject quote, const SenderContext& context) {
    const QJsonValue given = quote.value(QLatin1String("senderName"));
    const QString senderId = store::scalarText(quote.value(QLatin1String("senderId")));
    // A given name equal to the sender's id counts as missing: "u7" from sender "u7" is looked up
    // again.
    if (given.isString() && !given.toString().isEmpty() && given.toString() != senderId)
        return quote;
    std::optional<QString> name = memberDisplayName(context.member(senderId));
    // The conversation's names describe the other side, so they must not label a quote of the
    // user's own message.
    if (!name && !context.isMe(senderId)) {
        // The peer of a one-to-one chat, as the user knows them.
        for (const char* key : {"peer_remark", "peerRemark", "name"}) {
            // The first non-empty text wins, so a remark under either spelling comes before the
            // plain name.
            name = nonEmptyText(context.conversation, QLatin1String(key));
            if (name) break;
        }
    }
    if (name) quote.insert(QLatin1String("senderName"), *name);
    return quote;
}

}  // namespace

// Null means either no cache or an unknown user. The pointer leads into the cache and must not be
// kept across a change to it.
const ChatMember* SenderContext::member(const QString& userId) const {
    if (!members) return nullptr;
    const auto it = members->constFind(userId);
    return it == members->constEnd() ? nullptr : &it.value();
}

namespace {

// One local calendar day in milliseconds since the epoch. Only days of exactly
// 24 hours are kept (a clock change makes a day shorter or longer): inside
// such a day the hour and minute of a time are plain arithmetic, which spares
// a time-zone conversion per message of a long page.
struct LocalDay {
    qint64 start = 0;
    qint64 end = 0;
    QDate date;
    // The end is exclusive, so midnight belongs to the new day. A fresh LocalDay has start equal
    // to end and contains nothing, which makes it an empty cache.
    [[nodiscard]] bool contains(qint64 ms) const { return ms >= start && ms < end; }
};

constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;

// The day of `ms`, remembered in `cache` when it is a plain one.
QDate localDate(qint64 ms, LocalDay& cache, int* minuteOfDay) {
    if (cache.contains(ms)) {
        // Valid because only 24-hour days are cached: 47,100,000 ms after midnight is minute 785,
        // which is 13:05.
        if (minuteOfDay) *minuteOfDay = int((ms - cache.start) / 60'000);
        return cache.date;
    }
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    const QDate date = at.date();
    // Read from the wall clock, since on a day with a clock change the time elapsed since midnight
    // would give the wrong hour.
    if (minuteOfDay) *minuteOfDay = at.time().hour() * 60 + at.time().minute();
    const qint64 start = QDateTime(date, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    const qint64 end = QDateTime(date.addDays(1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    // For a day of another length the cache keeps its earlier entry, which still holds for its own
    // day.
    if (end - start == kDayMs && start <= ms && ms < end) cache = LocalDay{start, end, date};
    return date;
}

}  // namespace

QString messageTimeLabel(std::optional<qint64> createdAtMs) {
    if (!createdAtMs) return QStringLiteral("刚刚");
    // Today and the message's day have separate caches; with a single one, a page of older
    // messages would replace the entry twice per label. Being per thread, they need no lock.
    thread_local LocalDay today;
    thread_local LocalDay lastDay;
    const QDate now = localDate(Clock::current().nowMs(), today, nullptr);
    int minute = 0;
    const QDate day = localDate(*createdAtMs, lastDay, &minute);
    const QString hm = twoDigits(minute / 60) + QLatin1Char(':') + twoDigits(minute % 60);
    if (day == now) return hm;
    const QString monthDay = QString::number(day.month()) + QStringLiteral("月") +
                             QString::number(day.day()) + QStringLiteral("日 ") + hm;
    if (day.year() == now.year()) return monthDay;
    // Seen in 2024, 09:07 on 5 March 2023 reads "2023年3月5日 09:07"; month and day are not padded,
    // hours and minutes are.
    return QString::number(day.year()) + QStringLiteral("年") + monthDay;
}

store::Message normalizeMessage(const QJsonObject& serverMessage, const SenderContext& context) {
    return normalizeMessage(store::messageFromWire(serverMessage), context);
}

store::Message normalizeMessage(store::Message m, const SenderContext& context) {
    // Only a map is a quote here; its text form comes from the store alone.
    if (m.replyTo.isObject())
        m.replyTo = quoteWithSenderName(m.replyTo.toObject(), context);
    else
        m.replyTo = QJsonValue(QJsonValue::Undefined);
    const ChatMember* member = context.member(m.senderId);
    // An empty name is filled in like a missing one, whereas an avatar is replaced only when
    // unset, so an empty avatar text stays.
    if (!m.senderName || m.senderName->isEmpty()) m.senderName = memberDisplayName(member);
    if (!m.senderAvatar && member) m.senderAvatar = member->avatarUrl;
    if (!m.mentions) m.mentions = QJsonArray();
    m.isMe = context.isMe(m.senderId);
    m.time = messageTimeLabel(m.createdAt);
    return m;
}

QJsonValue decodeReplyTo(const QJsonValue& stored) {
    if (stored.isObject()) return stored;
    if (!stored.isString() || stored.toString().isEmpty()) return QJsonValue::Undefined;
    // Text that does not parse yields a null document, which is no object, so parse errors end up
    // as no quote too.
    const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8());
    if (!doc.isObject()) return QJsonValue::Undefined;
    return doc.object();
}

store::Message messageFromRow(store::Message m, const SenderContext& context) {
    const ChatMember* member = context.member(m.senderId);
    m.clientMessageId.reset();
    m.mentions.reset();
    // Overwrites whatever the row held, unlike normalizeMessage: a sender outside the member cache
    // gets no avatar and role 0.
    m.senderName = memberDisplayName(member);
    m.senderAvatar = member ? member->avatarUrl : std::nullopt;
    m.senderRole = member ? int(member->role) : 0;
    m.replyTo = decodeReplyTo(m.replyTo);
    m.isMe = context.isMe(m.senderId);
    m.time = messageTimeLabel(m.createdAt);
    return m;
}

store::Message messageFromPendingRow(const store::PendingMessage& row,
                                     const QList<store::Message>& builtSoFar, qint64 maxStoredSeq,
                                     const SenderContext& context) {
    const bool failed = row.sendStatus == store::PendingMessage::kFailed;
    store::Message m;
    // The client id serves as both ids, as an outbox row has no server id to offer.
    m.id = row.clientMessageId;
    m.clientMessageId = row.clientMessageId;
    m.conversationId = row.conversationId;
    m.content = row.content;
    m.contentType = row.contentType;
    // An outbox row stored without a sender is taken as the signed-in user's.
    m.senderId = row.senderId.value_or(context.myUserId);
    m.isMe = context.isMe(m.senderId);
    m.seqId = kPlaceholderSeqId;
    m.createdAt = row.sentAt;
    m.time = failed ? QStringLiteral("发送失败") : QStringLiteral("上传中...");
    if (row.replyToJson) m.replyTo = decodeReplyTo(*row.replyToJson);
    m.sendFailed = failed;
    qint64 placedAfter = 0;
    for (const store::Message& built : builtSoFar) {
        // Placeholder numbers are no real positions and would win every maximum. A record without
        // a time counts as time 0, hence as earlier than the row.
        if (built.seqId == kPlaceholderSeqId || built.createdAt.value_or(0) > row.sentAt) continue;
        placedAfter = qMax(placedAfter, built.seqId);
    }
    // With seqId 5 at time 1000, 8 at 2000 and 9 at 3000, a row sent at 2500 is placed after 8. If
    // no record qualifies, it goes after the highest stored number. This is set for rows still
    // waiting as well as failed ones.
    m.failedAtMaxSeqId = placedAfter > 0 ? placedAfter : maxStoredSeq;
    return m;
}

}  // namespace zelvora::messaging
