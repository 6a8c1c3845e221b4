/*
 * Sends the user's emoji reactions over the meeting socket and keeps a short, bounded list of
 * those the room relays. Frames arrive through the subscription made by start(), pass the type and
 * meeting filters of handleFrame() and the field checks of readEmojiReaction(), and only then
 * enter the list and are announced. send() adds nothing locally, so the list grows only through
 * handled frames and shrinks through removeReaction(), reset() and the size cap.
 */
#include "meetings/meeting_emoji_service.h"

#include <QLocale>
#include <cmath>

#include "meetings/meetings_install.h"
#include "platform/log.h"

namespace zelvora::meetings {
namespace {

bool emojiValueAbsent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// A value's text form in a reaction id: "null" when absent, integers
// without a fraction.
QString emojiIdPart(const QJsonValue& v) {
    if (emojiValueAbsent(v)) return QStringLiteral("null");
    if (v.isString()) return v.toString();
    const double d = v.toDouble();
    // The 9e15 bound stays below 2^53 (about 9.007e15), up to which a double holds integers
    // exactly, and keeps the cast to qint64 in range. 1700000000000.0 gives "1700000000000", while
    // 1.5 falls through and gives "1.5".
    if (std::abs(d) < 9e15 && d == std::trunc(d)) return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

std::optional<EmojiReaction> readEmojiReaction(const QJsonObject& frame) {
    for (const char* key : {"meetingId", "senderId", "senderName"}) {
        const QJsonValue v = frame.value(QLatin1String(key));
        if (!emojiValueAbsent(v) && !v.isString()) return std::nullopt;
    }
    const QJsonValue ts = frame.value(QLatin1String("timestamp"));
    if (!emojiValueAbsent(ts) && !ts.isDouble()) return std::nullopt;
    const QJsonValue emoji = frame.value(QLatin1String("emoji"));
    if (!emojiValueAbsent(emoji) && !emoji.isString()) return std::nullopt;
    // Sender "u1" at 1700 gives "u1_1700". Two reactions with the same sender and timestamp share
    // an id, so removeReaction() takes both.
    EmojiReaction r{
        emojiIdPart(frame.value(QLatin1String("senderId"))) + QLatin1Char('_') + emojiIdPart(ts),
        emoji.toString()};
    if (r.emoji.isEmpty()) return std::nullopt;
    return r;
}

MeetingEmojiService::MeetingEmojiService(MeetingSocket& socket) : socket_(socket) {}

MeetingEmojiService& MeetingEmojiService::instance() {
    static auto* service = new MeetingEmojiService(MeetingSocket::instance());
    return *service;
}

void MeetingEmojiService::send(const QString& meetingId, const QString& emoji) const {
    if (meetingId.isEmpty() || emoji.isEmpty()) {
        logLine(QStringLiteral("[MeetingEmojiService]"), QStringLiteral("参数无效: meetingId=") +
                                                             meetingId +
                                                             QStringLiteral(", emoji=") + emoji);
        return;
    }
    socket_.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("emoji_reaction")},
                             {QStringLiteral("meetingId"), meetingId},
                             {QStringLiteral("emoji"), emoji}});
}

void MeetingEmojiService::start(const QString& meetingId) {
    // Dropping the old connection first keeps a repeated start() from handling each frame twice.
    disconnect(subscription_);
    meetingId_ = meetingId;
    subscription_ = connect(&socket_, &MeetingSocket::inRoomFrame, this,
                            [this](const QJsonObject& frame) { handleFrame(frame); });
}

void MeetingEmojiService::reset() {
    disconnect(subscription_);
    subscription_ = {};
    meetingId_.clear();
    if (reactions_.isEmpty()) return;
    reactions_.clear();
    Q_EMIT reactionsChanged();
}

void MeetingEmojiService::removeReaction(const QString& id) {
    if (reactions_.removeIf([&](const EmojiReaction& r) { return r.id == id; }) > 0)
        Q_EMIT reactionsChanged();
}

void MeetingEmojiService::handleFrame(const QJsonObject& frame) {
    if (frame.value(QLatin1String("type")).toString() != QLatin1String("emoji_reaction")) return;
    // A late reaction from the last meeting stays there.
    if (isForOtherMeeting(frame, meetingId_)) return;
    const std::optional<EmojiReaction> r = readEmojiReaction(frame);
    if (!r) return;
    // Room is made before the append, so the list never passes kMaxReactions: with ten held, the
    // oldest goes and the new one becomes the last.
    if (reactions_.size() >= kMaxReactions) reactions_.removeFirst();
    reactions_.append(*r);
    Q_EMIT reactionsChanged();
    Q_EMIT reactionEvents(*r);
}

}  // namespace zelvora::meetings
