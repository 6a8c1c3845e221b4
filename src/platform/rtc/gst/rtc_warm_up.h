#pragma once

// Readies the room engine ahead of the first call, so that its first room
// entry costs what later ones do: GStreamer, the plugins the pipelines use
// and the connection certificate are loaded on a worker thread, then the
// engine itself is created on this thread. Nothing is opened: no camera,
// microphone or room server.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>

class QThread;

namespace zelvora::rtc {

class RtcWarmUp : public QObject {
    Q_OBJECT
public:
    explicit RtcWarmUp(QObject* parent = nullptr);
    ~RtcWarmUp() override;

    static RtcWarmUp& instance();

    // Queues the warm-up behind the events already waiting (the first frame
    // of what the caller shows goes first); nothing when it ran or runs.
    void start();
    // Drops a queued warm-up and waits for a running one to finish its step:
    // nothing of it runs afterwards. A later start() resumes it.
    void stop();

    [[nodiscard]] bool isRunning() const { return queued_ || thread_ != nullptr; }
    [[nodiscard]] bool isDone() const { return done_; }

    // The worker's part (tests): called with a flag that asks it to stop early.
    void setWorkForTesting(std::function<void(const std::atomic<bool>&)> work);

Q_SIGNALS:
    void started();
    void finished();

private:
    void run();
    void workerDone();

    std::function<void(const std::atomic<bool>&)> work_;
    QThread* thread_ = nullptr;
    std::atomic<bool> cancel_{false};
    bool queued_ = false;
    bool done_ = false;
    quint64 generation_ = 0;
};

}  // namespace zelvora::rtc
