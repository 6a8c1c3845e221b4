/*
 * Gathers the newest read position of a conversation and hands it to the callback after a quiet
 * period. report stores the value and restarts that conversation's timer, fire sends it when the
 * timer ends, and flush sends what is pending at once. pending_ holds the values and order_ the
 * sequence of first reports, so the two change together.
 */
#include "net/read_point_reporter.h"

#include <QTimer>

#include "platform/clock.h"

namespace zelvora {

ReadPointReporter::ReadPointReporter(Callback callback, QObject* parent)
    : QObject(parent), callback_(std::move(callback)) {}

ReadPointReporter::~ReadPointReporter() {
    cancelTimers();
}

void ReadPointReporter::report(const QString& conversationId, qint64 seq) {
    // With 12 pending, a report of 10 is ignored and 15 takes its place; without a pending value,
    // 0 and below are ignored.
    if (seq <= pending_.value(conversationId, 0)) return;
    if (!pending_.contains(conversationId)) order_.append(conversationId);
    pending_.insert(conversationId, seq);
    QTimer* timer = timers_.value(conversationId);
    if (!timer) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, conversationId] { fire(conversationId); });
        timers_.insert(conversationId, timer);
    }
    timer->start(Clock::current().delayMs(kDebounceMs));
}

void ReadPointReporter::fire(const QString& conversationId) {
    // Deleted later because this runs inside the timer's own timeout signal.
    if (QTimer* timer = timers_.take(conversationId)) timer->deleteLater();
    if (canSend_ && !canSend_()) return;  // kept for the flush after the next authentication
    const qint64 value = pending_.take(conversationId);
    order_.removeAll(conversationId);
    if (value > 0 && callback_) callback_(conversationId, value);
}

void ReadPointReporter::flush() {
    if (canSend_ && !canSend_()) {
        cancelTimers();
        return;
    }
    // Copied and cleared before the callbacks run, so a report made from one of them does not
    // alter the list being walked.
    const QStringList order = order_;
    const QHash<QString, qint64> pending = pending_;
    pending_.clear();
    order_.clear();
    if (callback_) {
        for (const QString& id : order) callback_(id, pending.value(id));
    }
    cancelTimers();
}

void ReadPointReporter::cancelTimers() {
    for (QTimer* timer : std::as_const(timers_)) {
        timer->stop();
        timer->deleteLater();
    }
    timers_.clear();
}

void ReadPointReporter::clear() {
    cancelTimers();
    pending_.clear();
    order_.clear();
}

}  // namespace zelvora
