#pragma once

// What the room engine's files share: media settings and timers, the small
// GStreamer helpers, and the state handed to GStreamer's threads.

#include <gst/gst.h>

#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QString>
#include <atomic>

#include "platform/rtc/rtc_types.h"

namespace zelvora::rtc {

class GstRoomEngine;

namespace gstroom {

inline const QString kEngineTag = QStringLiteral("[TRTC]");

// Media settings of the camera, microphone and screen branches.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 360;
constexpr int kCameraFps = 15;
constexpr int kCameraBitrate = 600000;
constexpr int kAudioBitrate = 32000;
constexpr int kWebrtcLatencyMs = 200;
constexpr int kFastStartPackets = 2;  // consecutive packets that start a receive jitter buffer
constexpr guint kVideoSsrc = 0x5a310001;
constexpr guint kAudioSsrc = 0x5a310002;
constexpr guint kScreenSsrc = 0x5a310003;
constexpr int kVideoPayload = 96;
constexpr int kAudioPayload = 111;

// Session and health timers.
constexpr int kKeepAliveMs = 25000;
constexpr int kStatsIntervalMs = 2000;
constexpr int kWatchdogTickMs = 500;
constexpr int kMediaSilenceMs = 2000;
constexpr int kReconnectIntervalMs = 2000;
constexpr int kRtcpSilenceMs = 3000;

qint64 rtcNowMs();

QString displayText(const QString& userId, bool video, bool audio, bool screen);
QJsonObject parseDisplay(const QJsonValue& v);

bool gstReady();

// A bin from a launch description; only the named ends get ghost pads
// (ghosting every unlinked pad would make textoverlay wait for text).
GstElement* makeBin(const QString& description, QString* error, const char* srcName,
                    const char* sinkName = nullptr);

QImage imageFromSample(GstSample* sample);

QString quoteForLaunch(const QString& text);

// One remote stream's sink side, shared with GStreamer's threads.
struct RecvStream {
    QString userId;
    RtcVideoStreamType stream = RtcVideoStreamType::big;
    std::atomic<qint64> videoFrames{0};
    std::atomic<qint64> audioBuffers{0};
    std::atomic<qint64> lastRtpMs{0};
    std::atomic<qint64> viewId{0};
    QMutex mutex;
    QImage last;                  // guarded by mutex
    QList<GstElement*> elements;  // guarded by mutex: bins added for this stream
    QList<GstPad*> mixerPads;     // guarded by mutex
};

struct CallbackData {
    GstRoomEngine* engine;
    qint64 handle;
    bool offer = false;  // description requests: an offer, else an answer
};

void freeCallbackData(gpointer data, GClosure*);

}  // namespace gstroom
}  // namespace zelvora::rtc
