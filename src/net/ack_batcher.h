#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <functional>

class QTimer;

namespace zelvora {

// Collects delivery acknowledgements for 500 ms from the first one queued and
// writes them as one "message_ack" or one "batch_ack".
class AckBatcher : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<void(const QJsonObject& frame)>;
    static constexpr int kWindowMs = 500;

    explicit AckBatcher(Sender sender, QObject* parent = nullptr);

    // Values are kept as they came in the frame (number or text).
    void queue(const QJsonValue& seqId, const QJsonValue& conversationId);
    void flush();
    // Stops the window; the queued acks stay for the next flush.
    void cancelTimer();
    void clear();

    int pendingCount() const { return pending_.size(); }
    bool timerRunning() const;

private:
    Sender sender_;
    QJsonArray pending_;
    QTimer* timer_ = nullptr;
};

}  // namespace zelvora
