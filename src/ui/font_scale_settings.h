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

// A stored scale outside these bounds is taken as the nearest bound.
inline constexpr double kMinStoredFontScale = 0.5;
inline constexpr double kMaxStoredFontScale = 3.0;

// The stored "fontSizeScale", if any. It is kept for the whole device (the
// same file, without the per-process key prefix).
std::optional<double> readFontSizeScale(const Preferences& prefs);
// The scale start-up applies for a stored value: none for a value that is not
// finite or not above 0, else the value kept within the bounds above.
std::optional<double> boundedFontScale(double stored);
// Applies the stored scale (bounded); leaves 1.0 when none or no usable one is stored.
void applyStoredFontScale(FontScaleSettings& settings, const Preferences& prefs);
// Sets the scale when it differs (exactly) and stores it as "fontSizeScale".
void setFontScale(double scale, FontScaleSettings& settings, Preferences& prefs);
void setFontScale(double scale);

}  // namespace zelvora
