#pragma once

#include <QObject>
#include <optional>

namespace zelvora {

class Preferences;

// Process-wide UI font scale (1.0 at start). The root view rescales every
// text when it changes.
class FontScaleSettings : public QObject {
    Q_OBJECT
public:
    static FontScaleSettings& instance();
    FontScaleSettings() = default;

    double value() const { return value_; }
    void setValue(double v);

Q_SIGNALS:
    void valueChanged(double value);

private:
    double value_ = 1.0;
};

// The stored "fontSizeScale", if any.
std::optional<double> readFontSizeScale(const Preferences& prefs);
// Applies the stored scale; leaves 1.0 when none is stored.
void applyStoredFontScale(FontScaleSettings& settings, const Preferences& prefs);
// Sets the scale when it changed and stores it as "fontSizeScale".
void setFontScale(double scale, FontScaleSettings& settings, Preferences& prefs);
void setFontScale(double scale);

}  // namespace zelvora
