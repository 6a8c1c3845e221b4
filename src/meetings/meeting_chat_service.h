#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace zelvora {
class ApiClient;
}

namespace zelvora::meetings {

class MeetingSocket;

// One message of the in-room chat.
struct MeetingChatMessage {
    QString senderId;
    QString senderName = QStringLiteral("未知用户");
    QString content;
    qint64 timestamp = 0;  // ms since the epoch; 0 when unknown

    bool operator==(const MeetingChatMessage&) const = default;
};

// A message from a history row or a frame's top-level keys; nothing when
// "meetingId", "senderId", "senderName" or "content" is there but not a text,
// or "timestamp" is there but not a number (null counts as absent).
[[nodiscard]] std::optional<MeetingChatMessage> readMeetingChatMessage(const QJsonObject& o);

// The in-room chat of the meeting being attended: its messages (the history
// the server kept, then what the room relays, oldest first), whether its
// panel is open and how many messages arrived while it was closed.
class MeetingChatService : public QObject {
    Q_OBJECT
public:
    using ApiSource = std::function<ApiClient&()>;
    // Frames go out through and arrive from `socket`; the history comes from
    // the REST client `api` gives at each start.
    MeetingChatService(MeetingSocket& socket, ApiSource api);
    // The process-wide one, on the signed-in session's socket and REST client.
    static MeetingChatService& instance();

    // Binds the service to a meeting: the same id keeps everything; another
    // one starts from scratch, listens to the room at once and loads the
    // history. Messages the room relays while the history loads are kept and
    // follow the history, unless the history already has them.
    QCoro::Task<void> start(QString meetingId);
    // Sends the trimmed text as "meeting_chat"; an empty text sends nothing.
    void sendMessage(const QString& meetingId, const QString& text);
    // Unbinds: no meeting, no messages, no subscription.
    void reset();

    [[nodiscard]] const QList<MeetingChatMessage>& messages() const { return messages_; }
    [[nodiscard]] const QString& meetingId() const { return meetingId_; }
    [[nodiscard]] bool historyLoading() const { return loading_; }

    bool panelOpen() const { return panelOpen_; }
    int unreadCount() const { return unread_; }
    // The panel is shown: the unread count goes back to 0.
    void markPanelOpen();
    void markPanelClosed();

    // A frame of the room; anything but this meeting's "meeting_chat" is ignored.
    void handleFrame(const QJsonObject& frame);

Q_SIGNALS:
    // `count` messages were added at the end, from index `first`.
    void messagesAppended(int first, int count);
    // The whole list was replaced (history loaded, reset).
    void messagesReset();
    void panelOpenChanged(bool open);
    void unreadCountChanged(int count);

private:
    void append(const QList<MeetingChatMessage>& more);
    void replace(QList<MeetingChatMessage> all);

    MeetingSocket& socket_;
    ApiSource api_;
    QString meetingId_;
    QList<MeetingChatMessage> messages_;
    // Messages of this meeting relayed while its history loads.
    QList<MeetingChatMessage> early_;
    QMetaObject::Connection subscription_;
    quint64 generation_ = 0;
    bool loading_ = false;
    bool panelOpen_ = false;
    int unread_ = 0;
};

}  // namespace zelvora::meetings
