#pragma once

// Values and records of the room engine (platform/rtc): roles, scenes,
// qualities, streams, devices, screen-capture sources and statistics.

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

// The meta-object of zelvora::rtc is declared here only (a namespace has one).
namespace zelvora::rtc {
Q_NAMESPACE

enum class RtcRole { anchor = 20, audience = 21 };
Q_ENUM_NS(RtcRole)

enum class RtcScene { videoCall = 0, live = 1, audioCall = 2 };
Q_ENUM_NS(RtcScene)

// Network quality index: 0 unknown .. 6 down.
enum class RtcQuality { unknown = 0, excellent, good, poor, bad, vBad, down };
Q_ENUM_NS(RtcQuality)

enum class RtcBeautyStyle { smooth = 0, nature = 1 };
Q_ENUM_NS(RtcBeautyStyle)

// big: camera video; sub: a shared screen or window.
enum class RtcVideoStreamType { big = 0, sub = 2 };
Q_ENUM_NS(RtcVideoStreamType)

enum class RtcAudioQuality { speech = 1, defaultQuality = 2, music = 3 };
Q_ENUM_NS(RtcAudioQuality)

enum class RtcDeviceType { unknown = -1, microphone = 0, speaker = 1, camera = 2 };
Q_ENUM_NS(RtcDeviceType)

enum class RtcDeviceState { add = 0, remove = 1, active = 2 };
Q_ENUM_NS(RtcDeviceState)

enum class RtcAudioRoute { speakerPhone = 0, earpiece = 1, wiredHeadset = 2, bluetoothHeadset = 3 };
Q_ENUM_NS(RtcAudioRoute)

// onExitRoom reasons.
enum class RtcExitReason {
    ownExit = 0,
    enteredElsewhere = 1,
    roomDissolved = 2,
    removedByHost = 3
};
Q_ENUM_NS(RtcExitReason)

// onRemoteUserLeaveRoom reasons.
enum class RtcLeaveReason { ownExit = 0, timedOut = 1, removed = 2 };
Q_ENUM_NS(RtcLeaveReason)

enum class RtcScreenCaptureSourceType { unknown = -1, window = 0, screen = 1 };
Q_ENUM_NS(RtcScreenCaptureSourceType)

enum class RtcVideoResolution { res_640_360, res_960_540, res_1280_720, res_1920_1080 };
Q_ENUM_NS(RtcVideoResolution)

enum class RtcVideoResolutionMode { landscape = 0, portrait = 1 };
Q_ENUM_NS(RtcVideoResolutionMode)

enum class RtcVideoFillMode { fill = 0, fit = 1 };
Q_ENUM_NS(RtcVideoFillMode)

enum class RtcVideoMirrorType { autoMirror = 0, enable = 1, disable = 2 };
Q_ENUM_NS(RtcVideoMirrorType)

enum class RtcVideoRotation { rotation0 = 0, rotation90 = 1, rotation180 = 2, rotation270 = 3 };
Q_ENUM_NS(RtcVideoRotation)

// Entry codes of onEnterRoom below 0 that the engine itself gives (janus's own
// error codes come negated).
inline constexpr int kEnterNoServer = -2;   // no room server address is set
inline constexpr int kEnterTimedOut = -3;   // no answer, or no media path, in time
inline constexpr int kEnterRefused = -4;    // the room server's socket could not be opened
inline constexpr int kEnterBadParams = -5;  // user id, room id or application id missing

// onError codes of local capture: the camera or microphone could not be
// opened, or there is none (test sources stand in only when switched on).
inline constexpr int kErrCameraStartFailed = -1301;
inline constexpr int kErrMicStartFailed = -1302;

[[nodiscard]] QSize resolutionSize(RtcVideoResolution resolution, RtcVideoResolutionMode mode);

struct RtcEnterParams {
    int sdkAppId = 0;
    QString userId;
    QString userSig;  // a credential: never logged in clear
    quint32 roomId = 0;
    QString strRoomId;
    RtcRole role = RtcRole::anchor;
    QString streamId;
    QString userDefineRecordId;
    QString privateMapKey;
    QString businessInfo;
};

struct RtcDeviceInfo {
    QString deviceId;
    QString deviceName;
    QString deviceProperties;
    friend bool operator==(const RtcDeviceInfo&, const RtcDeviceInfo&) = default;
};

struct RtcScreenCaptureSource {
    RtcScreenCaptureSourceType type = RtcScreenCaptureSourceType::unknown;
    qint64 sourceId = 0;  // screen index, or the X window id
    QString sourceName;
    QImage thumbnail;
    QImage icon;
    bool isMinimizeWindow = false;
    bool isMainScreen = false;
    QRect geometry;  // screens: their area on the virtual desktop
};

struct RtcRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] bool isEmpty() const { return right <= left || bottom <= top; }
};

struct RtcScreenCaptureProperty {
    bool enableCaptureMouse = true;
    bool enableHighlightBorder = true;
    bool enableHighPerformance = true;
    int highlightBorderColor = 0;
    int highlightBorderSize = 0;
    bool enableCaptureChildWindow = false;
};

struct RtcVideoEncParam {
    RtcVideoResolution videoResolution = RtcVideoResolution::res_1280_720;
    RtcVideoResolutionMode resMode = RtcVideoResolutionMode::landscape;
    int videoFps = 15;
    int videoBitrate = 1600;  // kbps
    int minVideoBitrate = 0;
    bool enableAdjustRes = false;
};

struct RtcRenderParams {
    RtcVideoRotation rotation = RtcVideoRotation::rotation0;
    RtcVideoFillMode fillMode = RtcVideoFillMode::fit;
    RtcVideoMirrorType mirrorType = RtcVideoMirrorType::autoMirror;
};

struct RtcQualityInfo {
    QString userId;  // empty: the local user
    RtcQuality quality = RtcQuality::unknown;
};

struct RtcRemoteStatistics {
    QString userId;
    RtcVideoStreamType streamType = RtcVideoStreamType::big;
    quint32 packetLoss = 0;  // percent
    quint32 jitterMs = 0;
    qint64 packetsReceived = 0;
};

struct RtcStatistics {
    quint32 upLoss = 0;    // percent
    quint32 downLoss = 0;  // percent
    quint32 rtt = 0;       // ms
    QList<RtcRemoteStatistics> remoteStatistics;
};

}  // namespace zelvora::rtc

Q_DECLARE_METATYPE(zelvora::rtc::RtcQualityInfo)
Q_DECLARE_METATYPE(zelvora::rtc::RtcStatistics)
