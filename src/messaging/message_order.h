#pragma once

#include <QtGlobal>

#include "store/records/message.h"

namespace zelvora::messaging {

// The number a record is ordered by: its sequence number, except that a
// failed send stands just above the message that was newest when it failed
// (`maxConfirmedSeqId` stands in when the record does not say which).
[[nodiscard]] qint64 effectiveSeqId(const store::Message& record, qint64 maxConfirmedSeqId);

// Negative when `a` comes first (is newer), positive when `b` does, 0 for a
// pair without a defined order: the larger effective number first, then the
// later creation time.
[[nodiscard]] int compareMessages(const store::Message& a, const store::Message& b,
                                  qint64 maxConfirmedSeqId);

// Whether the record's place depends on the list's highest confirmed number.
[[nodiscard]] bool placedByListMaximum(const store::Message& record);

}  // namespace zelvora::messaging
