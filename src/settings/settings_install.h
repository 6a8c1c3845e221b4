#pragma once

namespace zelvora::settings {

struct SettingsPages;

// The settings rows (notifications, privacy, font size, devices, node,
// feedback) with their pages over the process-wide services and the
// signed-in session; the settings list starts with these.
[[nodiscard]] SettingsPages settingsRowPages();

}  // namespace zelvora::settings
