/*
 * Turns wanted message ranges into paged requests. want() merges a range into the conversation's
 * state and queues its id, pump() takes ids from the queue while a place is free and the gate is
 * open, and onAnswer() either asks for the next page or ends the chain and frees the place.
 * states_, ready_ and inFlight_ must change together: a path that clears an in-flight range also
 * gives its place back.
 */
#include "sync/sync_requests.h"

#include <QTimer>

#include "platform/clock.h"
#include "platform/log.h"

namespace zelvora::sync {
namespace {
const QString kSyncRequestsTag = QStringLiteral("[GapDetect]");
}

SyncRequests::SyncRequests(Sender send, Gate canSend, QObject* parent)
    : QObject(parent), send_(std::move(send)), canSend_(std::move(canSend)) {}

SyncRequests::~SyncRequests() = default;

void SyncRequests::want(const QString& conversationId, qint64 afterSeqId, qint64 upToSeqId,
                        bool urgent) {
    if (conversationId.isEmpty() || upToSeqId <= afterSeqId) return;
    State& state = states_[conversationId];
    // The pages being followed cover it, or will once their target is raised.
    if (state.inFlight && state.chainFrom <= afterSeqId) {
        state.inFlight->upTo = qMax(state.inFlight->upTo, upToSeqId);
        return;
    }
    // One waiting range holds everything wanted so far: (10, 20] followed by (5, 15] is sent as
    // (5, 20].
    if (state.waiting) {
        state.waiting->after = qMin(state.waiting->after, afterSeqId);
        state.waiting->upTo = qMax(state.waiting->upTo, upToSeqId);
    } else {
        state.waiting = Range{afterSeqId, upToSeqId};
    }
    // With a request already out the range just waits; the end of that request, by answer or
    // timeout, queues it.
    if (!state.inFlight) enqueue(conversationId, urgent);
    pump();
}

// An id stands in the queue at most once. A front call moves a waiting id forward, a plain one
// leaves it where it is.
void SyncRequests::enqueue(const QString& conversationId, bool front) {
    const qsizetype at = ready_.indexOf(conversationId);
    if (at >= 0) {
        if (!front || at == 0) return;
        ready_.removeAt(at);
    }
    if (front)
        ready_.prepend(conversationId);
    else
        ready_.append(conversationId);
}

void SyncRequests::setPaused(bool paused) {
    paused_ = paused;
    if (!paused_) pump();
}

void SyncRequests::pump() {
    while (!paused_ && inFlight_ < kMaxInFlight && !ready_.isEmpty() && canSend_ && canSend_()) {
        const QString id = ready_.takeFirst();
        State& state = states_[id];
        if (state.inFlight || !state.waiting) continue;
        const Range range = *state.waiting;
        state.waiting.reset();
        // Set once per chain and left alone by later pages, so that want() can tell what the chain
        // covers: with a start of 100, a want of (120, 180] joins it and one of (50, 90] waits.
        state.chainFrom = range.after;
        ++inFlight_;
        send(id, state, range, false);
    }
}

void SyncRequests::send(const QString& conversationId, State& state, Range range, bool continuing) {
    state.inFlight = range;
    if (!state.timer) {
        state.timer = new QTimer(this);
        state.timer->setSingleShot(true);
        connect(state.timer, &QTimer::timeout, this,
                [this, conversationId] { onTimeout(conversationId); });
    }
    // Restarted for each page, so the limit measures one answer and not the whole chain.
    state.timer->start(Clock::current().delayMs(kAnswerTimeoutMs));
    if (continuing)
        debugLine(
            kSyncRequestsTag,
            QStringLiteral("sync %1: next page after %2").arg(conversationId).arg(range.after));
    // The frame carries no upper end; onAnswer() compares the answer with the target kept in the
    // state.
    send_(QJsonObject{{QStringLiteral("type"), QStringLiteral("sync")},
                      {QStringLiteral("conversationId"), conversationId},
                      {QStringLiteral("afterSeqId"), range.after}});
}

void SyncRequests::stopTimer(State& state) {
    if (state.timer) state.timer->stop();
}

void SyncRequests::onAnswer(const QString& conversationId, qint64 newest, bool empty) {
    const auto it = states_.find(conversationId);
    if (it == states_.end() || !it->inFlight) return;  // a late or stray answer
    State& state = it.value();
    const Range r = *state.inFlight;
    stopTimer(state);
    // More pages: the answer brought messages, moved on, and stopped short.
    if (!empty && newest > r.after && newest < r.upTo) {
        // For (100, 300], a newest of 200 asks next for (200, 300], while 350 would end the chain
        // with 350 reached.
        if (canSend_ && canSend_()) {
            send(conversationId, state, Range{newest, r.upTo}, true);
            return;
        }
        // The socket went while the answer was handled: asked again later.
        state.inFlight.reset();
        --inFlight_;
        if (state.waiting) {
            state.waiting->after = qMin(state.waiting->after, newest);
            state.waiting->upTo = qMax(state.waiting->upTo, r.upTo);
        } else {
            state.waiting = Range{newest, r.upTo};
        }
        enqueue(conversationId, true);
        return;
    }
    // Nothing after the number asked for means the server holds nothing more;
    // an answer that did not move on ends the pages too.
    const qint64 reached = empty ? kOpenEnd : qMax(newest, r.upTo);
    state.inFlight.reset();
    --inFlight_;
    finishChain(conversationId, state, reached);
    if (!state.waiting) {
        if (state.timer) state.timer->deleteLater();
        // The erase invalidates `state`, and it comes before the signal, so a slot that calls
        // want() starts a fresh entry.
        states_.erase(it);
        Q_EMIT settled(conversationId, reached);
    }
    pump();
}

// A range that began below the finished chain stays whole and goes to the front: after a chain
// from 100, a waiting (40, 60] is queued unchanged.
void SyncRequests::finishChain(const QString& conversationId, State& state, qint64 reached) {
    if (!state.waiting) return;
    Range& w = *state.waiting;
    // What the finished pages covered is not asked for again.
    if (w.after >= state.chainFrom) w.after = qMax(w.after, reached);
    if (w.after >= w.upTo) {
        state.waiting.reset();
        return;
    }
    enqueue(conversationId, true);
}

void SyncRequests::requeueInFlight() {
    for (auto it = states_.begin(); it != states_.end(); ++it) {
        State& state = it.value();
        if (!state.inFlight) continue;
        stopTimer(state);
        // Only the page not yet answered is asked again: a chain over (100, 300] that had reached
        // 200 waits as (200, 300].
        const Range r = *state.inFlight;
        state.inFlight.reset();
        if (state.waiting) {
            state.waiting->after = qMin(state.waiting->after, r.after);
            state.waiting->upTo = qMax(state.waiting->upTo, r.upTo);
        } else {
            state.waiting = r;
        }
        enqueue(it.key(), true);
    }
    inFlight_ = 0;
}

void SyncRequests::onTimeout(const QString& conversationId) {
    const auto it = states_.find(conversationId);
    if (it == states_.end() || !it->inFlight) return;
    logLine(kSyncRequestsTag, QStringLiteral("sync of %1 after %2 was not answered; given up")
                      .arg(clipForLog(conversationId, 80))
                      .arg(it->inFlight->after));
    it->inFlight.reset();
    --inFlight_;
    if (it->waiting) {
        enqueue(it.key(), false);
    } else {
        // This runs inside the timer's own signal, so its deletion has to wait for the event loop.
        it->timer->deleteLater();
        states_.erase(it);
    }
    pump();
}

}  // namespace zelvora::sync
