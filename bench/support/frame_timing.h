#pragma once

// Timing of a UI thread for the benches that scroll real views: every event
// the UI thread delivers is timed (wall and the thread's own CPU time), and a
// scroll is driven one 16 ms frame slot at a time (the slot's events, then
// one wheel notch and the paint it makes due).

#include <time.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScrollBar>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace zelvora::bench {

// CPU time of the calling thread: what it did itself, apart from the time
// the (shared, busy) machine gave to others.
inline qint64 threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline double percentileMs(std::vector<qint64> ns, double p) {
    if (ns.empty()) return 0;
    std::sort(ns.begin(), ns.end());
    return double(ns[std::min(ns.size() - 1, std::size_t(p * double(ns.size() - 1) + 0.5))]) / 1e6;
}

template <typename F>
bool waitFor(F cond, int ms = 120'000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Delivers the UI thread's events for `ms`.
inline void runEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Times every event the UI thread delivers.
class TimedApp : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!timing || QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        const bool outer = depth++ == 0;
        const char* what = receiver->metaObject()->className();
        const int type = int(event->type());
        QElapsedTimer t;
        t.start();
        const qint64 cpu0 = outer ? threadCpuNs() : 0;
        const bool r = QApplication::notify(receiver, event);
        --depth;
        if (outer) {
            const qint64 ns = t.nsecsElapsed();
            const qint64 cpu = threadCpuNs() - cpu0;
            busyNs += ns;
            busyCpuNs += cpu;
            if (ns > longestNs) {
                longestNs = ns;
                longestWhat = QString::fromLatin1(what) + "/" + QString::number(type);
            }
            if (cpu > longestCpuNs) {
                longestCpuNs = cpu;
                longestCpuWhat = QString::fromLatin1(what) + "/" + QString::number(type);
            }
        }
        return r;
    }
    static TimedApp* get() { return static_cast<TimedApp*>(QCoreApplication::instance()); }

    bool timing = false;
    qint64 busyNs = 0;  // outermost events since last read
    qint64 busyCpuNs = 0;
    qint64 longestNs = 0;
    QString longestWhat;
    qint64 longestCpuNs = 0;
    QString longestCpuWhat;
    int depth = 0;
};

struct ScrollRun {
    std::vector<qint64> frames;
    std::vector<qint64> framesCpu;
    std::vector<qint64> paints;
    qint64 longestNs = 0;
    QString longestWhat;
    qint64 longestCpuNs = 0;
    QString longestCpuWhat;
};

// One frame slot after another until `done`: the events of the slot, then
// `notch` and the paint it makes due. Stops when the view no longer moves.
inline ScrollRun scrollPaced(QAbstractScrollArea* area, const std::function<void()>& notch,
                             const std::function<bool()>& done, int frameMs = 16) {
    ScrollRun run;
    TimedApp* app = TimedApp::get();
    app->longestNs = 0;
    app->longestCpuNs = 0;
    app->busyNs = 0;
    app->timing = true;
    int stuck = 0;
    while (!done() && stuck < 600) {
        QElapsedTimer slot;
        slot.start();
        app->busyNs = 0;
        app->busyCpuNs = 0;
        while (slot.elapsed() < frameMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::usleep(300);
        }
        const qint64 eventsNs = app->busyNs;
        const qint64 eventsCpuNs = app->busyCpuNs;
        QElapsedTimer t;
        t.start();
        const qint64 cpu0 = threadCpuNs();
        const int before = area->verticalScrollBar()->value();
        notch();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        run.paints.push_back(t.nsecsElapsed());
        run.frames.push_back(eventsNs + t.nsecsElapsed());
        run.framesCpu.push_back(eventsCpuNs + threadCpuNs() - cpu0);
        stuck = area->verticalScrollBar()->value() == before ? stuck + 1 : 0;
    }
    app->timing = false;
    run.longestNs = app->longestNs;
    run.longestWhat = app->longestWhat;
    run.longestCpuNs = app->longestCpuNs;
    run.longestCpuWhat = app->longestCpuWhat;
    return run;
}

inline void report(const char* name, const ScrollRun& run) {
    std::printf(
        "%-8s frames %4zu  wall: p50 %5.2f  p99 %6.2f  max %6.2f ms (notch+paint p99 %5.2f)"
        "  longest UI-thread event %6.2f ms (%s)\n",
        name, run.frames.size(), percentileMs(run.frames, 0.5), percentileMs(run.frames, 0.99),
        percentileMs(run.frames, 1.0), percentileMs(run.paints, 0.99), double(run.longestNs) / 1e6,
        qPrintable(run.longestWhat));
    std::printf(
        "%-8s             UI-thread CPU: p50 %5.2f  p99 %6.2f  max %6.2f ms"
        "  longest UI-thread event %6.2f ms CPU (%s)\n",
        name, percentileMs(run.framesCpu, 0.5), percentileMs(run.framesCpu, 0.99),
        percentileMs(run.framesCpu, 1.0), double(run.longestCpuNs) / 1e6,
        qPrintable(run.longestCpuWhat));
}

}  // namespace zelvora::bench
