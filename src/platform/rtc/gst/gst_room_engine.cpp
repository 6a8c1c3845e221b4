#include "platform/rtc/gst/gst_room_engine.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <atomic>
#include <cmath>

#include "platform/log.h"
#include "platform/rtc/desktop_device_manager.h"
#include "platform/rtc/gst/gst_webrtc_decl.h"
#include "platform/rtc/gst/test_picture_stamp.h"
#include "platform/rtc/janus_client.h"
#include "platform/rtc/rtc_listener.h"
#include "platform/rtc/rtc_video_view.h"
#include "platform/rtc/video_view_registry.h"

namespace zelvora::rtc {
namespace {

const QString kEngineTag = QStringLiteral("[TRTC]");

// Media settings of the camera, microphone and screen branches.
constexpr int kCameraWidth = 640;
constexpr int kCameraHeight = 360;
constexpr int kCameraFps = 15;
constexpr int kCameraBitrate = 600000;
constexpr int kAudioBitrate = 32000;
constexpr int kWebrtcLatencyMs = 200;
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

// Beauty: sigma of the blur per level (smooth style is stronger than nature),
// brightness per whiteness level and saturation per ruddiness level.
constexpr double kSmoothSigmaPerLevel = 0.45;
constexpr double kNatureSigmaPerLevel = 0.3;
constexpr double kBrightnessPerLevel = 0.025;
constexpr double kSaturationPerLevel = 0.04;

// Quality thresholds (loss in percent, round trip in ms).
constexpr int kExcellentLoss = 1;
constexpr int kGoodLoss = 3;
constexpr int kPoorLoss = 8;
constexpr int kBadLoss = 15;
constexpr int kVeryBadLoss = 30;
constexpr int kExcellentRtt = 100;
constexpr int kGoodRtt = 200;
constexpr int kPoorRtt = 400;
constexpr int kBadRtt = 800;

qint64 rtcNowMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

RtcQuality qualityFrom(int lossPercent, int rttMs) {
    int level = 1;
    auto worse = [&level](int l) { level = std::max(level, l); };
    if (lossPercent > kVeryBadLoss)
        worse(5);
    else if (lossPercent > kBadLoss)
        worse(4);
    else if (lossPercent > kPoorLoss)
        worse(3);
    else if (lossPercent > kGoodLoss)
        worse(2);
    else if (lossPercent > kExcellentLoss)
        worse(2);
    if (rttMs > kBadRtt)
        worse(4);
    else if (rttMs > kPoorRtt)
        worse(3);
    else if (rttMs > kGoodRtt)
        worse(2);
    else if (rttMs > kExcellentRtt)
        worse(2);
    return static_cast<RtcQuality>(level);
}

QString displayText(const QString& userId, bool video, bool audio, bool screen) {
    const QJsonObject o{
        {"u", userId}, {"v", video ? 1 : 0}, {"a", audio ? 1 : 0}, {"s", screen ? 1 : 0}};
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject parseDisplay(const QJsonValue& v) {
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

bool gstReady() {
    static const bool ok = [] {
        GError* error = nullptr;
        if (!gst_init_check(nullptr, nullptr, &error)) {
            logLine(kEngineTag, QStringLiteral("GStreamer could not start: ") +
                                    QString::fromUtf8(error ? error->message : "unknown"));
            if (error) g_error_free(error);
            return false;
        }
        return true;
    }();
    return ok;
}

// A bin from a launch description; only the named ends get ghost pads
// (ghosting every unlinked pad would make textoverlay wait for text).
GstElement* makeBin(const QString& description, QString* error, const char* srcName,
                    const char* sinkName = nullptr) {
    GError* err = nullptr;
    GstElement* bin = gst_parse_bin_from_description(description.toUtf8().constData(), FALSE, &err);
    if (err) {
        if (error) *error = QString::fromUtf8(err->message);
        g_error_free(err);
        if (bin) gst_object_unref(bin);
        return nullptr;
    }
    auto ghost = [bin](const char* element, const char* padName) {
        GstElement* e = gst_bin_get_by_name(GST_BIN(bin), element);
        if (!e) return false;
        GstPad* pad = gst_element_get_static_pad(e, padName);
        gst_element_add_pad(bin, gst_ghost_pad_new(padName, pad));
        gst_object_unref(pad);
        gst_object_unref(e);
        return true;
    };
    if ((srcName && !ghost(srcName, "src")) || (sinkName && !ghost(sinkName, "sink"))) {
        if (error) *error = QStringLiteral("no end element in the description");
        gst_object_unref(bin);
        return nullptr;
    }
    return bin;
}

QImage imageFromSample(GstSample* sample) {
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return {};
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    QImage image(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                 GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32);
    QImage copy = image.copy();
    gst_buffer_unmap(buffer, &map);
    return copy;
}

QString quoteForLaunch(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

}  // namespace

namespace gstroom {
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

void freeCallbackData(gpointer data, GClosure*) {
    delete static_cast<CallbackData*>(data);
}

}  // namespace gstroom
using gstroom::CallbackData;
using gstroom::freeCallbackData;
using gstroom::RecvStream;

struct GstRoomEngine::Impl {
    enum class State { out, entering, inRoom };

    struct Peer {
        qint64 handle = 0;
        bool publisher = false;
        bool screen = false;
        qint64 feedId = 0;               // subscribers: the feed; publishers: own id once joined
        GstElement* pipeline = nullptr;  // the pipeline the webrtcbin lives in
        bool ownsPipeline = false;
        GstElement* webrtc = nullptr;
        QList<GstElement*> queues;  // publisher: queues between tees and webrtcbin
        QList<GstPad*> teePads;     // publisher: request pads of the tees
        std::shared_ptr<RecvStream> recv;
        bool up = false;
    };
    struct Feed {
        QString userId;
        bool screen = false;
        bool video = false;
        bool audio = false;
        qint64 handle = 0;
    };

    explicit Impl(GstRoomEngine* e) : q(e) {
        devices.setTestSourcesEnabled(false);
        devices.setCurrentDeviceHandler(
            [this](RtcDeviceType type, const QString&) { onCurrentDeviceChanged(type); });
        QObject::connect(&VideoViewRegistry::instance(), &VideoViewRegistry::viewRemoved, q,
                         [this](qint64 id) { onViewRemoved(id); });
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, q, [this] {
            teardown();
            stopCapture();
        });
        enterTimer.setSingleShot(true);
        QObject::connect(&enterTimer, &QTimer::timeout, q, [this] {
            logLine(kEngineTag, QStringLiteral("进房超时"));
            failEntry(kEnterTimedOut);
        });
        QObject::connect(&keepAliveTimer, &QTimer::timeout, q, [this] { sendKeepAlive(); });
        QObject::connect(&statsTimer, &QTimer::timeout, q, [this] { collectStats(); });
        QObject::connect(&watchdogTimer, &QTimer::timeout, q, [this] { checkMedia(); });
        QObject::connect(&reconnectTimer, &QTimer::timeout, q, [this] { tryReconnect(); });
    }

    ~Impl() {
        teardown();
        stopCapture();
        destroySendPipeline();
        destroyRecvPipeline();
    }

    GstRoomEngine* q;
    DesktopDeviceManager devices;
    State state = State::out;
    quint64 epoch = 0;
    RtcEnterParams params;
    RtcScene scene = RtcScene::videoCall;
    RtcRole role = RtcRole::anchor;
    QElapsedTimer enterClock;
    QTimer enterTimer;
    QTimer keepAliveTimer;
    QTimer statsTimer;
    QTimer watchdogTimer;
    QTimer reconnectTimer;
    std::unique_ptr<JanusClient> janus;
    qint64 session = 0;
    qint64 mainHandle = 0;
    qint64 ownFeedId = 0;
    QJsonArray pendingPublishers;
    QHash<qint64, Peer> peers;            // by janus handle
    QHash<qint64, Feed> feeds;            // remote feeds by id
    QSet<QString> knownUsers;             // remote users announced
    QHash<QString, qint64> pendingViews;  // "user/stream" -> view id
    QSet<QString> mutedUsers;
    bool allRemoteMuted = false;
    bool connectionLost = false;
    qint64 lastRtcpMs = 0;

    // Local media state
    bool cameraOn = false;        // preview/capture started
    bool configuring = false;     // a configure of the own display awaits its answer
    bool configureAgain = false;  // the state changed meanwhile
    bool micOn = false;           // local audio started
    bool micMuted = false;
    qint64 previewViewId = 0;
    BeautySettings beauty;
    bool testSources = false;

    // Send pipeline
    GstElement* sendPipe = nullptr;
    GstElement* camTee = nullptr;
    GstElement* camValve = nullptr;
    GstElement* vp8enc = nullptr;
    GstElement* vRtpTee = nullptr;
    GstElement* micValve = nullptr;
    GstElement* aRtpTee = nullptr;
    GstElement* camSource = nullptr;
    GstElement* micSource = nullptr;
    GstElement* micIn = nullptr;  // first element after the microphone source
    std::atomic<qint64> encodedVideo{0};
    std::atomic<qint64> encodedAudio{0};
    QMutex previewMutex;
    QImage lastPreview;
    std::atomic<qint64> previewView{0};

    // Receive pipeline
    GstElement* recvPipe = nullptr;
    GstElement* mixer = nullptr;
    GstElement* outVolume = nullptr;
    GstElement* speaker = nullptr;

    // Screen share
    RtcScreenCaptureSource screenTarget;
    RtcRect screenRect;
    RtcScreenCaptureProperty screenProperty;
    bool screenSelected = false;
    qint64 screenHandle = 0;
    bool screenRequested = false;
    RtcVideoEncParam screenParams;

    // --- events -----------------------------------------------------------------------
    void post(const std::function<void(RtcListener&)>& event) {
        const quint64 at = epoch;
        q->notifyListeners([this, at, event](RtcListener& l) {
            if (at == epoch) event(l);
        });
    }

    // --- pipelines ---------------------------------------------------------------------
    static gboolean onBusMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* pipeline = static_cast<GstElement*>(data);
        switch (GST_MESSAGE_TYPE(message)) {
            case GST_MESSAGE_LATENCY: {
                // Recalculated on the UI thread: a streaming thread that posted it may hold locks.
                gst_object_ref(pipeline);
                QMetaObject::invokeMethod(
                    qApp,
                    [pipeline] {
                        gst_bin_recalculate_latency(GST_BIN(pipeline));
                        gst_object_unref(pipeline);
                    },
                    Qt::QueuedConnection);
                break;
            }
            case GST_MESSAGE_ERROR: {
                GError* err = nullptr;
                gchar* debug = nullptr;
                gst_message_parse_error(message, &err, &debug);
                logLine(kEngineTag, QStringLiteral("GStreamer error in %1: %2 (%3)")
                                        .arg(QString::fromUtf8(GST_OBJECT_NAME(message->src)),
                                             QString::fromUtf8(err ? err->message : ""),
                                             QString::fromUtf8(debug ? debug : "")));
                if (err) g_error_free(err);
                g_free(debug);
                break;
            }
            default:
                break;
        }
        return TRUE;
    }

    static void watchBus(GstElement* pipeline) {
        GstBus* bus = gst_element_get_bus(pipeline);
        // Latency and errors are handled synchronously: the UI thread may be busy.
        gst_bus_set_sync_handler(
            bus,
            [](GstBus* b, GstMessage* m, gpointer data) -> GstBusSyncReply {
                onBusMessage(b, m, data);
                return GST_BUS_DROP;
            },
            pipeline, nullptr);
        gst_object_unref(bus);
    }

    static GstElement* make(const char* factory, const char* name = nullptr) {
        GstElement* e = gst_element_factory_make(factory, name);
        if (!e)
            logLine(kEngineTag,
                    QStringLiteral("GStreamer element missing: ") + QString::fromLatin1(factory));
        return e;
    }

    bool ensureSendPipeline() {
        if (sendPipe) return true;
        if (!gstReady()) return false;
        sendPipe = gst_pipeline_new("zelvora-send");
        camTee = make("tee", "camtee");
        GstElement* encQueue = make("queue");
        camValve = make("valve", "camvalve");
        vp8enc = make("vp8enc", "vp8enc");
        GstElement* vpay = make("rtpvp8pay");
        vRtpTee = make("tee", "vrtptee");
        GstElement* prevQueue = make("queue");
        GstElement* prevConvert = make("videoconvert");
        GstElement* prevCaps = make("capsfilter");
        GstElement* prevSink = make("appsink", "preview");
        micIn = make("queue", "micin");
        micValve = make("valve", "micvalve");
        GstElement* aconv = make("audioconvert");
        GstElement* aresample = make("audioresample");
        GstElement* opusenc = make("opusenc");
        GstElement* apay = make("rtpopuspay");
        aRtpTee = make("tee", "artptee");
        for (GstElement* e :
             {camTee, encQueue, camValve, vp8enc, vpay, vRtpTee, prevQueue, prevConvert, prevCaps,
              prevSink, micIn, micValve, aconv, aresample, opusenc, apay, aRtpTee}) {
            if (!e) {
                gst_object_unref(sendPipe);
                sendPipe = nullptr;
                return false;
            }
        }
        g_object_set(camTee, "allow-not-linked", TRUE, nullptr);
        g_object_set(vRtpTee, "allow-not-linked", TRUE, nullptr);
        g_object_set(aRtpTee, "allow-not-linked", TRUE, nullptr);
        g_object_set(encQueue, "max-size-buffers", 2, "max-size-time", guint64(0), "max-size-bytes",
                     0, "leaky", 2, nullptr);
        g_object_set(prevQueue, "max-size-buffers", 1, "max-size-time", guint64(0),
                     "max-size-bytes", 0, "leaky", 2, nullptr);
        g_object_set(camValve, "drop", TRUE, nullptr);
        g_object_set(micValve, "drop", TRUE, nullptr);
        g_object_set(vp8enc, "deadline", gint64(1), "cpu-used", 4, "target-bitrate", kCameraBitrate,
                     "keyframe-max-dist", 60, "lag-in-frames", 0, "threads", 1, nullptr);
        gst_util_set_object_arg(G_OBJECT(vp8enc), "end-usage", "cbr");
        g_object_set(vpay, "pt", kVideoPayload, "ssrc", kVideoSsrc, nullptr);
        gst_util_set_object_arg(G_OBJECT(vpay), "picture-id-mode", "15-bit");
        g_object_set(opusenc, "bitrate", kAudioBitrate, nullptr);
        gst_util_set_object_arg(G_OBJECT(opusenc), "frame-size", "20");
        g_object_set(apay, "pt", kAudioPayload, "ssrc", kAudioSsrc, nullptr);
        GstCaps* bgrx = gst_caps_from_string("video/x-raw,format=BGRx");
        g_object_set(prevCaps, "caps", bgrx, nullptr);
        gst_caps_unref(bgrx);
        g_object_set(prevSink, "sync", FALSE, "async", FALSE, "max-buffers", 1, "drop", TRUE,
                     nullptr);
        GstAppSinkCallbacks cbs{};
        cbs.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
            auto* self = static_cast<Impl*>(data);
            GstSample* sample = gst_app_sink_pull_sample(sink);
            if (!sample) return GST_FLOW_OK;
            const QImage image = imageFromSample(sample);
            gst_sample_unref(sample);
            {
                QMutexLocker lock(&self->previewMutex);
                self->lastPreview = image;
            }
            if (const qint64 view = self->previewView.load())
                VideoViewRegistry::instance().postFrame(view, image);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(prevSink), &cbs, this, nullptr);

        gst_bin_add_many(GST_BIN(sendPipe), camTee, encQueue, camValve, vp8enc, vpay, vRtpTee,
                         prevQueue, prevConvert, prevCaps, prevSink, micIn, micValve, aconv,
                         aresample, opusenc, apay, aRtpTee, nullptr);
        bool linked =
            gst_element_link_many(camTee, encQueue, camValve, vp8enc, vpay, vRtpTee, nullptr) &&
            gst_element_link_many(camTee, prevQueue, prevConvert, prevCaps, prevSink, nullptr) &&
            gst_element_link_many(micIn, micValve, aconv, aresample, opusenc, apay, aRtpTee,
                                  nullptr);
        if (!linked) {
            logLine(kEngineTag, QStringLiteral("the send pipeline could not be linked"));
            destroySendPipeline();
            return false;
        }
        GstPad* encSrc = gst_element_get_static_pad(vp8enc, "src");
        gst_pad_add_probe(
            encSrc, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                static_cast<Impl*>(data)->encodedVideo++;
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(encSrc);
        GstPad* opusSrc = gst_element_get_static_pad(opusenc, "src");
        gst_pad_add_probe(
            opusSrc, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                static_cast<Impl*>(data)->encodedAudio++;
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(opusSrc);
        watchBus(sendPipe);
        gst_element_set_state(sendPipe, GST_STATE_PLAYING);
        return true;
    }

    void destroySendPipeline() {
        if (!sendPipe) return;
        gst_element_set_state(sendPipe, GST_STATE_NULL);
        gst_object_unref(sendPipe);
        sendPipe = camTee = camValve = vp8enc = vRtpTee = micValve = aRtpTee = nullptr;
        camSource = micSource = micIn = nullptr;
    }

    bool ensureRecvPipeline() {
        if (recvPipe) return true;
        if (!gstReady()) return false;
        recvPipe = gst_pipeline_new("zelvora-recv");
        mixer = make("audiomixer", "mixer");
        GstElement* conv = make("audioconvert");
        GstElement* resample = make("audioresample");
        outVolume = make("volume", "outvolume");
        if (!mixer || !conv || !resample || !outVolume) {
            gst_object_unref(recvPipe);
            recvPipe = nullptr;
            return false;
        }
        gst_bin_add_many(GST_BIN(recvPipe), mixer, conv, resample, outVolume, nullptr);
        gst_element_link_many(mixer, conv, resample, outVolume, nullptr);
        g_object_set(outVolume, "mute", allRemoteMuted ? TRUE : FALSE, nullptr);
        attachSpeaker();
        watchBus(recvPipe);
        gst_element_set_state(recvPipe, GST_STATE_PLAYING);
        return true;
    }

    void attachSpeaker() {
        if (!recvPipe) return;
        if (speaker) {
            gst_element_set_state(speaker, GST_STATE_NULL);
            gst_element_unlink(outVolume, speaker);
            gst_bin_remove(GST_BIN(recvPipe), speaker);
            speaker = nullptr;
        }
        const RtcDeviceInfo current = devices.getCurrentDevice(RtcDeviceType::speaker);
        GstElement* sink = nullptr;
        if (!current.deviceId.isEmpty() && current.deviceId != kTestSpeakerId &&
            gst_element_factory_find("pulsesink")) {
            sink = make("pulsesink");
            if (sink)
                g_object_set(sink, "device",
                             QByteArray::fromHex(current.deviceId.toLatin1()).constData(), nullptr);
        }
        if (!sink) sink = make("fakesink");
        g_object_set(sink, "sync", TRUE, "async", FALSE, nullptr);
        speaker = sink;
        gst_bin_add(GST_BIN(recvPipe), speaker);
        gst_element_link(outVolume, speaker);
        gst_element_sync_state_with_parent(speaker);
    }

    void destroyRecvPipeline() {
        if (!recvPipe) return;
        gst_element_set_state(recvPipe, GST_STATE_NULL);
        gst_object_unref(recvPipe);
        recvPipe = mixer = outVolume = speaker = nullptr;
    }

    // --- local capture ---------------------------------------------------------------
    bool usesTestCamera() {
        const RtcDeviceInfo cam = devices.getCurrentDevice(RtcDeviceType::camera);
        return cam.deviceId.isEmpty() || cam.deviceId == kTestCameraId;
    }

    QString cameraSourceText() {
        const RtcDeviceInfo cam = devices.getCurrentDevice(RtcDeviceType::camera);
        if (usesTestCamera()) {
            return QStringLiteral(
                       "videotestsrc is-live=true pattern=ball ! textoverlay text=%1 "
                       "valignment=top halignment=left font-desc=\"Sans 24\"")
                .arg(quoteForLaunch(params.userId));
        }
        return QStringLiteral("v4l2src device=%1")
            .arg(quoteForLaunch(QString::fromUtf8(QByteArray::fromHex(cam.deviceId.toLatin1()))));
    }

    QString micSourceText() {
        const RtcDeviceInfo mic = devices.getCurrentDevice(RtcDeviceType::microphone);
        if (mic.deviceId.isEmpty() || mic.deviceId == kTestMicrophoneId)
            return QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.2");
        return QStringLiteral("pulsesrc device=%1")
            .arg(quoteForLaunch(QString::fromUtf8(QByteArray::fromHex(mic.deviceId.toLatin1()))));
    }

    void removeSource(GstElement*& source) {
        if (!source || !sendPipe) return;
        gst_element_set_state(source, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(sendPipe), source);
        source = nullptr;
    }

    bool startCamera() {
        if (!ensureSendPipeline()) return false;
        removeSource(camSource);
        QString error;
        camSource = makeBin(cameraSourceDescription(cameraSourceText(), beauty), &error, "camout");
        if (!camSource) {
            logLine(kEngineTag, QStringLiteral("the camera could not be opened: ") + error +
                                    QStringLiteral(" in ") +
                                    cameraSourceDescription(cameraSourceText(), beauty));
            post([error](RtcListener& l) { Q_EMIT l.onError(-1301, error); });
            return false;
        }
        if (usesTestCamera()) {
            GstPad* out = gst_element_get_static_pad(camSource, "src");
            addTimeStampProbe(out);
            gst_object_unref(out);
        }
        gst_bin_add(GST_BIN(sendPipe), camSource);
        gst_element_link(camSource, camTee);
        gst_element_sync_state_with_parent(camSource);
        g_object_set(camValve, "drop", FALSE, nullptr);
        forceKeyFrame();
        return true;
    }

    void stopCamera() {
        if (!sendPipe) return;
        g_object_set(camValve, "drop", TRUE, nullptr);
        removeSource(camSource);
    }

    void forceKeyFrame() {
        if (!vp8enc) return;
        GstPad* sink = gst_element_get_static_pad(vp8enc, "sink");
        gst_pad_send_event(
            sink, gst_video_event_new_downstream_force_key_unit(
                      GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, TRUE, 0));
        gst_object_unref(sink);
    }

    bool startMic() {
        if (!ensureSendPipeline()) return false;
        removeSource(micSource);
        QString error;
        micSource = makeBin(
            micSourceText() +
                QStringLiteral(" ! audioconvert ! audioresample ! "
                               "capsfilter name=micout caps=\"audio/x-raw,rate=48000,channels=1\""),
            &error, "micout");
        if (!micSource) {
            logLine(kEngineTag, QStringLiteral("the microphone could not be opened: ") + error);
            post([error](RtcListener& l) { Q_EMIT l.onError(-1302, error); });
            return false;
        }
        gst_bin_add(GST_BIN(sendPipe), micSource);
        gst_element_link(micSource, micIn);
        gst_element_sync_state_with_parent(micSource);
        g_object_set(micValve, "drop", micMuted ? TRUE : FALSE, nullptr);
        return true;
    }

    void stopMic() {
        if (!sendPipe) return;
        g_object_set(micValve, "drop", TRUE, nullptr);
        removeSource(micSource);
    }

    void stopCapture() {
        stopCamera();
        stopMic();
        cameraOn = false;
        micOn = false;
        previewView = 0;
        previewViewId = 0;
    }

    void onCurrentDeviceChanged(RtcDeviceType type) {
        if (type == RtcDeviceType::camera && camSource) startCamera();
        if (type == RtcDeviceType::microphone && micSource) startMic();
        if (type == RtcDeviceType::speaker) attachSpeaker();
    }

    // --- janus session -----------------------------------------------------------------
    void failEntry(int code) {
        if (state != State::entering) return;
        logLine(kEngineTag, QStringLiteral("进房失败 code=%1").arg(code));
        teardown();
        post([code](RtcListener& l) { Q_EMIT l.onEnterRoom(code); });
    }

    void sendJanus(QJsonObject request, const JanusClient::Answer& answer = {},
                   bool ackIsFinal = false) {
        if (!janus) return;
        if (session && !request.contains(QStringLiteral("session_id")))
            request.insert(QStringLiteral("session_id"), session);
        janus->send(std::move(request), answer, JanusClient::kDefaultTimeoutMs, ackIsFinal);
    }

    void sendMessage(qint64 handle, const QJsonObject& body, const QJsonObject& jsep = {},
                     const JanusClient::Answer& answer = {}) {
        QJsonObject request{{"janus", "message"}, {"handle_id", handle}, {"body", body}};
        if (!jsep.isEmpty()) request.insert(QStringLiteral("jsep"), jsep);
        sendJanus(request, answer);
    }

    void begin(const RtcEnterParams& p, RtcScene s) {
        teardown();
        params = p;
        scene = s;
        role = p.role;
        state = State::entering;
        enterClock.start();
        enterTimer.start(q->enterTimeoutMs_);
        janus = std::make_unique<JanusClient>();
        janus->setToken(p.userSig);
        janus->setLogTag(kEngineTag);
        QObject::connect(janus.get(), &JanusClient::event, q,
                         [this](const QJsonObject& m) { onJanusEvent(m); });
        QObject::connect(janus.get(), &JanusClient::closed, q, [this] { onSocketClosed(); });
        const quint64 at = epoch;
        janus->open(QUrl(q->serverUrl_), q->enterTimeoutMs_, [this, at](bool ok) {
            if (at != epoch || state != State::entering) return;
            if (!ok) {
                failEntry(kEnterRefused);
                return;
            }
            createSession();
        });
    }

    void createSession() {
        sendJanus(QJsonObject{{"janus", "create"}}, [this](const QJsonObject& a) {
            if (state != State::entering) return;
            if (const int code = JanusClient::errorCode(a)) return failEntry(-code);
            session = a.value("data").toObject().value("id").toInteger();
            keepAliveTimer.start(kKeepAliveMs);
            attachHandle([this](qint64 handle) {
                mainHandle = handle;
                joinAsPublisher(handle, false);
            });
        });
    }

    void attachHandle(const std::function<void(qint64)>& done) {
        sendJanus(QJsonObject{{"janus", "attach"}, {"plugin", "janus.plugin.videoroom"}},
                  [this, done](const QJsonObject& a) {
                      if (state == State::out) return;
                      if (const int code = JanusClient::errorCode(a)) {
                          if (state == State::entering) failEntry(-code);
                          return;
                      }
                      done(a.value("data").toObject().value("id").toInteger());
                  });
    }

    QString ownDisplay() const {
        return displayText(params.userId, cameraOn, micOn && !micMuted, false);
    }

    void joinAsPublisher(qint64 handle, bool screen) {
        const QJsonObject body{
            {"request", "join"},
            {"ptype", "publisher"},
            {"room", qint64(params.roomId)},
            {"token", params.userSig},
            {"display", screen ? displayText(params.userId, true, false, true) : ownDisplay()}};
        sendMessage(handle, body, {}, [this, handle, screen](const QJsonObject& a) {
            if (state == State::out) return;
            const int code = JanusClient::errorCode(a);
            if (screen) {
                if (code) {
                    logLine(kEngineTag, QStringLiteral("屏幕分享进房失败 code=%1").arg(code));
                    return;
                }
                startPublisher(handle, true);
                return;
            }
            if (code) return failEntry(-code);
            const QJsonObject data = JanusClient::pluginData(a);
            ownFeedId = data.value("id").toInteger();
            pendingPublishers = data.value("publishers").toArray();
            if (role == RtcRole::anchor)
                startPublisher(handle, false);
            else
                completeEntry();
        });
    }

    void completeEntry() {
        if (state != State::entering) return;
        state = State::inRoom;
        enterTimer.stop();
        const qint64 elapsed = enterClock.elapsed();
        logLine(kEngineTag, QStringLiteral("进房成功 %1ms").arg(elapsed));
        post([elapsed](RtcListener& l) { Q_EMIT l.onEnterRoom(elapsed); });
        statsTimer.start(kStatsIntervalMs);
        watchdogTimer.start(kWatchdogTickMs);
        const QJsonArray publishers = pendingPublishers;
        pendingPublishers = {};
        handlePublishers(publishers);
    }

    void sendKeepAlive() {
        if (!janus || !session) return;
        sendJanus(
            QJsonObject{{"janus", "keepalive"}},
            [this](const QJsonObject& a) { checkSessionAnswer(a); }, true);
    }

    // A session request refused as unknown or unauthorised: the server ended us.
    void checkSessionAnswer(const QJsonObject& a) {
        const int code = JanusClient::errorCode(a);
        if ((code == 458 || code == 403) && state == State::inRoom)
            exitWith(RtcExitReason::enteredElsewhere);
    }

    void onSocketClosed() {
        if (state == State::entering) return failEntry(kEnterRefused);
        if (state != State::inRoom) return;
        loseConnection();
    }

    void loseConnection() {
        if (connectionLost) return;
        connectionLost = true;
        logLine(kEngineTag, QStringLiteral("连接断开"));
        post([](RtcListener& l) { Q_EMIT l.onConnectionLost(); });
        reconnectTimer.start(kReconnectIntervalMs);
    }

    void tryReconnect() {
        if (state != State::inRoom) return reconnectTimer.stop();
        post([](RtcListener& l) { Q_EMIT l.onTryToReconnect(); });
        if (janus && janus->isOpen()) {
            sendKeepAlive();
            return;
        }
        // The socket is gone: a new one may claim the session while janus keeps it.
        auto client = std::make_unique<JanusClient>();
        client->setToken(params.userSig);
        client->setLogTag(kEngineTag);
        JanusClient* raw = client.get();
        if (janus) {
            janus->disconnect(q);
            janus.release()->deleteLater();
        }
        janus = std::move(client);
        QObject::connect(raw, &JanusClient::event, q,
                         [this](const QJsonObject& m) { onJanusEvent(m); });
        QObject::connect(raw, &JanusClient::closed, q, [this] { onSocketClosed(); });
        const quint64 at = epoch;
        raw->open(QUrl(q->serverUrl_), kReconnectIntervalMs, [this, at](bool ok) {
            if (at != epoch || !ok || state != State::inRoom) return;
            sendJanus(QJsonObject{{"janus", "claim"}}, [this](const QJsonObject& a) {
                if (JanusClient::errorCode(a) != 0) {
                    exitWith(RtcExitReason::enteredElsewhere);
                    return;
                }
                recover();
            });
        });
    }

    void recover() {
        if (!connectionLost) return;
        connectionLost = false;
        reconnectTimer.stop();
        logLine(kEngineTag, QStringLiteral("连接恢复"));
        post([](RtcListener& l) { Q_EMIT l.onConnectionRecovery(); });
    }

    void exitWith(RtcExitReason reason) {
        if (state == State::out) return;
        const int r = static_cast<int>(reason);
        logLine(kEngineTag, QStringLiteral("退出房间 reason=%1").arg(r));
        teardown();
        post([r](RtcListener& l) { Q_EMIT l.onExitRoom(r); });
    }

    // Ends every connection and forgets the room; no event is sent.
    void teardown() {
        ++epoch;
        configuring = false;
        configureAgain = false;
        enterTimer.stop();
        keepAliveTimer.stop();
        statsTimer.stop();
        watchdogTimer.stop();
        reconnectTimer.stop();
        if (janus) {
            janus->disconnect(q);
            if (session && janus->isOpen()) {
                if (mainHandle) sendMessage(mainHandle, QJsonObject{{"request", "leave"}});
                for (auto it = peers.begin(); it != peers.end(); ++it)
                    sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", it.key()}}, {}, true);
                // The socket stays until the server has read the goodbye.
                JanusClient* old = janus.release();
                old->send(
                    QJsonObject{{"janus", "destroy"}, {"session_id", session}},
                    [old](const QJsonObject&) { old->deleteLater(); }, 2000);
            } else {
                // Possibly inside one of its own answers: deleted once that returns.
                janus.release()->deleteLater();
            }
        }
        const QList<qint64> handles = peers.keys();
        for (qint64 h : handles) removePeer(h);
        feeds.clear();
        knownUsers.clear();
        pendingPublishers = {};
        session = mainHandle = ownFeedId = screenHandle = 0;
        screenRequested = false;
        connectionLost = false;
        state = State::out;
    }

    // --- publishers and subscribers ---------------------------------------------------
    GstElement* newWebrtc(GstElement* pipeline, qint64 handle) {
        GstElement* webrtc = make("webrtcbin");
        if (!webrtc) return nullptr;
        gst_util_set_object_arg(G_OBJECT(webrtc), "bundle-policy", "max-bundle");
        g_object_set(webrtc, "latency", kWebrtcLatencyMs, nullptr);
        GObject* ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (ice) {
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
                g_object_set(ice, "ice-tcp", FALSE, nullptr);
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", q->iceAddress_.toUtf8().constData(),
                                  &added);
            g_object_unref(ice);
        }
        g_signal_connect_data(
            webrtc, "on-ice-candidate",
            G_CALLBACK(+[](GstElement*, guint mline, gchar* candidate, gpointer data) {
                auto* cb = static_cast<CallbackData*>(data);
                const QString text = QString::fromUtf8(candidate);
                const qint64 handle = cb->handle;
                GstRoomEngine* engine = cb->engine;
                QMetaObject::invokeMethod(
                    engine,
                    [engine, handle, mline, text] {
                        engine->d->sendCandidate(handle, int(mline), text);
                    },
                    Qt::QueuedConnection);
            }),
            new CallbackData{q, handle}, freeCallbackData, GConnectFlags(0));
        gst_bin_add(GST_BIN(pipeline), webrtc);
        return webrtc;
    }

    void sendCandidate(qint64 handle, int mline, const QString& candidate) {
        if (!peers.contains(handle) || !janus) return;
        sendJanus(QJsonObject{{"janus", "trickle"},
                              {"handle_id", handle},
                              {"candidate",
                               QJsonObject{{"candidate", candidate}, {"sdpMLineIndex", mline}}}},
                  {}, true);
    }

    void setTransceiverPreferences(GstElement* webrtc, int index, const char* caps) {
        GstElement* dummy = nullptr;
        (void)dummy;
        GObject* transceiver = nullptr;
        g_signal_emit_by_name(webrtc, "get-transceiver", index, &transceiver);
        if (!transceiver) return;
        GstCaps* c = gst_caps_from_string(caps);
        g_object_set(transceiver, "codec-preferences", c, "direction",
                     int(ZELVORA_WEBRTC_DIRECTION_SENDONLY), nullptr);
        gst_caps_unref(c);
        g_object_unref(transceiver);
    }

    GstPad* linkTee(Peer& peer, GstElement* tee, GstElement* webrtc) {
        GstElement* queue = make("queue");
        g_object_set(queue, "max-size-buffers", 0, "max-size-bytes", 0, "max-size-time",
                     guint64(200 * GST_MSECOND), "leaky", 2, nullptr);
        gst_bin_add(GST_BIN(peer.pipeline), queue);
        gst_element_sync_state_with_parent(queue);
        GstPad* sink = gst_element_request_pad_simple(webrtc, "sink_%u");
        GstPad* qsrc = gst_element_get_static_pad(queue, "src");
        gst_pad_link(qsrc, sink);
        gst_object_unref(qsrc);
        gst_object_unref(sink);
        // The new branch runs before the tee feeds it (else the newcomer's media stalls).
        GstPad* teeSrc = gst_element_request_pad_simple(tee, "src_%u");
        GstPad* qsink = gst_element_get_static_pad(queue, "sink");
        gst_pad_link(teeSrc, qsink);
        gst_object_unref(qsink);
        peer.queues.append(queue);
        peer.teePads.append(teeSrc);
        return teeSrc;
    }

    void startPublisher(qint64 handle, bool screen) {
        Peer peer;
        peer.handle = handle;
        peer.publisher = true;
        peer.screen = screen;
        if (screen) {
            peer.pipeline = buildScreenPipeline();
            if (!peer.pipeline) return;
            peer.ownsPipeline = true;
        } else {
            if (!ensureSendPipeline()) return failEntry(-1);
            peer.pipeline = sendPipe;
        }
        peer.webrtc = newWebrtc(peer.pipeline, handle);
        if (!peer.webrtc) {
            if (peer.ownsPipeline) gst_object_unref(peer.pipeline);
            if (!screen) failEntry(-1);
            return;
        }
        if (screen) {
            GstElement* pay = gst_bin_get_by_name(GST_BIN(peer.pipeline), "screenpay");
            gst_element_link(pay, peer.webrtc);
            gst_object_unref(pay);
            setTransceiverPreferences(
                peer.webrtc, 0,
                QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,"
                               "payload=%1,clock-rate=90000,ssrc=(uint)%2")
                    .arg(kVideoPayload)
                    .arg(kScreenSsrc)
                    .toUtf8()
                    .constData());
            watchBus(peer.pipeline);
            gst_element_set_state(peer.pipeline, GST_STATE_PLAYING);
        } else {
            gst_element_sync_state_with_parent(peer.webrtc);
            linkTee(peer, vRtpTee, peer.webrtc);
            linkTee(peer, aRtpTee, peer.webrtc);
            setTransceiverPreferences(
                peer.webrtc, 0,
                QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,"
                               "payload=%1,clock-rate=90000,ssrc=(uint)%2")
                    .arg(kVideoPayload)
                    .arg(kVideoSsrc)
                    .toUtf8()
                    .constData());
            setTransceiverPreferences(
                peer.webrtc, 1,
                QStringLiteral("application/x-rtp,media=audio,encoding-name=OPUS,"
                               "payload=%1,clock-rate=48000,encoding-params=(string)2,"
                               "ssrc=(uint)%2")
                    .arg(kAudioPayload)
                    .arg(kAudioSsrc)
                    .toUtf8()
                    .constData());
            forceKeyFrame();
        }
        peers.insert(handle, peer);
        createOffer(handle);
    }

    void createOffer(qint64 handle) { createDescription(handle, true); }

    // Asks a webrtcbin for its offer or answer; it arrives in offerReady or answerReady.
    void createDescription(qint64 handle, bool offer) {
        GstElement* webrtc = peers.value(handle).webrtc;
        GstPromise* promise = gst_promise_new_with_change_func(
            [](GstPromise* p, gpointer data) {
                auto* cbd = static_cast<CallbackData*>(data);
                const GstStructure* reply = gst_promise_get_reply(p);
                GstWebRTCSessionDescription* desc = nullptr;
                if (reply)
                    gst_structure_get(reply, cbd->offer ? "offer" : "answer",
                                      gst_webrtc_session_description_get_type(), &desc, nullptr);
                gst_promise_unref(p);
                if (!desc) return;
                gchar* text = gst_sdp_message_as_text(desc->sdp);
                const QString sdp = QString::fromUtf8(text);
                g_free(text);
                GstRoomEngine* engine = cbd->engine;
                const qint64 h = cbd->handle;
                const bool isOffer = cbd->offer;
                QMetaObject::invokeMethod(
                    engine,
                    [engine, h, desc, sdp, isOffer] {
                        if (isOffer)
                            engine->d->offerReady(h, desc, sdp);
                        else
                            engine->d->answerReady(h, desc, sdp);
                        gst_webrtc_session_description_free(desc);
                    },
                    Qt::QueuedConnection);
            },
            new CallbackData{q, handle, offer},
            [](gpointer data) { delete static_cast<CallbackData*>(data); });
        g_signal_emit_by_name(webrtc, offer ? "create-offer" : "create-answer", nullptr, promise);
    }

    void offerReady(qint64 handle, GstWebRTCSessionDescription* offer, const QString& sdp) {
        auto it = peers.find(handle);
        if (it == peers.end()) return;
        g_signal_emit_by_name(it->webrtc, "set-local-description", offer, nullptr);
        const bool screen = it->screen;
        QJsonObject body{{"request", "publish"}};
        if (!screen) body.insert(QStringLiteral("display"), ownDisplay());
        sendMessage(handle, body, QJsonObject{{"type", "offer"}, {"sdp", sdp}},
                    [this, handle](const QJsonObject& a) {
                        if (const int code = JanusClient::errorCode(a)) {
                            logLine(kEngineTag, QStringLiteral("发布失败 code=%1 %2")
                                                    .arg(code)
                                                    .arg(JanusClient::errorText(a)));
                            if (handle == mainHandle) failEntry(-code);
                            return;
                        }
                        applyRemoteSdp(handle, a.value("jsep").toObject(),
                                       GST_WEBRTC_SDP_TYPE_ANSWER);
                    });
    }

    void applyRemoteSdp(qint64 handle, const QJsonObject& jsep, GstWebRTCSDPType type) {
        auto it = peers.find(handle);
        if (it == peers.end() || jsep.isEmpty()) return;
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new_from_text(jsep.value("sdp").toString().toUtf8().constData(), &sdp);
        if (!sdp) return;
        GstWebRTCSessionDescription* desc = gst_webrtc_session_description_new(type, sdp);
        g_signal_emit_by_name(it->webrtc, "set-remote-description", desc, nullptr);
        gst_webrtc_session_description_free(desc);
    }

    void subscribe(qint64 feedId) {
        attachHandle([this, feedId](qint64 handle) {
            if (state != State::inRoom || !feeds.contains(feedId)) {
                sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", handle}}, {}, true);
                return;
            }
            if (!ensureRecvPipeline()) return;
            const Feed feed = feeds.value(feedId);
            feeds[feedId].handle = handle;
            Peer peer;
            peer.handle = handle;
            peer.feedId = feedId;
            peer.pipeline = recvPipe;
            peer.recv = std::make_shared<RecvStream>();
            peer.recv->userId = feed.userId;
            peer.recv->stream = feed.screen ? RtcVideoStreamType::sub : RtcVideoStreamType::big;
            peer.recv->viewId = pendingViews.value(viewKey(feed.userId, peer.recv->stream));
            peer.webrtc = newWebrtc(recvPipe, handle);
            if (!peer.webrtc) return;
            g_signal_connect_data(peer.webrtc, "pad-added",
                                  G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer data) {
                                      auto* cb = static_cast<CallbackData*>(data);
                                      cb->engine->d->onRemotePad(cb->handle, pad);
                                  }),
                                  new CallbackData{q, handle}, freeCallbackData, GConnectFlags(0));
            gst_element_sync_state_with_parent(peer.webrtc);
            {
                // Streams added from GStreamer's threads look their peer up here.
                QMutexLocker lock(&recvMapMutex);
                recvByHandle.insert(handle, peer.recv);
            }
            peers.insert(handle, peer);
            const QJsonObject body{{"request", "join"},
                                   {"ptype", "subscriber"},
                                   {"room", qint64(params.roomId)},
                                   {"token", params.userSig},
                                   {"streams", QJsonArray{QJsonObject{{"feed", feedId}}}}};
            sendMessage(handle, body, {}, [this, handle](const QJsonObject& a) {
                if (const int code = JanusClient::errorCode(a)) {
                    logLine(kEngineTag, QStringLiteral("订阅失败 code=%1").arg(code));
                    return;
                }
                answerOffer(handle, a.value("jsep").toObject());
            });
        });
    }

    QMutex recvMapMutex;
    QHash<qint64, std::shared_ptr<RecvStream>> recvByHandle;  // guarded by recvMapMutex

    static QString viewKey(const QString& user, RtcVideoStreamType stream) {
        return user + QLatin1Char('/') + QString::number(int(stream));
    }

    void answerOffer(qint64 handle, const QJsonObject& jsep) {
        auto it = peers.find(handle);
        if (it == peers.end()) return;
        applyRemoteSdp(handle, jsep, GST_WEBRTC_SDP_TYPE_OFFER);
        createDescription(handle, false);
    }

    void answerReady(qint64 handle, GstWebRTCSessionDescription* answer, const QString& sdp) {
        auto it = peers.find(handle);
        if (it == peers.end()) return;
        g_signal_emit_by_name(it->webrtc, "set-local-description", answer, nullptr);
        sendMessage(handle, QJsonObject{{"request", "start"}},
                    QJsonObject{{"type", "answer"}, {"sdp", sdp}});
    }

    // GStreamer's thread: a remote stream arrived on a subscriber.
    void onRemotePad(qint64 handle, GstPad* pad) {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
        std::shared_ptr<RecvStream> recv;
        {
            QMutexLocker lock(&recvMapMutex);
            recv = recvByHandle.value(handle);
        }
        if (!recv || !recvPipe) return;
        GstCaps* caps = gst_pad_get_current_caps(pad);
        if (!caps) caps = gst_pad_query_caps(pad, nullptr);
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        const QString media = QString::fromUtf8(gst_structure_get_string(s, "media"));
        gst_caps_unref(caps);
        const bool video = media == QLatin1String("video");
        QString error;
        GstElement* bin = makeBin(
            video ? QStringLiteral(
                        "queue name=in ! rtpvp8depay ! vp8dec threads=1 ! videoconvert ! "
                        "video/x-raw,format=BGRx ! appsink name=vsink sync=true async=false "
                        "max-buffers=2 drop=true")
                  : QStringLiteral(
                        "queue name=in ! rtpopusdepay ! opusdec ! audioconvert ! audioresample ! "
                        "volume name=uvol"),
            &error, video ? nullptr : "uvol", "in");
        if (!bin) {
            logLine(kEngineTag, QStringLiteral("remote stream chain failed: ") + error);
            return;
        }
        auto* holder = new std::shared_ptr<RecvStream>(recv);
        auto freeHolder = [](gpointer data) {
            delete static_cast<std::shared_ptr<RecvStream>*>(data);
        };
        GstPad* binSink = gst_element_get_static_pad(bin, "sink");
        gst_pad_add_probe(
            binSink, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                (*static_cast<std::shared_ptr<RecvStream>*>(data))->lastRtpMs = rtcNowMs();
                return GST_PAD_PROBE_OK;
            },
            holder, freeHolder);
        gst_bin_add(GST_BIN(recvPipe), bin);
        if (video) {
            GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "vsink");
            GstAppSinkCallbacks cbs{};
            cbs.new_sample = [](GstAppSink* appsink, gpointer data) -> GstFlowReturn {
                auto& r = *static_cast<std::shared_ptr<RecvStream>*>(data);
                GstSample* sample = gst_app_sink_pull_sample(appsink);
                if (!sample) return GST_FLOW_OK;
                const QImage image = imageFromSample(sample);
                gst_sample_unref(sample);
                r->videoFrames++;
                {
                    QMutexLocker lock(&r->mutex);
                    r->last = image;
                }
                if (const qint64 view = r->viewId.load())
                    VideoViewRegistry::instance().postFrame(view, image);
                return GST_FLOW_OK;
            };
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs,
                                       new std::shared_ptr<RecvStream>(recv), freeHolder);
            gst_object_unref(sink);
        } else {
            GstElement* vol = gst_bin_get_by_name(GST_BIN(bin), "uvol");
            const bool muted = mutedUsersSnapshot().contains(recv->userId);
            g_object_set(vol, "mute", muted ? TRUE : FALSE, nullptr);
            gst_object_unref(vol);
            GstPad* src = gst_element_get_static_pad(bin, "src");
            gst_pad_add_probe(
                src, GST_PAD_PROBE_TYPE_BUFFER,
                [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
                    (*static_cast<std::shared_ptr<RecvStream>*>(data))->audioBuffers++;
                    return GST_PAD_PROBE_OK;
                },
                new std::shared_ptr<RecvStream>(recv), freeHolder);
            GstPad* mixPad = gst_element_request_pad_simple(mixer, "sink_%u");
            gst_pad_link(src, mixPad);
            gst_object_unref(src);
            QMutexLocker lock(&recv->mutex);
            recv->mixerPads.append(mixPad);
        }
        gst_element_sync_state_with_parent(bin);
        gst_pad_link(pad, binSink);
        gst_object_unref(binSink);
        QMutexLocker lock(&recv->mutex);
        recv->elements.append(bin);
    }

    QMutex mutedMutex;
    QSet<QString> mutedSnapshot;  // guarded by mutedMutex: read from GStreamer's threads
    QSet<QString> mutedUsersSnapshot() {
        QMutexLocker lock(&mutedMutex);
        return mutedSnapshot;
    }

    void removePeer(qint64 handle) {
        Peer peer = peers.take(handle);
        if (!peer.webrtc) return;
        {
            QMutexLocker lock(&recvMapMutex);
            recvByHandle.remove(handle);
        }
        if (peer.ownsPipeline) {
            gst_element_set_state(peer.pipeline, GST_STATE_NULL);
            gst_object_unref(peer.pipeline);
            return;
        }
        for (GstPad* teePad : peer.teePads) {
            GstElement* tee = gst_pad_get_parent_element(teePad);
            GstPad* peerPad = gst_pad_get_peer(teePad);
            if (peerPad) {
                gst_pad_unlink(teePad, peerPad);
                gst_object_unref(peerPad);
            }
            gst_element_release_request_pad(tee, teePad);
            gst_object_unref(teePad);
            gst_object_unref(tee);
        }
        for (GstElement* queue : peer.queues) {
            gst_element_set_state(queue, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(peer.pipeline), queue);
        }
        gst_element_set_state(peer.webrtc, GST_STATE_NULL);
        if (peer.recv) {
            QList<GstElement*> elements;
            QList<GstPad*> mixerPads;
            {
                QMutexLocker lock(&peer.recv->mutex);
                elements = peer.recv->elements;
                mixerPads = peer.recv->mixerPads;
                peer.recv->elements.clear();
                peer.recv->mixerPads.clear();
            }
            for (GstElement* e : elements) {
                gst_element_set_state(e, GST_STATE_NULL);
                gst_bin_remove(GST_BIN(peer.pipeline), e);
            }
            for (GstPad* p : mixerPads) {
                gst_element_release_request_pad(mixer, p);
                gst_object_unref(p);
            }
        }
        gst_bin_remove(GST_BIN(peer.pipeline), peer.webrtc);
    }

    // --- room events -------------------------------------------------------------------
    void onJanusEvent(const QJsonObject& m) {
        const QString kind = m.value("janus").toString();
        const qint64 sender = m.value("sender").toInteger();
        if (kind == QLatin1String("timeout")) {
            if (state == State::inRoom)
                exitWith(RtcExitReason::enteredElsewhere);
            else
                failEntry(kEnterTimedOut);
            return;
        }
        if (kind == QLatin1String("trickle")) {
            const QJsonObject c = m.value("candidate").toObject();
            auto it = peers.find(sender);
            if (it == peers.end() || c.value("completed").toBool()) return;
            g_signal_emit_by_name(it->webrtc, "add-ice-candidate",
                                  guint(c.value("sdpMLineIndex").toInt()),
                                  c.value("candidate").toString().toUtf8().constData());
            return;
        }
        if (kind == QLatin1String("webrtcup")) {
            auto it = peers.find(sender);
            if (it != peers.end()) it->up = true;
            if (sender == mainHandle) completeEntry();
            return;
        }
        if (kind == QLatin1String("slowlink") || kind == QLatin1String("media") ||
            kind == QLatin1String("hangup") || kind == QLatin1String("detached")) {
            debugLine(kEngineTag, JanusClient::forLog(m));
            return;
        }
        if (kind != QLatin1String("event")) return;
        const QJsonObject data = JanusClient::pluginData(m);
        const QString what = data.value("videoroom").toString();
        if (what == QLatin1String("destroyed")) {
            if (state == State::entering)
                failEntry(-426);
            else
                exitWith(RtcExitReason::roomDissolved);
            return;
        }
        if (data.contains("publishers")) handlePublishers(data.value("publishers").toArray());
        if (data.contains("display") && data.contains("id") && !data.contains("publishers"))
            handleDisplay(data.value("id").toInteger(), data.value("display"));
        if (data.contains("unpublished")) {
            const QJsonValue v = data.value("unpublished");
            if (v.isDouble()) removeFeed(v.toInteger(), RtcLeaveReason::ownExit);
        }
        if (data.contains("leaving")) {
            const QJsonValue v = data.value("leaving");
            if (v.isString() && sender == mainHandle) {
                if (data.value("reason").toString() == QLatin1String("kicked"))
                    exitWith(RtcExitReason::removedByHost);
                return;
            }
            if (v.isDouble()) removeUserOfFeed(v.toInteger(), RtcLeaveReason::ownExit);
        }
        if (data.contains("kicked"))
            removeUserOfFeed(data.value("kicked").toInteger(), RtcLeaveReason::removed);
        if (data.contains("error_code") && sender == mainHandle)
            logLine(kEngineTag, QStringLiteral("janus error %1: %2")
                                    .arg(data.value("error_code").toInt())
                                    .arg(data.value("error").toString()));
    }

    void handlePublishers(const QJsonArray& publishers) {
        if (state != State::inRoom) {
            for (const QJsonValue& p : publishers) pendingPublishers.append(p);
            return;
        }
        for (const QJsonValue& value : publishers) {
            const QJsonObject p = value.toObject();
            const qint64 id = p.value("id").toInteger();
            const QJsonObject display = parseDisplay(p.value("display"));
            const QString user = display.value("u").toString();
            if (user.isEmpty() || user == params.userId || feeds.contains(id)) continue;
            Feed feed;
            feed.userId = user;
            feed.screen = display.value("s").toInt() == 1;
            feed.video = display.value("v").toInt() == 1;
            feed.audio = display.value("a").toInt() == 1;
            feeds.insert(id, feed);
            if (feed.screen) {
                post([user](RtcListener& l) { Q_EMIT l.onUserSubStreamAvailable(user, true); });
            } else {
                if (!knownUsers.contains(user)) {
                    knownUsers.insert(user);
                    post([user](RtcListener& l) { Q_EMIT l.onRemoteUserEnterRoom(user); });
                }
                if (feed.video)
                    post([user](RtcListener& l) { Q_EMIT l.onUserVideoAvailable(user, true); });
                if (feed.audio)
                    post([user](RtcListener& l) { Q_EMIT l.onUserAudioAvailable(user, true); });
            }
            subscribe(id);
        }
    }

    void handleDisplay(qint64 id, const QJsonValue& displayValue) {
        auto it = feeds.find(id);
        if (it == feeds.end()) {
            // A publisher announced while this entry was still completing
            // waits in the pending list: it takes the newer display.
            for (qsizetype i = 0; i < pendingPublishers.size(); ++i) {
                QJsonObject p = pendingPublishers.at(i).toObject();
                if (p.value("id").toInteger() != id) continue;
                p.insert(QStringLiteral("display"), displayValue);
                pendingPublishers.replace(i, p);
            }
            return;
        }
        if (it->screen) return;
        const QJsonObject display = parseDisplay(displayValue);
        const bool video = display.value("v").toInt() == 1;
        const bool audio = display.value("a").toInt() == 1;
        const QString user = it->userId;
        if (video != it->video)
            post([user, video](RtcListener& l) { Q_EMIT l.onUserVideoAvailable(user, video); });
        if (audio != it->audio)
            post([user, audio](RtcListener& l) { Q_EMIT l.onUserAudioAvailable(user, audio); });
        it->video = video;
        it->audio = audio;
    }

    void removeFeed(qint64 id, RtcLeaveReason reason) {
        if (!feeds.contains(id)) return;
        const Feed feed = feeds.take(id);
        if (feed.handle) {
            removePeer(feed.handle);
            sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", feed.handle}}, {}, true);
        }
        const QString user = feed.userId;
        if (feed.screen) {
            post([user](RtcListener& l) { Q_EMIT l.onUserSubStreamAvailable(user, false); });
            return;
        }
        if (feed.video)
            post([user](RtcListener& l) { Q_EMIT l.onUserVideoAvailable(user, false); });
        if (feed.audio)
            post([user](RtcListener& l) { Q_EMIT l.onUserAudioAvailable(user, false); });
        if (knownUsers.remove(user)) {
            const int r = static_cast<int>(reason);
            post([user, r](RtcListener& l) { Q_EMIT l.onRemoteUserLeaveRoom(user, r); });
        }
    }

    // A participant left or was removed: all of its user's feeds go.
    void removeUserOfFeed(qint64 id, RtcLeaveReason reason) {
        if (!feeds.contains(id)) return;
        const QString user = feeds.value(id).userId;
        const bool screen = feeds.value(id).screen;
        if (screen) {
            removeFeed(id, reason);
            return;
        }
        QList<qint64> ids;
        for (auto it = feeds.begin(); it != feeds.end(); ++it)
            if (it->userId == user && it->screen) ids.append(it.key());
        for (qint64 other : ids) removeFeed(other, reason);
        removeFeed(id, reason);
    }

    void announceOwnState() {
        if (state != State::inRoom || !mainHandle || role != RtcRole::anchor) return;
        // One configure at a time: janus may apply two quick ones in either
        // order, and the room would keep the older state (a camera that is
        // on announced as off). The newest state goes once the last is answered.
        if (configuring) {
            configureAgain = true;
            return;
        }
        configuring = true;
        const quint64 at = epoch;
        sendMessage(mainHandle, QJsonObject{{"request", "configure"}, {"display", ownDisplay()}},
                    {}, [this, at](const QJsonObject& a) {
                        if (at != epoch) return;
                        configuring = false;
                        checkSessionAnswer(a);
                        if (configureAgain) {
                            configureAgain = false;
                            announceOwnState();
                        }
                    });
    }

    // --- health -------------------------------------------------------------------------
    void checkMedia() {
        if (state != State::inRoom) return;
        const qint64 now = rtcNowMs();
        bool silent = false;
        bool anyExpected = false;
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            if (!it->recv || !feeds.contains(it->feedId)) continue;
            const Feed& feed = feeds[it->feedId];
            if (!feed.video && !feed.audio && !feed.screen) continue;
            const qint64 last = it->recv->lastRtpMs.load();
            if (last == 0) continue;  // not flowing yet
            anyExpected = true;
            if (now - last > kMediaSilenceMs) silent = true;
        }
        if (silent)
            loseConnection();
        else if (connectionLost && anyExpected && janus && janus->isOpen())
            recover();
    }

    void collectStats() {
        if (state != State::inRoom) return;
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            if (!it->webrtc) continue;
            const qint64 handle = it.key();
            GstPromise* promise = gst_promise_new_with_change_func(
                [](GstPromise* p, gpointer data) {
                    auto* cbd = static_cast<CallbackData*>(data);
                    const GstStructure* reply = gst_promise_get_reply(p);
                    StatsSample sample = reply ? parseStats(reply) : StatsSample{};
                    gst_promise_unref(p);
                    GstRoomEngine* engine = cbd->engine;
                    const qint64 h = cbd->handle;
                    QMetaObject::invokeMethod(
                        engine, [engine, h, sample] { engine->d->onStats(h, sample); },
                        Qt::QueuedConnection);
                },
                new CallbackData{q, handle},
                [](gpointer data) { delete static_cast<CallbackData*>(data); });
            g_signal_emit_by_name(it->webrtc, "get-stats", nullptr, promise);
        }
        reportStats();
    }

    struct StatsSample {
        double fractionLost = -1;
        double rtt = -1;
        qint64 packetsLost = 0;
        qint64 packetsReceived = 0;
        double jitter = 0;
        bool hasRemoteInbound = false;
    };

    static StatsSample parseStats(const GstStructure* reply) {
        StatsSample out;
        const int n = gst_structure_n_fields(reply);
        for (int i = 0; i < n; ++i) {
            const GValue* v =
                gst_structure_get_value(reply, gst_structure_nth_field_name(reply, i));
            if (!GST_VALUE_HOLDS_STRUCTURE(v)) continue;
            const GstStructure* s = gst_value_get_structure(v);
            const QString name = QString::fromUtf8(gst_structure_get_name(s));
            if (name == QLatin1String("remote-inbound-rtp")) {
                out.hasRemoteInbound = true;
                double d = 0;
                if (gst_structure_get_double(s, "fraction-lost", &d))
                    out.fractionLost = std::max(out.fractionLost, d);
                if (gst_structure_get_double(s, "round-trip-time", &d))
                    out.rtt = std::max(out.rtt, d);
            } else if (name == QLatin1String("inbound-rtp")) {
                gint64 lost = 0;
                guint64 received = 0;
                double jitter = 0;
                if (gst_structure_get_int64(s, "packets-lost", &lost)) out.packetsLost += lost;
                if (gst_structure_get_uint64(s, "packets-received", &received))
                    out.packetsReceived += qint64(received);
                if (gst_structure_get_double(s, "jitter", &jitter))
                    out.jitter = std::max(out.jitter, jitter);
            }
        }
        return out;
    }

    QHash<qint64, StatsSample> lastStats;
    QHash<qint64, StatsSample> prevStats;

    void onStats(qint64 handle, const StatsSample& sample) {
        if (!peers.contains(handle)) return;
        prevStats.insert(handle, lastStats.value(handle));
        lastStats.insert(handle, sample);
        if (peers.value(handle).publisher && sample.hasRemoteInbound && sample.rtt >= 0)
            lastRtcpMs = rtcNowMs();
    }

    void reportStats() {
        if (lastStats.isEmpty()) return;  // unknown until the first report
        RtcStatistics stats;
        QList<RtcQualityInfo> remote;
        int upLoss = 0;
        int rtt = 0;
        bool anyPublisher = false;
        qint64 lostDelta = 0;
        qint64 recvDelta = 0;
        for (auto it = peers.begin(); it != peers.end(); ++it) {
            if (!lastStats.contains(it.key())) continue;
            const StatsSample s = lastStats.value(it.key());
            if (it->publisher) {
                anyPublisher = true;
                if (s.fractionLost >= 0) upLoss = std::max(upLoss, int(s.fractionLost * 100));
                // Whole milliseconds, rounded up: a loopback round trip of
                // 0.3 ms is measured, not unknown.
                if (s.rtt >= 0) rtt = std::max(rtt, int(std::ceil(s.rtt * 1000)));
            } else if (it->recv) {
                const StatsSample p = prevStats.value(it.key());
                const qint64 lost = std::max<qint64>(0, s.packetsLost - p.packetsLost);
                const qint64 got = std::max<qint64>(0, s.packetsReceived - p.packetsReceived);
                lostDelta += lost;
                recvDelta += got;
                RtcRemoteStatistics r;
                r.userId = it->recv->userId;
                r.streamType = it->recv->stream;
                r.packetLoss = got + lost > 0 ? quint32(lost * 100 / (got + lost)) : 0;
                r.jitterMs = quint32(s.jitter * 1000);
                r.packetsReceived = s.packetsReceived;
                stats.remoteStatistics.append(r);
                remote.append({r.userId, qualityFrom(int(r.packetLoss), int(r.jitterMs) * 2)});
            }
        }
        stats.upLoss = quint32(upLoss);
        stats.rtt = quint32(rtt);
        stats.downLoss =
            recvDelta + lostDelta > 0 ? quint32(lostDelta * 100 / (recvDelta + lostDelta)) : 0;
        RtcQuality local = qualityFrom(std::max(upLoss, int(stats.downLoss)), rtt);
        const bool rtcpSilent =
            anyPublisher && lastRtcpMs > 0 && rtcNowMs() - lastRtcpMs > kRtcpSilenceMs;
        if (rtcpSilent || connectionLost) local = RtcQuality::down;
        post([stats](RtcListener& l) { Q_EMIT l.onStatistics(stats); });
        post([local, remote](RtcListener& l) {
            Q_EMIT l.onNetworkQuality(RtcQualityInfo{QString(), local}, remote);
        });
        if (rtcpSilent) sendKeepAlive();
    }

    // --- views -----------------------------------------------------------------------------
    void onViewRemoved(qint64 id) {
        if (previewView.load() == id) previewView = 0;
        for (auto it = peers.begin(); it != peers.end(); ++it)
            if (it->recv && it->recv->viewId.load() == id) it->recv->viewId = 0;
        for (auto it = pendingViews.begin(); it != pendingViews.end();)
            it = it.value() == id ? pendingViews.erase(it) : std::next(it);
    }

    std::shared_ptr<RecvStream> recvOf(const QString& user, RtcVideoStreamType type) const {
        for (auto it = peers.begin(); it != peers.end(); ++it)
            if (it->recv && it->recv->userId == user && it->recv->stream == type) return it->recv;
        return nullptr;
    }

    // --- screen ----------------------------------------------------------------------------
    GstElement* buildScreenPipeline() {
        QString src = QStringLiteral("ximagesrc use-damage=false show-pointer=%1")
                          .arg(screenProperty.enableCaptureMouse ? QStringLiteral("true")
                                                                 : QStringLiteral("false"));
        QSize sourceSize(1280, 720);
        if (screenTarget.type == RtcScreenCaptureSourceType::window) {
            src += QStringLiteral(" xid=%1").arg(screenTarget.sourceId);
        } else {
            QRect area = screenTarget.geometry;
            if (!screenRect.isEmpty())
                area =
                    QRect(area.x() + screenRect.left, area.y() + screenRect.top,
                          screenRect.right - screenRect.left, screenRect.bottom - screenRect.top);
            if (area.isValid()) {
                src += QStringLiteral(" startx=%1 starty=%2 endx=%3 endy=%4")
                           .arg(area.left())
                           .arg(area.top())
                           .arg(area.right())
                           .arg(area.bottom());
                sourceSize = area.size();
            }
        }
        const QSize box = resolutionSize(screenParams.videoResolution, screenParams.resMode);
        QSize target = sourceSize.scaled(box, Qt::KeepAspectRatio);
        target = QSize(std::max(2, target.width() & ~1), std::max(2, target.height() & ~1));
        const int fps = screenParams.videoFps > 0 ? screenParams.videoFps : 15;
        const int kbps = screenParams.videoBitrate > 0 ? screenParams.videoBitrate : 1600;
        const QString description =
            src + QStringLiteral(
                      " ! videoconvert ! videoscale ! videorate ! "
                      "video/x-raw,format=I420,width=%1,height=%2,framerate=%3/1 ! "
                      "queue max-size-buffers=2 leaky=downstream ! "
                      "vp8enc deadline=1 cpu-used=4 end-usage=cbr target-bitrate=%4 "
                      "keyframe-max-dist=60 lag-in-frames=0 threads=1 ! "
                      "rtpvp8pay name=screenpay pt=%5 ssrc=%6 picture-id-mode=15-bit")
                      .arg(target.width())
                      .arg(target.height())
                      .arg(fps)
                      .arg(kbps * 1000)
                      .arg(kVideoPayload)
                      .arg(kScreenSsrc);
        GError* err = nullptr;
        GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &err);
        if (err) {
            logLine(kEngineTag,
                    QStringLiteral("screen capture failed: ") + QString::fromUtf8(err->message));
            g_error_free(err);
            if (pipeline) gst_object_unref(pipeline);
            return nullptr;
        }
        return pipeline;
    }
};

// ---------------------------------------------------------------------------------------

GstRoomEngine::GstRoomEngine(QObject* parent)
    : RtcEngine(parent),
      iceAddress_(qEnvironmentVariable("ZELVORA_RTC_LOCAL_IP", QStringLiteral("127.0.0.2"))) {
    d = std::make_unique<Impl>(this);
}

GstRoomEngine::~GstRoomEngine() {
    d.reset();
}

void GstRoomEngine::setTestSourcesEnabled(bool on) {
    d->testSources = on;
    d->devices.setTestSourcesEnabled(on);
}

RtcDeviceManager* GstRoomEngine::getDeviceManager() {
    return &d->devices;
}

void GstRoomEngine::enterRoom(const RtcEnterParams& params, RtcScene scene) {
    logLine(kEngineTag, QStringLiteral("enterRoom room=%1 user=%2 role=%3")
                            .arg(params.roomId)
                            .arg(params.userId)
                            .arg(int(params.role)));
    if (params.userId.isEmpty() || params.roomId == 0 || params.sdkAppId == 0) {
        d->teardown();
        d->post([](RtcListener& l) { Q_EMIT l.onEnterRoom(kEnterBadParams); });
        return;
    }
    if (serverUrl_.isEmpty()) {
        logLine(kEngineTag,
                QStringLiteral("no room server address for sdkAppId %1").arg(params.sdkAppId));
        d->teardown();
        d->post([](RtcListener& l) { Q_EMIT l.onEnterRoom(kEnterNoServer); });
        return;
    }
    d->begin(params, scene);
}

void GstRoomEngine::exitRoom() {
    const bool wasIn = d->state != Impl::State::out;
    d->teardown();
    d->stopCapture();
    // The next entry starts a send pipeline of its own: a camera restarted
    // in one that kept running reaches the encoder seconds late, and the
    // peers of the next room would wait that long for a first picture.
    d->destroySendPipeline();
    if (wasIn) d->post([](RtcListener& l) { Q_EMIT l.onExitRoom(0); });
}

void GstRoomEngine::switchRole(RtcRole role) {
    if (d->role == role) return;
    d->role = role;
    if (d->state != Impl::State::inRoom || !d->mainHandle) return;
    if (role == RtcRole::anchor) {
        d->startPublisher(d->mainHandle, false);
    } else {
        d->sendMessage(d->mainHandle, QJsonObject{{"request", "unpublish"}});
        const qint64 h = d->mainHandle;
        Impl::Peer peer = d->peers.value(h);
        if (peer.webrtc) {
            d->removePeer(h);
        }
    }
}

void GstRoomEngine::startLocalAudio(RtcAudioQuality) {
    if (d->micOn) return;
    if (!d->startMic()) return;
    d->micOn = true;
    d->announceOwnState();
}

void GstRoomEngine::stopLocalAudio() {
    if (!d->micOn && !d->micSource) return;
    d->stopMic();
    d->micOn = false;
    d->announceOwnState();
}

void GstRoomEngine::muteLocalAudio(bool mute) {
    if (d->micMuted == mute) return;
    d->micMuted = mute;
    if (d->micValve)
        g_object_set(d->micValve, "drop", (mute || !d->micSource) ? TRUE : FALSE, nullptr);
    d->announceOwnState();
}

void GstRoomEngine::muteAllRemoteAudio(bool mute) {
    d->allRemoteMuted = mute;
    if (d->outVolume) g_object_set(d->outVolume, "mute", mute ? TRUE : FALSE, nullptr);
}

void GstRoomEngine::muteRemoteAudio(const QString& userId, bool mute) {
    {
        QMutexLocker lock(&d->mutedMutex);
        if (mute)
            d->mutedSnapshot.insert(userId);
        else
            d->mutedSnapshot.remove(userId);
    }
    auto recv = d->recvOf(userId, RtcVideoStreamType::big);
    if (!recv) return;
    QList<GstElement*> elements;
    {
        QMutexLocker lock(&recv->mutex);
        elements = recv->elements;
    }
    for (GstElement* bin : elements) {
        if (GstElement* vol = gst_bin_get_by_name(GST_BIN(bin), "uvol")) {
            g_object_set(vol, "mute", mute ? TRUE : FALSE, nullptr);
            gst_object_unref(vol);
        }
    }
}

void GstRoomEngine::startLocalPreview(bool, qint64 viewId) {
    d->previewViewId = viewId;
    d->previewView = viewId;
    if (RtcVideoView* view = VideoViewRegistry::instance().view(viewId)) view->setMirrored(true);
    if (!d->cameraOn) {
        if (!d->startCamera()) return;
        d->cameraOn = true;
        d->announceOwnState();
    }
}

void GstRoomEngine::stopLocalPreview() {
    d->previewView = 0;
    if (!d->cameraOn && !d->camSource) return;
    d->stopCamera();
    d->cameraOn = false;
    d->announceOwnState();
}

void GstRoomEngine::startRemoteView(const QString& userId, RtcVideoStreamType type, qint64 viewId) {
    d->pendingViews.insert(Impl::viewKey(userId, type), viewId);
    if (auto recv = d->recvOf(userId, type)) recv->viewId = viewId;
}

void GstRoomEngine::stopRemoteView(const QString& userId, RtcVideoStreamType type) {
    d->pendingViews.remove(Impl::viewKey(userId, type));
    if (auto recv = d->recvOf(userId, type)) recv->viewId = 0;
}

void GstRoomEngine::setRemoteRenderParams(const QString& userId, RtcVideoStreamType type,
                                          const RtcRenderParams& params) {
    const qint64 viewId = d->pendingViews.value(Impl::viewKey(userId, type));
    if (RtcVideoView* view = VideoViewRegistry::instance().view(viewId)) {
        view->setFillMode(params.fillMode);
        view->setMirrored(params.mirrorType == RtcVideoMirrorType::enable);
    }
}

void GstRoomEngine::selectScreenCaptureTarget(const RtcScreenCaptureSource& source,
                                              const RtcRect& captureRect,
                                              const RtcScreenCaptureProperty& property) {
    d->screenTarget = source;
    d->screenRect = captureRect;
    d->screenProperty = property;
    d->screenSelected = true;
}

void GstRoomEngine::startScreenCapture(qint64, RtcVideoStreamType, const RtcVideoEncParam& params) {
    if (d->state != Impl::State::inRoom || d->screenRequested || !d->screenSelected) {
        logLine(
            kEngineTag,
            QStringLiteral("startScreenCapture ignored (not in a room, no target, or running)"));
        return;
    }
    d->screenRequested = true;
    d->screenParams = params;
    d->attachHandle([this](qint64 handle) {
        if (!d->screenRequested) {
            d->sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", handle}}, {}, true);
            return;
        }
        d->screenHandle = handle;
        d->joinAsPublisher(handle, true);
    });
}

void GstRoomEngine::stopScreenCapture() {
    if (!d->screenRequested) return;
    d->screenRequested = false;
    const qint64 handle = d->screenHandle;
    d->screenHandle = 0;
    if (!handle) return;
    d->removePeer(handle);
    d->sendMessage(handle, QJsonObject{{"request", "unpublish"}});
    d->sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", handle}}, {}, true);
}

QString GstRoomEngine::cameraSourceDescription(const QString& source,
                                               const BeautySettings& beauty) {
    // The picture is brought to the sent size and rate first, so that the
    // beauty stage works on those frames only (a camera's larger or faster
    // frames would cost it several times as much).
    QString description = source + QStringLiteral(
                                       " ! videoconvert ! videoscale ! videorate ! "
                                       "video/x-raw,width=%1,height=%2,framerate=%3/1")
                                       .arg(kCameraWidth)
                                       .arg(kCameraHeight)
                                       .arg(kCameraFps);
    const double sigmaPerLevel =
        beauty.style == RtcBeautyStyle::smooth ? kSmoothSigmaPerLevel : kNatureSigmaPerLevel;
    const int level = std::clamp(beauty.beauty, 0, 9);
    const int white = std::clamp(beauty.whiteness, 0, 9);
    const int ruddy = std::clamp(beauty.ruddiness, 0, 9);
    // Level 0 leaves an element out: the picture passes untouched.
    if (level > 0)
        description +=
            QStringLiteral(" ! gaussianblur sigma=%1 ! videoconvert").arg(level * sigmaPerLevel);
    if (white > 0 || ruddy > 0)
        description += QStringLiteral(" ! videobalance brightness=%1 saturation=%2")
                           .arg(white * kBrightnessPerLevel)
                           .arg(1.0 + ruddy * kSaturationPerLevel);
    description += QStringLiteral(
                       " ! videoconvert ! capsfilter name=camout "
                       "caps=\"video/x-raw,format=I420,width=%1,height=%2,"
                       "framerate=%3/1\"")
                       .arg(kCameraWidth)
                       .arg(kCameraHeight)
                       .arg(kCameraFps);
    return description;
}

void GstRoomEngine::setBeautyStyle(RtcBeautyStyle style, int beautyLevel, int whitenessLevel,
                                   int ruddinessLevel) {
    const BeautySettings before = d->beauty;
    d->beauty = {style, std::clamp(beautyLevel, 0, 9), std::clamp(whitenessLevel, 0, 9),
                 std::clamp(ruddinessLevel, 0, 9)};
    if (!d->camSource) return;
    const bool sameShape = (before.beauty > 0) == (d->beauty.beauty > 0) &&
                           (before.whiteness > 0 || before.ruddiness > 0) ==
                               (d->beauty.whiteness > 0 || d->beauty.ruddiness > 0);
    if (!sameShape) {
        d->startCamera();  // elements come in or go out: the camera stage is rebuilt
        return;
    }
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(d->camSource));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* e = GST_ELEMENT(g_value_get_object(&item));
        const QString factory = QString::fromUtf8(GST_OBJECT_NAME(gst_element_get_factory(e)));
        if (factory == QLatin1String("gaussianblur"))
            g_object_set(
                e, "sigma",
                d->beauty.beauty *
                    (style == RtcBeautyStyle::smooth ? kSmoothSigmaPerLevel : kNatureSigmaPerLevel),
                nullptr);
        else if (factory == QLatin1String("videobalance"))
            g_object_set(e, "brightness", d->beauty.whiteness * kBrightnessPerLevel, "saturation",
                         1.0 + d->beauty.ruddiness * kSaturationPerLevel, nullptr);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

QImage GstRoomEngine::renderBeautyTestFrame(const BeautySettings& beauty) {
    if (!gstReady()) return {};
    const QString description =
        cameraSourceDescription(QStringLiteral("videotestsrc num-buffers=1 pattern=smpte"),
                                beauty) +
        QStringLiteral(" ! videoconvert ! video/x-raw,format=BGRx ! appsink name=out sync=false");
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &err);
    if (err) {
        logLine(kEngineTag, QString::fromUtf8(err->message));
        g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return {};
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QImage image;
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        image = imageFromSample(sample);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return image;
}

QStringList GstRoomEngine::missingElements() {
    QStringList missing;
    if (!gstReady()) return {QStringLiteral("gstreamer")};
    for (const char* name : {"webrtcbin", "nicesrc", "vp8enc", "vp8dec", "opusenc", "opusdec",
                             "rtpvp8pay", "rtpopuspay", "rtpvp8depay", "rtpopusdepay",
                             "videotestsrc", "audiotestsrc", "textoverlay", "gaussianblur",
                             "videobalance", "audiomixer", "appsink", "valve", "ximagesrc"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory)
            missing << QString::fromLatin1(name);
        else
            gst_object_unref(factory);
    }
    return missing;
}

bool GstRoomEngine::isCaptureOpen() const {
    return d->camSource != nullptr || d->micSource != nullptr || d->screenHandle != 0;
}

bool GstRoomEngine::inRoom() const {
    return d->state == Impl::State::inRoom;
}

qint64 GstRoomEngine::encodedVideoFrames() const {
    return d->encodedVideo.load();
}

qint64 GstRoomEngine::encodedAudioFrames() const {
    return d->encodedAudio.load();
}

qint64 GstRoomEngine::receivedVideoFrames(const QString& userId, RtcVideoStreamType type) const {
    auto recv = d->recvOf(userId, type);
    return recv ? recv->videoFrames.load() : 0;
}

qint64 GstRoomEngine::receivedAudioBuffers(const QString& userId) const {
    auto recv = d->recvOf(userId, RtcVideoStreamType::big);
    return recv ? recv->audioBuffers.load() : 0;
}

QImage GstRoomEngine::lastRemoteFrame(const QString& userId, RtcVideoStreamType type) const {
    auto recv = d->recvOf(userId, type);
    if (!recv) return {};
    QMutexLocker lock(&recv->mutex);
    return recv->last;
}

QImage GstRoomEngine::lastPreviewFrame() const {
    QMutexLocker lock(&d->previewMutex);
    return d->lastPreview;
}

}  // namespace zelvora::rtc
