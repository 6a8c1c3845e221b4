#pragma once

#include <QString>
#include <QtGlobal>

namespace zelvora::chat {

// Send times of search results, on the local calendar; `nowMs` is "now".

// A conversation's history search: "09:05" today, "7月3日 09:05" this year,
// "2023年7月3日 09:05" before.
[[nodiscard]] QString searchTimeLabel(qint64 createdAtMs, qint64 nowMs);

// The search over all messages: "09:05" today, "昨天" within the 24 hours
// before today's midnight, else "7/3"; nothing for a time of 0.
[[nodiscard]] QString searchHitTimeLabel(qint64 createdAtMs, qint64 nowMs);

}  // namespace zelvora::chat
