#include "moments/moments_enums.h"

namespace zelvora::moments {
namespace {

struct MomentsVisibilityTexts {
    MomentsVisibility value;
    const char* key;
    const char* label;
};
// Keys are the server's; labels are what the privacy settings show.
const MomentsVisibilityTexts kMomentsTexts[] = {
    {MomentsVisibility::none, "none", "所有人不可见"},
    {MomentsVisibility::threeDays, "3days", "最近三天"},
    {MomentsVisibility::sevenDays, "7days", "最近七天"},
    {MomentsVisibility::thirtyDays, "30days", "最近三十天"},
    {MomentsVisibility::forever, "all", "永久"},
};

}  // namespace

QString momentsVisibilityKey(MomentsVisibility v) {
    return QString::fromLatin1(kMomentsTexts[static_cast<int>(v)].key);
}

QString momentsVisibilityLabel(MomentsVisibility v) {
    return QString::fromUtf8(kMomentsTexts[static_cast<int>(v)].label);
}

MomentsVisibility momentsVisibilityFromKey(const QString& key) {
    for (const auto& t : kMomentsTexts) {
        if (key == QLatin1String(t.key)) return t.value;
    }
    return MomentsVisibility::forever;
}

QString visibilityTypeLabel(VisibilityType v) {
    return v == VisibilityType::private_ ? QStringLiteral("仅自己可见") : QStringLiteral("公开");
}

}  // namespace zelvora::moments
