#pragma once

#include <QString>

namespace zelvora {
class Preferences;
}

namespace zelvora::meetings {

// The camera's beauty filter as the user last set it, kept in the
// preferences. Style 0 is smooth ("光滑"); any other value counts as natural
// ("自然"). The three levels run from 0 to 9.
struct BeautySettings {
    static constexpr int kMinLevel = 0;
    static constexpr int kMaxLevel = 9;
    static inline const QString kStyleKey = QStringLiteral("beauty_style");
    static inline const QString kLevelKey = QStringLiteral("beauty_level");
    static inline const QString kWhitenessKey = QStringLiteral("beauty_whiteness");
    static inline const QString kRuddyKey = QStringLiteral("beauty_ruddy");

    int style = 1;
    int level = 6;
    int whiteness = 3;
    int ruddy = 2;

    bool operator==(const BeautySettings&) const = default;
    [[nodiscard]] bool isSmooth() const { return style == 0; }

    // The four values of "恢复默认": natural, 6, 3, 2.
    [[nodiscard]] static BeautySettings defaults() { return {}; }
    // A missing or unreadable key reads as its default; a level outside 0-9
    // (an edited or foreign file) is brought back into the range, so that
    // neither the filter nor the sliders get a value they cannot show. The
    // style is kept as stored.
    [[nodiscard]] static BeautySettings read(const Preferences& prefs);
    // Stores the four values; the file is written by the preferences on their
    // own (nothing here waits for it).
    void write(Preferences& prefs) const;
};

}  // namespace zelvora::meetings
