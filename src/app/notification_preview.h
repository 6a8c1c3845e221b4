#pragma once

#include <QString>
#include <functional>

namespace zelvora {

// The one-line text that the desktop notification and the in-app banner show
// for a new message: its content type and its content text (0 and "" when the
// message carries none). Never fails; contents that do not decode fall back.
[[nodiscard]] QString notificationPreviewText(int contentType, const QString& content);

// Whether the meeting of a meeting message has ended. The meeting status
// notifier answers it; until one is set, no meeting counts as ended.
using MeetingEndedLookup = std::function<bool(const QString& meetingId)>;
void setMeetingEndedLookup(MeetingEndedLookup lookup);

// Longest plain-text preview, in UTF-16 units, before "..." is added.
inline constexpr int kPreviewMaxUnits = 50;

}  // namespace zelvora
