#pragma once

#include <QString>

#include "net/ws_types.h"  // WsStatus, WsProtocol live with the socket layer

namespace zelvora {

// The program's own closed sets. Positions (declaration order) matter where
// callers branch on them; every value has a text form "Enum.value".

enum class AppToastType { info, success, warning, error };
enum class LayoutMode { mobile, tablet, desktop };
enum class NetworkQualityLevel { unknown, excellent, good, poor, bad, vBad, down };
enum class MomentsVisibility { none, threeDays, sevenDays, thirtyDays, forever };
enum class MyLinkMicStatus { none, requesting, invited, linked };
enum class CallEndReason {
    none,
    remoteTimeout,
    remoteRejected,
    remoteCancelled,
    remoteHangup,
    remoteBusy,
    targetOffline,
    localCancel,
    localReject,
    localHangup,
    acceptRejected
};
enum class CallState { idle, outgoing, incoming, accepting, connecting, active, ended };
enum class MeetingStatus { idle, joining, active, ended };
enum class MuteAction { muteAll, unmuteAll, muteUser, unmuteUser };
enum class VisibilityType { private_, public_ };

// Value names ("active") and text forms ("CallState.active").
QString enumName(AppToastType v);
QString enumName(LayoutMode v);
QString enumName(NetworkQualityLevel v);
QString enumName(MomentsVisibility v);
QString enumName(MyLinkMicStatus v);
QString enumName(CallEndReason v);
QString enumName(WsProtocol v);
QString enumName(WsStatus v);
QString enumName(CallState v);
QString enumName(MeetingStatus v);
QString enumName(MuteAction v);
QString enumName(VisibilityType v);

QString enumText(AppToastType v);
QString enumText(LayoutMode v);
QString enumText(NetworkQualityLevel v);
QString enumText(MomentsVisibility v);
QString enumText(MyLinkMicStatus v);
QString enumText(CallEndReason v);
QString enumText(WsProtocol v);
QString enumText(WsStatus v);
QString enumText(CallState v);
QString enumText(MeetingStatus v);
QString enumText(MuteAction v);
QString enumText(VisibilityType v);

// 0-based declaration position.
template <typename E>
constexpr int enumPosition(E v) {
    return static_cast<int>(v);
}

// The quality number the real-time service reports for each level (0..6);
// an unknown number converts to `unknown`.
int qualityNumber(NetworkQualityLevel level);
NetworkQualityLevel networkQualityFromNumber(int number);

// Key text exchanged with the server and the label shown in settings; an
// unknown key converts to `forever`.
QString momentsVisibilityKey(MomentsVisibility v);
QString momentsVisibilityLabel(MomentsVisibility v);
MomentsVisibility momentsVisibilityFromKey(const QString& key);

// "仅自己可见" / "公开".
QString visibilityTypeLabel(VisibilityType v);

// "mm:ss", minutes not wrapped at 60.
QString formatCallDuration(int seconds);
// The text shown when a call ends; empty when the reason has none.
QString callEndText(CallEndReason reason, int connectedSeconds);

}  // namespace zelvora
