#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QTimer;

namespace zelvora {

// Debounces read-point reports per conversation and never lowers a pending
// value; the callback writes the "update_read_point" frame.
class ReadPointReporter : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(const QString& conversationId, qint64 seq)>;
    static constexpr int kDebounceMs = 800;

    explicit ReadPointReporter(Callback callback, QObject* parent = nullptr);
    ~ReadPointReporter() override;

    // Whether a frame written now would go anywhere. While it says no, values
    // due to be sent stay pending for the next flush instead of being lost.
    void setCanSend(std::function<bool()> canSend) { canSend_ = std::move(canSend); }

    void report(const QString& conversationId, qint64 seq);
    // Sends every pending value now, in the order first reported.
    void flush();
    // Stops the timers; the pending values stay for the next flush.
    void cancelTimers();
    // Forgets everything (new login).
    void clear();

    qint64 pending(const QString& conversationId) const {
        return pending_.value(conversationId, 0);
    }
    bool hasTimer(const QString& conversationId) const { return timers_.contains(conversationId); }

private:
    void fire(const QString& conversationId);

    Callback callback_;
    std::function<bool()> canSend_;
    QHash<QString, QTimer*> timers_;
    QHash<QString, qint64> pending_;
    QStringList order_;
};

}  // namespace zelvora
