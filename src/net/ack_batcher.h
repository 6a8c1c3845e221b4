#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

namespace zelvora {

// Collects delivery acknowledgements for 500 ms from the first one queued and
// writes them as one "message_ack" or one "batch_ack".
class AckBatcher : public QObject {
    Q_OBJECT
public:
    // Receives the frame as JSON text: a burst leaves thousands of acks, and
    // writing them straight to text keeps the UI thread free.
    using Sender = std::function<void(const QString& frameText)>;
    static constexpr int kWindowMs = 500;
    // Most acks in one frame: a burst acknowledged in one window would make
    // a frame of megabytes, which a server refuses (and with it every ack in
    // it). 2,000 acks stay near 150 KB even with long conversation ids.
    static constexpr int kMaxPerFrame = 2000;

    using ObjectSender = std::function<void(const QJsonObject& frame)>;
    explicit AckBatcher(Sender sender, QObject* parent = nullptr);

    // Acks queued while `wanted` says so are kept as objects and sent through
    // `sender` as one object frame (binary framing has no use for the text).
    void setObjectMode(std::function<bool()> wanted, ObjectSender sender);

    // Values are kept as they came in the frame (number or text).
    void queue(const QJsonValue& seqId, const QJsonValue& conversationId);
    void flush();
    // Stops the window; the queued acks stay for the next flush.
    void cancelTimer();
    void clear();

    int pendingCount() const { return count_; }
    bool timerRunning() const;

private:
    Sender sender_;
    // The acks are kept as text from the start: a value taken from a frame
    // would keep that whole frame's data alive until the flush.
    int count_ = 0;
    QString first_;  // the first ack's fields, for a lone "message_ack"
    QString list_;   // every ack as an object, comma-separated
    // The window's acks as objects, when it opened in object mode.
    bool objects_ = false;
    QJsonArray objectList_;
    std::function<bool()> objectsWanted_;
    ObjectSender objectSender_;
    QTimer* timer_ = nullptr;
};

}  // namespace zelvora
