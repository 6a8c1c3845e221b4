/*
 * Turns the app's enums into text and back: plain names, names qualified by their type, server
 * keys and labels for the user. Names come from tables indexed by the enumerator's numeric value,
 * so the order of each table must follow its enum. Overloads of enumName pick the table by
 * argument type, and enumText puts the type's name in front of that result. Call durations and the
 * text for how a call ended are formatted here too.
 */
#include "ui/enums.h"

#include <array>
#include <iterator>

namespace zelvora {
namespace {

// The value is used as an index into `names`. A value past the end gives an empty string, and so
// does a negative one, which turns into a huge number in the unsigned cast.
template <typename E, std::size_t N>
QString nameOf(E v, const std::array<const char*, N>& names) {
    const auto i = static_cast<std::size_t>(v);
    return i < N ? QString::fromLatin1(names[i]) : QString();
}

// Position is meaning in these tables: value 2 of AppToastType reads "warning". A new enumerator
// needs its text at the same position and a larger size.
constexpr std::array<const char*, 4> kToast{"info", "success", "warning", "error"};
constexpr std::array<const char*, 3> kLayout{"mobile", "tablet", "desktop"};
// The size of this table is also the range networkQualityFromNumber searches, so a level without
// an entry here can't be found by number.
constexpr std::array<const char*, 7> kQuality{"unknown", "excellent", "good", "poor",
                                              "bad",     "vBad",      "down"};
constexpr std::array<const char*, 5> kMoments{"none", "threeDays", "sevenDays", "thirtyDays",
                                              "forever"};
constexpr std::array<const char*, 4> kLinkMic{"none", "requesting", "invited", "linked"};
// If the size grows without a new text, the extra slot holds a null pointer and its name comes out
// empty; more texts than the size don't compile.
constexpr std::array<const char*, 11> kEnd{
    "none",         "remoteTimeout", "remoteRejected", "remoteCancelled",
    "remoteHangup", "remoteBusy",    "targetOffline",  "localCancel",
    "localReject",  "localHangup",   "acceptRejected"};
constexpr std::array<const char*, 2> kProtocol{"json", "protobuf"};
constexpr std::array<const char*, 3> kStatus{"disconnected", "connecting", "connected"};
constexpr std::array<const char*, 7> kCall{"idle",       "outgoing", "incoming", "accepting",
                                           "connecting", "active",   "ended"};
constexpr std::array<const char*, 4> kMeeting{"idle", "joining", "active", "ended"};
constexpr std::array<const char*, 4> kMute{"muteAll", "unmuteAll", "muteUser", "unmuteUser"};
// The enumerator is spelled private_ because private is a C++ keyword; the text leaves the
// underscore out.
constexpr std::array<const char*, 2> kVisibility{"private", "public"};

// "AppToastType" and "info" give "AppToastType.info". A value without a name leaves the type and
// the dot alone.
QString text(const char* enumName, const QString& value) {
    return QString::fromLatin1(enumName) + QLatin1Char('.') + value;
}

}  // namespace

QString enumName(AppToastType v) {
    return nameOf(v, kToast);
}
QString enumName(LayoutMode v) {
    return nameOf(v, kLayout);
}
QString enumName(NetworkQualityLevel v) {
    return nameOf(v, kQuality);
}
QString enumName(MomentsVisibility v) {
    return nameOf(v, kMoments);
}
QString enumName(MyLinkMicStatus v) {
    return nameOf(v, kLinkMic);
}
QString enumName(CallEndReason v) {
    return nameOf(v, kEnd);
}
QString enumName(WsProtocol v) {
    return nameOf(v, kProtocol);
}
QString enumName(WsStatus v) {
    return nameOf(v, kStatus);
}
QString enumName(CallState v) {
    return nameOf(v, kCall);
}
QString enumName(MeetingStatus v) {
    return nameOf(v, kMeeting);
}
QString enumName(MuteAction v) {
    return nameOf(v, kMute);
}
QString enumName(VisibilityType v) {
    return nameOf(v, kVisibility);
}

QString enumText(AppToastType v) {
    return text("AppToastType", enumName(v));
}
QString enumText(LayoutMode v) {
    return text("LayoutMode", enumName(v));
}
QString enumText(NetworkQualityLevel v) {
    return text("NetworkQualityLevel", enumName(v));
}
QString enumText(MomentsVisibility v) {
    return text("MomentsVisibility", enumName(v));
}
QString enumText(MyLinkMicStatus v) {
    return text("MyLinkMicStatus", enumName(v));
}
QString enumText(CallEndReason v) {
    return text("CallEndReason", enumName(v));
}
QString enumText(WsProtocol v) {
    return text("WsProtocol", enumName(v));
}
QString enumText(WsStatus v) {
    return text("WsStatus", enumName(v));
}
QString enumText(CallState v) {
    return text("CallState", enumName(v));
}
QString enumText(MeetingStatus v) {
    return text("MeetingStatus", enumName(v));
}
QString enumText(MuteAction v) {
    return text("MuteAction", enumName(v));
}
QString enumText(VisibilityType v) {
    return text("VisibilityType", enumName(v));
}

int qualityNumber(NetworkQualityLevel level) {
    return static_cast<int>(level);
}

// Compares numbers instead of casting the input, so a number outside the table never becomes an
// enum value: 3 gives the level numbered 3, while -1 and 7 both give unknown.
NetworkQualityLevel networkQualityFromNumber(int number) {
    for (int i = 0; i < static_cast<int>(kQuality.size()); ++i) {
        const auto level = static_cast<NetworkQualityLevel>(i);
        if (qualityNumber(level) == number) return level;
    }
    return NetworkQualityLevel::unknown;
}

namespace {
// One row per visibility. momentsVisibilityFromKey searches the rows by key and returns `value`,
// while the key and label getters index them by the enumerator's number.
struct MomentsVisibilityTexts {
    MomentsVisibility value;
    const char* key;
    const char* label;
};
// Keys are the server's; labels are what the privacy settings show.
const MomentsVisibilityTexts kMomentsTexts[] = {
    {MomentsVisibility::none, "NONE", "不可见"},
    {MomentsVisibility::threeDays, "THREE_DAYS", "最近三天"},
    {MomentsVisibility::sevenDays, "SEVEN_DAYS", "最近七天"},
    {MomentsVisibility::thirtyDays, "THIRTY_DAYS", "最近一个月"},
    {MomentsVisibility::forever, "FOREVER", "全部"},
};
}  // namespace

// There is no range check here, so the rows must stay in enum order and `v` must be one of the
// listed values.
QString momentsVisibilityKey(MomentsVisibility v) {
    return QString::fromLatin1(kMomentsTexts[static_cast<int>(v)].key);
}

// Labels hold Chinese text in UTF-8, which fromLatin1 would garble; the keys are plain ASCII.
QString momentsVisibilityLabel(MomentsVisibility v) {
    return QString::fromUtf8(kMomentsTexts[static_cast<int>(v)].label);
}

// The match is exact and case-sensitive. An unknown or empty key gives forever, so "THREE_DAYS" is
// recognised but "three_days" is not.
MomentsVisibility momentsVisibilityFromKey(const QString& key) {
    for (const auto& t : kMomentsTexts) {
        if (key == QLatin1String(t.key)) return t.value;
    }
    return MomentsVisibility::forever;
}

// Any value other than private_ gets the public label.
QString visibilityTypeLabel(VisibilityType v) {
    return v == VisibilityType::private_ ? QStringLiteral("仅自己可见") : QStringLiteral("公开");
}

// Minutes and seconds, each padded to at least two digits, with no hours part: 75 gives "01:15"
// and 3725 gives "62:05". Negative input counts as 0.
QString formatCallDuration(int seconds) {
    if (seconds < 0) seconds = 0;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Gives the line that describes how a call ended, or an empty string when there is none, as after
// the user's own cancel or reject.
QString callEndText(CallEndReason reason, int connectedSeconds) {
    // Without a default label, compilers can warn when a new reason isn't handled; the return
    // after the switch covers values outside the enum.
    switch (reason) {
        case CallEndReason::none:
        case CallEndReason::localCancel:
        case CallEndReason::localReject:
            return {};
        case CallEndReason::remoteTimeout:
            return QStringLiteral("对方超时未接听");
        case CallEndReason::remoteRejected:
            return QStringLiteral("对方已拒绝");
        case CallEndReason::remoteCancelled:
            return QStringLiteral("对方已取消");
        case CallEndReason::remoteHangup:
            // A call that lasted 65 seconds reads "通话结束 01:05"; below one second there is no
            // duration worth showing, so only the hangup is reported.
            return connectedSeconds >= 1
                       ? QStringLiteral("通话结束 ") + formatCallDuration(connectedSeconds)
                       : QStringLiteral("对方已挂断");
        case CallEndReason::remoteBusy:
            return QStringLiteral("对方忙线中");
        case CallEndReason::targetOffline:
            return QStringLiteral("对方不在线");
        case CallEndReason::localHangup:
            // Same duration text as for a remote hangup, but a call the user ended before one full
            // second gives no text.
            return connectedSeconds >= 1
                       ? QStringLiteral("通话结束 ") + formatCallDuration(connectedSeconds)
                       : QString();
        case CallEndReason::acceptRejected:
            return QStringLiteral("已在其他设备接听");
    }
    return {};
}

}  // namespace zelvora
