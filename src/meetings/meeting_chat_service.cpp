#include "meetings/meeting_chat_service.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <cmath>
#include <limits>
#include <utility>

#include "meetings/meeting_join.h"
#include "meetings/meeting_service.h"
#include "meetings/meetings_install.h"
#include "platform/log.h"

namespace zelvora::meetings {
namespace {

bool chatValueAbsent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// A JSON number as whole milliseconds, cut towards zero and kept in range.
qint64 chatTimestampOf(double ms) {
    if (!std::isfinite(ms)) return 0;
    const double cut = std::trunc(ms);
    constexpr double top = 9.2e18;
    if (cut >= top) return std::numeric_limits<qint64>::max();
    if (cut <= -top) return std::numeric_limits<qint64>::min();
    return qint64(cut);
}

// What tells a relayed message apart from the history's copy of it.
QString chatMessageKey(const MeetingChatMessage& m) {
    return m.senderId + QChar(0x1F) + QString::number(m.timestamp) + QChar(0x1F) + m.content;
}

void logChatHistoryFailure(const QString& why) {
    logLine(QStringLiteral("[MeetingChatService]"), QStringLiteral("加载聊天历史失败: ") + why);
}

}  // namespace

std::optional<MeetingChatMessage> readMeetingChatMessage(const QJsonObject& o) {
    MeetingChatMessage m;
    for (const char* key : {"meetingId", "senderId", "senderName", "content"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!chatValueAbsent(v) && !v.isString()) return std::nullopt;
    }
    const QJsonValue ts = o.value(QLatin1String("timestamp"));
    if (!chatValueAbsent(ts) && !ts.isDouble()) return std::nullopt;
    const QJsonValue name = o.value(QLatin1String("senderName"));
    m.senderId = o.value(QLatin1String("senderId")).toString();
    if (name.isString()) m.senderName = name.toString();
    m.content = o.value(QLatin1String("content")).toString();
    if (ts.isDouble()) m.timestamp = chatTimestampOf(ts.toDouble());
    return m;
}

MeetingChatService::MeetingChatService(MeetingSocket& socket, ApiSource api)
    : socket_(socket), api_(std::move(api)) {}

MeetingChatService& MeetingChatService::instance() {
    static auto* service = new MeetingChatService(
        MeetingSocket::instance(), []() -> ApiClient& { return meetingJoinEnvironment().api(); });
    return *service;
}

QCoro::Task<void> MeetingChatService::start(QString meetingId) {
    if (meetingId == meetingId_ && !meetingId_.isEmpty()) co_return;
    reset();
    meetingId_ = meetingId;
    const quint64 generation = ++generation_;
    // Listening starts before the history is asked for, so nothing said in
    // the room during the load is missed.
    subscription_ = connect(&socket_, &MeetingSocket::inRoomFrame, this,
                            [this](const QJsonObject& frame) { handleFrame(frame); });
    loading_ = true;
    QPointer<MeetingChatService> self(this);
    const QJsonObject answer = co_await MeetingService(api_()).getChatHistory(meetingId);
    if (!self || generation != generation_) co_return;
    loading_ = false;

    QList<MeetingChatMessage> history;
    const QJsonValue data = answer.value(QLatin1String("data"));
    if (answer.value(QLatin1String("success")).toBool() && !chatValueAbsent(data)) {
        if (!data.isArray()) {
            logChatHistoryFailure(QStringLiteral("data is not a list"));
        } else {
            const QJsonArray rows = data.toArray();
            int skipped = 0;
            for (const QJsonValue& row : rows) {
                const std::optional<MeetingChatMessage> m =
                    row.isObject() ? readMeetingChatMessage(row.toObject()) : std::nullopt;
                if (m)
                    history.append(*m);
                else
                    ++skipped;
            }
            // One malformed row costs that row, not the whole history.
            if (skipped > 0)
                logChatHistoryFailure(
                    QStringLiteral("%1 of %2 rows malformed").arg(skipped).arg(rows.size()));
        }
    }
    QList<MeetingChatMessage> early = std::exchange(early_, {});
    if (history.isEmpty()) {
        append(early);
        co_return;
    }
    QSet<QString> known;
    for (const MeetingChatMessage& m : history) known.insert(chatMessageKey(m));
    for (const MeetingChatMessage& m : early)
        if (!known.contains(chatMessageKey(m))) history.append(m);
    replace(std::move(history));
}

void MeetingChatService::sendMessage(const QString& meetingId, const QString& text) {
    const QString content = text.trimmed();
    if (content.isEmpty()) return;
    socket_.send(QJsonObject{{QStringLiteral("type"), QStringLiteral("meeting_chat")},
                             {QStringLiteral("meetingId"), meetingId},
                             {QStringLiteral("content"), content}});
}

void MeetingChatService::reset() {
    disconnect(subscription_);
    subscription_ = {};
    ++generation_;
    loading_ = false;
    meetingId_.clear();
    early_.clear();
    if (!messages_.isEmpty()) replace({});
    if (unread_ != 0) {
        unread_ = 0;
        Q_EMIT unreadCountChanged(0);
    }
}

void MeetingChatService::handleFrame(const QJsonObject& frame) {
    if (meetingId_.isEmpty() || frame.value(QLatin1String("type")).toString() != "meeting_chat")
        return;
    const QJsonValue id = frame.value(QLatin1String("meetingId"));
    if (!id.isString() || id.toString() != meetingId_) return;
    const std::optional<MeetingChatMessage> m = readMeetingChatMessage(frame);
    if (!m) return;
    if (loading_) {
        early_.append(*m);
        return;
    }
    append({*m});
}

void MeetingChatService::append(const QList<MeetingChatMessage>& more) {
    if (more.isEmpty()) return;
    const int first = int(messages_.size());
    messages_.append(more);
    Q_EMIT messagesAppended(first, int(more.size()));
    if (!panelOpen_) {
        unread_ += int(more.size());
        Q_EMIT unreadCountChanged(unread_);
    }
}

void MeetingChatService::replace(QList<MeetingChatMessage> all) {
    messages_ = std::move(all);
    Q_EMIT messagesReset();
}

void MeetingChatService::markPanelOpen() {
    if (unread_ != 0) {
        unread_ = 0;
        Q_EMIT unreadCountChanged(0);
    }
    if (!panelOpen_) {
        panelOpen_ = true;
        Q_EMIT panelOpenChanged(true);
    }
}

void MeetingChatService::markPanelClosed() {
    if (!panelOpen_) return;
    panelOpen_ = false;
    Q_EMIT panelOpenChanged(false);
}

}  // namespace zelvora::meetings
