/*
 * Computes the number a record sorts by and compares two records with it; both sides of one
 * comparison share the same maximum.
 */
#include "messaging/message_order.h"

#include "messaging/message_record.h"

namespace zelvora::messaging {

qint64 effectiveSeqId(const store::Message& r, qint64 maxConfirmedSeqId) {
    // A failed send that stored 120 gets 121: above message 120, and level with a confirmed 121,
    // where creation time decides.
    if (r.seqId >= kPlaceholderSeqId && isFailed(r))
        return r.failedAtMaxSeqId.value_or(maxConfirmedSeqId) + 1;
    return r.seqId;
}

int compareMessages(const store::Message& a, const store::Message& b, qint64 maxConfirmedSeqId) {
    const qint64 ea = effectiveSeqId(a, maxConfirmedSeqId);
    const qint64 eb = effectiveSeqId(b, maxConfirmedSeqId);
    if (ea != eb) return eb > ea ? 1 : -1;
    const qint64 ca = a.createdAt.value_or(0);
    const qint64 cb = b.createdAt.value_or(0);
    if (ca != cb) return cb > ca ? 1 : -1;
    return 0;
}

bool placedByListMaximum(const store::Message& r) {
    return r.seqId >= kPlaceholderSeqId && isFailed(r) && !r.failedAtMaxSeqId;
}

}  // namespace zelvora::messaging
