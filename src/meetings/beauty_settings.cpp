/*
 * Moves the filter settings between the struct and the preferences, one key per value; numbers are
 * limited on reading, while write stores the members just as they are.
 */
#include "meetings/beauty_settings.h"

#include <algorithm>
#include <climits>

#include "platform/preferences.h"

namespace zelvora::meetings {
namespace {

// Limits the stored 64-bit number before narrowing it, since a plain cast could wrap round. A
// stored 5000000000 becomes INT_MAX, which beautyLevelInRange then turns into 9 for a level.
int beautyPreference(const Preferences& prefs, const QString& key, int fallback) {
    const std::optional<qint64> stored = prefs.getInt(key);
    return stored ? int(std::clamp<qint64>(*stored, INT_MIN, INT_MAX)) : fallback;
}

int beautyLevelInRange(int level) {
    return std::clamp(level, BeautySettings::kMinLevel, BeautySettings::kMaxLevel);
}

}  // namespace

BeautySettings BeautySettings::read(const Preferences& prefs) {
    const BeautySettings d = defaults();
    BeautySettings s;
    s.style = beautyPreference(prefs, kStyleKey, d.style);
    s.level = beautyLevelInRange(beautyPreference(prefs, kLevelKey, d.level));
    s.whiteness = beautyLevelInRange(beautyPreference(prefs, kWhitenessKey, d.whiteness));
    s.ruddy = beautyLevelInRange(beautyPreference(prefs, kRuddyKey, d.ruddy));
    return s;
}

void BeautySettings::write(Preferences& prefs) const {
    prefs.setValue(kStyleKey, style);
    prefs.setValue(kLevelKey, level);
    prefs.setValue(kWhitenessKey, whiteness);
    prefs.setValue(kRuddyKey, ruddy);
}

}  // namespace zelvora::meetings
