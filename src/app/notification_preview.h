#pragma once

#include <QString>

namespace zelvora {

// The one-line text that the desktop notification and the in-app banner show
// for a new message: its content type and its content text (0 and "" when the
// message carries none). Never fails; contents that do not decode fall back.
// Meeting messages ask the meeting status notifier whether they ended.
[[nodiscard]] QString notificationPreviewText(int contentType, const QString& content);

// Longest plain-text preview, in UTF-16 units, before "..." is added.
inline constexpr int kPreviewMaxUnits = 50;

}  // namespace zelvora
