#pragma once

#include <QObject>

// The meta-object of zelvora::meetings is declared here only (a namespace has
// one): every enumeration of meetings/ that needs names lives here.
namespace zelvora::meetings {
Q_NAMESPACE

// Network quality as the real-time service reports it; the meeting room's
// quality indicator branches on the position.
enum class NetworkQualityLevel { unknown, excellent, good, poor, bad, vBad, down };
Q_ENUM_NS(NetworkQualityLevel)

// The user's own link-mic status; the link-mic control branches on the position.
enum class MyLinkMicStatus { none, requesting, invited, linked };
Q_ENUM_NS(MyLinkMicStatus)

enum class MeetingStatus { idle, joining, active, ended };
Q_ENUM_NS(MeetingStatus)

enum class MuteAction { muteAll, unmuteAll, muteUser, unmuteUser };
Q_ENUM_NS(MuteAction)

// The quality number the real-time service reports for each level (0..6);
// an unknown number converts to `unknown`.
[[nodiscard]] int qualityNumber(NetworkQualityLevel level);
[[nodiscard]] NetworkQualityLevel networkQualityFromNumber(int number);

}  // namespace zelvora::meetings
