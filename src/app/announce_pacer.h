#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QTimer;

namespace zelvora {

class DatabaseService;
namespace sync {
class SyncService;
}

// A "new_message" frame the announcers announce, as IncomingMessage::fromFrame
// and isAnnounceable tell, read without the message's texts: a burst sends
// thousands of frames through this filter, and the pacer announces few.
struct AnnounceableMessage {
    QString conversationId;
    QJsonObject data;
};
[[nodiscard]] std::optional<AnnounceableMessage> announceableMessage(const QJsonObject& frame,
                                                                     const sync::SyncService& sync);

// Paces the announcements of new messages (the banner, the desktop
// notification) to at most one per conversation and second: a burst of
// thousands of messages shows its newest message once a second instead of
// looking up, building and replacing an announcement for every one.
//
// The first message of a conversation without an announcement in the last
// second is announced at once; that conversation's second begins once the
// announcement is on screen (its store lookup done). The messages that come
// during the second are held, the newest kept; one that comes while its
// conversation is muted is not kept (one store lookup for the messages of a
// tenth of a second tells). When the second is over, the kept message is
// announced and the next second begins; with none kept the conversation is
// quiet again. The announcer checks again whatever may have changed in
// between (the open conversation, the mute).
class AnnouncePacer : public QObject {
    Q_OBJECT
public:
    static constexpr int kWindowMs = 1000;
    // Held messages are checked for their conversation's mute this often.
    static constexpr int kCheckMs = 100;

    // Announces a message; done once it is shown (or found not to be shown).
    using Announce =
        std::function<QCoro::Task<void>(const QString& conversationId, const QJsonObject& data)>;
    // The session's store, or nullptr when none is attached.
    using Store = std::function<DatabaseService*()>;

    AnnouncePacer(Store store, Announce announce, QObject* parent = nullptr);
    ~AnnouncePacer() override;

    // A message the caller would announce now.
    void offer(const QString& conversationId, const QJsonObject& data);
    // Forgets every held message and every second in progress (the session
    // changed).
    void clear();
    // Whether a second is in progress for the conversation.
    bool isPacing(const QString& conversationId) const { return windows_.contains(conversationId); }
    // Conversations with messages not yet checked for their mute.
    int uncheckedCount() const { return int(arriving_.size()); }

private:
    struct Window {
        QTimer* timer = nullptr;
        std::optional<QJsonObject> held;
        quint64 heldCheck = 0;
    };
    // Announces `data` and starts the conversation's second once it is shown.
    void announce(const QString& conversationId, const QJsonObject& data);
    void closeWindow(const QString& conversationId);
    QCoro::Task<void> checkArrivals();

    Store store_;
    Announce announce_;
    QHash<QString, Window> windows_;
    // The newest message of each conversation whose second is in progress
    // that came since the last mute check.
    QHash<QString, QJsonObject> arriving_;
    QTimer* checkTimer_;
    quint64 checks_ = 0;
    // Bumped by clear(): checks still running for the earlier session drop
    // what they read.
    quint64 generation_ = 0;
};

}  // namespace zelvora
