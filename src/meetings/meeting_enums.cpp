/*
 * Converts network quality levels to and from their number, which is the level's position in the
 * enumeration.
 */
#include "meetings/meeting_enums.h"

#include <QMetaEnum>

namespace zelvora::meetings {

int qualityNumber(NetworkQualityLevel level) {
    return static_cast<int>(level);
}

NetworkQualityLevel networkQualityFromNumber(int number) {
    // Counting up from 0 relies on enumerators without gaps; -1 or 7 matches none.
    const int count = QMetaEnum::fromType<NetworkQualityLevel>().keyCount();
    for (int i = 0; i < count; ++i) {
        const auto level = static_cast<NetworkQualityLevel>(i);
        if (qualityNumber(level) == number) return level;
    }
    return NetworkQualityLevel::unknown;
}

}  // namespace zelvora::meetings
