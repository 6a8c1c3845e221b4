/*
 * Holds the UI font scale in one object that signals its changes, and carries it to and from the
 * preferences file. Start-up reads the stored number, bounds it and hands it to the settings;
 * setFontScale updates the settings first and then writes the file.
 */
#include "ui/font_scale_settings.h"

#include <cmath>

#include "platform/preferences.h"

namespace zelvora {

namespace {
const QString kFontSizeScaleKey = QStringLiteral("fontSizeScale");

// The scale is the device's, not the instance's: it lives in the same file
// without the per-process key prefix, so a restarted client finds it.
Preferences deviceWidePreferences(const Preferences& prefs) {
    return Preferences(prefs.filePath(), QString());
}
}  // namespace

FontScaleSettings& FontScaleSettings::instance() {
    static FontScaleSettings settings;
    return settings;
}

void FontScaleSettings::setValue(double v) {
    // The negated test refuses NaN as well as 0 and negative values.
    if (!(v > 0) || v == value_) return;
    // Assigned before the signal, so a slot that reads value() sees the new scale.
    value_ = v;
    Q_EMIT valueChanged(v);
}

std::optional<double> readFontSizeScale(const Preferences& prefs) {
    return deviceWidePreferences(prefs).getDouble(kFontSizeScaleKey);
}

std::optional<double> boundedFontScale(double stored) {
    // Infinity is refused here, since clamp would turn it into 3.0. Of the finite values, 0.2
    // becomes 0.5 and 5 becomes 3.0.
    if (!std::isfinite(stored) || !(stored > 0)) return std::nullopt;
    return std::clamp(stored, kMinStoredFontScale, kMaxStoredFontScale);
}

void applyStoredFontScale(FontScaleSettings& settings, const Preferences& prefs) {
    const auto stored = readFontSizeScale(prefs);
    if (!stored) return;
    if (const auto bounded = boundedFontScale(*stored)) settings.setValue(*bounded);
}

void setFontScale(double scale, FontScaleSettings& settings, Preferences& prefs) {
    if (!(scale > 0) || scale == settings.value()) return;
    settings.setValue(scale);
    Preferences device = deviceWidePreferences(prefs);
    device.setValue(kFontSizeScaleKey, scale);
    device.sync();
}

void setFontScale(double scale) {
    setFontScale(scale, FontScaleSettings::instance(), Preferences::instance());
}

}  // namespace zelvora
