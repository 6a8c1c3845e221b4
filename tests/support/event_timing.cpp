/*
 * Times the outermost events on the application's thread, leaving out filtered receivers, and
 * hands each finished measurement to the observer. Events sent from within another event count
 * towards the outer one.
 */
#include "support/event_timing.h"

#include <time.h>

#include <QElapsedTimer>
#include <QThread>

namespace zelvora::test {
namespace {

EventObserver& observer() {
    static EventObserver o;
    return o;
}

ReceiverFilter& untimed() {
    static ReceiverFilter f;
    return f;
}

qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // 2 s and 5 ns give 2'000'000'005.
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void setEventObserver(EventObserver o) {
    observer() = std::move(o);
}

void setUntimedReceivers(ReceiverFilter f) {
    untimed() = std::move(f);
}

bool TimedApplication::notify(QObject* receiver, QEvent* event) {
    if (!observer() || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // Decided before the event runs: it may delete its receiver.
    const bool outer = depth_++ == 0 && !(untimed() && untimed()(receiver));
    TimedEvent timed;
    if (outer) {
        timed.receiverClass = receiver->metaObject()->className();
        timed.type = int(event->type());
    }
    QElapsedTimer wall;
    wall.start();
    const qint64 cpu0 = outer ? threadCpuNs() : 0;
    bool handled = false;
    try {
        handled = QApplication::notify(receiver, event);
    } catch (...) {
        // Without this a thrown event would leave the depth above zero, and no later event would
        // count as outermost.
        --depth_;
        throw;
    }
    --depth_;
    // Asked again because the event itself may have cleared the observer, and calling an empty
    // std::function throws.
    if (outer && observer()) {
        timed.cpuNs = threadCpuNs() - cpu0;
        timed.wallNs = wall.nsecsElapsed();
        observer()(timed);
    }
    return handled;
}

}  // namespace zelvora::test
