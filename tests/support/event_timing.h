#pragma once

// The UI thread's events, timed: while an observer is set, the test
// programs' application hands it the CPU time the UI thread spent in each
// outermost event (its own time, apart from what a busy machine gave to
// other programs), with the receiver's class and the event's type.

#include <QApplication>
#include <functional>

namespace zelvora::test {

struct TimedEvent {
    qint64 cpuNs = 0;
    qint64 wallNs = 0;
    const char* receiverClass = "";
    int type = 0;
};

using EventObserver = std::function<void(const TimedEvent&)>;

// nullptr stops the timing.
void setEventObserver(EventObserver observer);

// Outermost events whose receiver this accepts are not handed to the
// observer (a server running in the test's process is not the client's
// thread's work). nullptr: every event is.
using ReceiverFilter = std::function<bool(const QObject*)>;
void setUntimedReceivers(ReceiverFilter filter);

class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;

private:
    int depth_ = 0;
};

}  // namespace zelvora::test
