#include "ui/font_scale_settings.h"

#include "platform/preferences.h"

namespace zelvora {

namespace {
const QString kFontSizeScaleKey = QStringLiteral("fontSizeScale");
}

FontScaleSettings& FontScaleSettings::instance() {
    static FontScaleSettings settings;
    return settings;
}

void FontScaleSettings::setValue(double v) {
    if (!(v > 0) || qFuzzyCompare(v, value_)) return;
    value_ = v;
    Q_EMIT valueChanged(v);
}

std::optional<double> readFontSizeScale(const Preferences& prefs) {
    return prefs.getDouble(kFontSizeScaleKey);
}

void applyStoredFontScale(FontScaleSettings& settings, const Preferences& prefs) {
    if (const auto stored = readFontSizeScale(prefs)) settings.setValue(*stored);
}

void setFontScale(double scale, FontScaleSettings& settings, Preferences& prefs) {
    if (!(scale > 0) || qFuzzyCompare(scale, settings.value())) return;
    settings.setValue(scale);
    prefs.setValue(kFontSizeScaleKey, scale);
}

void setFontScale(double scale) {
    setFontScale(scale, FontScaleSettings::instance(), Preferences::instance());
}

}  // namespace zelvora
