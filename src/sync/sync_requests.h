#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <optional>

class QTimer;

namespace zelvora::sync {

// Every "sync" request of a session: the repair of a gap in live messages and
// the catch-up after authentication. A conversation has at most one request
// out, so that its answer cannot be mistaken for another's; at most
// kMaxInFlight conversations are asked at once, so that a long absence in
// many conversations does not flood the socket and the store. A request asks
// for (afterSeqId, upToSeqId]; its answers are followed page by page while
// they bring messages below the target, whatever the server's page size.
class SyncRequests : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxInFlight = 4;
    // A request the server never answers (refused with an "error") gives its
    // place up after this long; the next authentication asks again.
    static constexpr int kAnswerTimeoutMs = 120'000;
    // The target of a request whose end is not known: every page is followed
    // until the server has nothing more.
    static constexpr qint64 kOpenEnd = std::numeric_limits<qint64>::max();

    using Sender = std::function<void(const QJsonObject& frame)>;
    // Whether requests may go out now (an authenticated socket).
    using Gate = std::function<bool()>;

    SyncRequests(Sender send, Gate canSend, QObject* parent = nullptr);
    ~SyncRequests() override;

    // Asks for the messages of (afterSeqId, upToSeqId]. `urgent` (a gap in
    // live messages) goes before the waiting catch-up.
    void want(const QString& conversationId, qint64 afterSeqId, qint64 upToSeqId, bool urgent);
    // A "sync_response" of the conversation: the highest sequence number among
    // its messages, and whether it had any.
    void onAnswer(const QString& conversationId, qint64 newest, bool empty);
    // The socket that carried the requests in flight is gone: they wait to be
    // asked again.
    void requeueInFlight();
    // While paused nothing goes out (the post-authentication work runs first).
    void setPaused(bool paused);
    void pump();

    [[nodiscard]] int inFlightCount() const { return inFlight_; }
    [[nodiscard]] bool isIdle() const { return inFlight_ == 0 && ready_.isEmpty(); }

Q_SIGNALS:
    // Nothing more is asked for the conversation: everything up to `reached`
    // is known stored by the server's answers (kOpenEnd: the server had
    // nothing more). Not emitted for a request given up unanswered.
    void settled(const QString& conversationId, qint64 reached);

private:
    struct Range {
        qint64 after = 0;
        qint64 upTo = 0;
    };
    struct State {
        std::optional<Range> inFlight;
        // The first "after" of the pages now being followed: everything from
        // it up to the in-flight target will be covered.
        qint64 chainFrom = 0;
        std::optional<Range> waiting;
        QTimer* timer = nullptr;
    };

    void send(const QString& conversationId, State& state, Range range, bool continuing);
    void enqueue(const QString& conversationId, bool front);
    void finishChain(const QString& conversationId, State& state, qint64 reached);
    void onTimeout(const QString& conversationId);
    void stopTimer(State& state);

    Sender send_;
    Gate canSend_;
    bool paused_ = false;
    int inFlight_ = 0;
    QHash<QString, State> states_;
    QStringList ready_;
};

}  // namespace zelvora::sync
