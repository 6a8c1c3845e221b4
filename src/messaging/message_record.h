#pragma once

#include <QtGlobal>

#include "store/records/message.h"

namespace zelvora::messaging {

// The sequence number of a message the server has not confirmed (2^53 - 1):
// it sorts after every confirmed message.
inline constexpr qint64 kPlaceholderSeqId = 9007199254740991LL;

[[nodiscard]] inline bool isPending(const store::Message& record) {
    return record.seqId == kPlaceholderSeqId;
}

[[nodiscard]] inline bool isFailed(const store::Message& record) {
    return record.sendFailed.value_or(false);
}

}  // namespace zelvora::messaging
