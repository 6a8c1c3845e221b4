#include "sync/gap_detector.h"

namespace zelvora::sync {

SeqGap GapDetector::detect(const QString& conversationId, qint64 seq) {
    const qint64 last = last_.value(conversationId, 0);
    if (last > 0 && last + 1 < seq) {
        last_.insert(conversationId, seq);
        return {true, last + 1, seq - 1};
    }
    if (last < seq) last_.insert(conversationId, seq);
    return {};
}

}  // namespace zelvora::sync
