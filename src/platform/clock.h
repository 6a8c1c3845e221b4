#pragma once

#include <QtGlobal>
#include <atomic>

namespace zelvora {

// The one seam through which services read "now" and turn their nominal
// delays (30 s send timeout, 5 min sync...) into the delays they schedule.
// Production uses the system clock unchanged; tests install a ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 nowMs() const;
    virtual int delayMs(int nominalMs) const { return nominalMs; }

    // The process-wide clock (the system clock unless a test replaced it).
    static Clock& current();
    // Replaces the process-wide clock; nullptr restores the system clock.
    static void setCurrent(Clock* clock);
};

// Settable time and a divisor for delays, for tests.
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 nowMs = 1'700'000'000'000, int delayDivisor = 1)
        : now_(nowMs), divisor_(delayDivisor) {}
    qint64 nowMs() const override { return now_.load(); }
    int delayMs(int nominalMs) const override {
        return divisor_ <= 1 ? nominalMs : qMax(1, nominalMs / divisor_);
    }
    void setNow(qint64 ms) { now_.store(ms); }
    void advance(qint64 ms) { now_.fetch_add(ms); }
    void setDelayDivisor(int d) { divisor_ = d; }

private:
    std::atomic<qint64> now_;
    int divisor_;
};

}  // namespace zelvora
