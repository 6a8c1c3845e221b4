/*
 * Serves the current time through a replaceable process-wide clock; the pointer is atomic, so it
 * can be swapped while other threads read it, but an installed clock is not owned.
 */
#include "platform/clock.h"

#include <QDateTime>

namespace zelvora {
namespace {
Clock& systemClock() {
    static Clock clock;
    return clock;
}
std::atomic<Clock*> g_clockCurrent{nullptr};
}  // namespace

qint64 Clock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch();
}

Clock& Clock::current() {
    Clock* c = g_clockCurrent.load();
    return c ? *c : systemClock();
}

void Clock::setCurrent(Clock* clock) {
    g_clockCurrent.store(clock);
}

}  // namespace zelvora
