/*
 * Keeps the highest sequence number per conversation and works out which numbers a newly seen one
 * skips.
 */
#include "sync/gap_detector.h"

#include "platform/log.h"

namespace zelvora::sync {

SeqGap GapDetector::detect(const QString& conversationId, qint64 seq) {
    const qint64 last = last_.value(conversationId, 0);
    if (last > 0 && seq - last > kMaxJump) {
        logLine(QStringLiteral("[GapDetect]"),
                QStringLiteral("seqId %1 in %2 is far above the known %3; ignored")
                    .arg(seq)
                    .arg(clipForLog(conversationId, 80))
                    .arg(last));
        return {};
    }
    // Known 5 and seq 9 give the gap 6 to 8; storing 9 keeps it from being reported twice.
    if (last > 0 && last + 1 < seq) {
        last_.insert(conversationId, seq);
        return {true, last + 1, seq - 1};
    }
    if (last < seq) last_.insert(conversationId, seq);
    return {};
}

bool GapDetector::raise(const QString& conversationId, qint64 seq) {
    const qint64 last = last_.value(conversationId, 0);
    // Unlike in detect, the jump limit holds here even when nothing is known yet and last is 0.
    if (seq <= last || seq - last > kMaxJump) return false;
    last_.insert(conversationId, seq);
    return true;
}

}  // namespace zelvora::sync
