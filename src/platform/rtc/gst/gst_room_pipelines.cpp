// The send pipeline (camera and microphone branches, preview), the receive
// pipeline (mixer and speaker) and the screen share's pipeline.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include "platform/log.h"
#include "platform/rtc/gst/gst_room_engine_impl.h"
#include "platform/rtc/video_view_registry.h"

namespace zelvora::rtc {

using namespace gstroom;

// Called on whichever thread posted the message. Errors are logged and nothing more: the pipeline
// is neither stopped nor rebuilt from here.
gboolean GstRoomEngine::Impl::onBusMessage(GstBus*, GstMessage* message, gpointer data) {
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

// Installs onBusMessage as the pipeline's synchronous handler. Messages do not go on to the bus
// queue, so no GLib main loop is needed and polling this bus elsewhere would find nothing. It
// should be set before the pipeline starts, or early errors are missed.
void GstRoomEngine::Impl::watchBus(GstElement* pipeline) {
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

// Creates an element and logs the factory's name if its plugin is missing. The caller gets null in
// that case and otherwise a floating reference, which the bin it is added to takes over.
GstElement* GstRoomEngine::Impl::make(const char* factory, const char* name) {
    GstElement* e = gst_element_factory_make(factory, name);
    if (!e)
        logLine(kEngineTag,
                QStringLiteral("GStreamer element missing: ") + QString::fromLatin1(factory));
    return e;
}

// Builds the sending side once and returns true at once on later calls. Camera frames split at
// camTee into the encoder branch and the preview branch; sound has a single chain. Both encoded
// chains end in tees, to which linkTee attaches connections. No source is linked here, so camTee
// and micIn are the open ends where capture joins.
bool GstRoomEngine::Impl::ensureSendPipeline() {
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
    // These tees can be without a branch, for example before a publisher exists. By default a tee
    // then reports not-linked upstream, which would stop the source; with this setting it just
    // discards the data.
    g_object_set(camTee, "allow-not-linked", TRUE, nullptr);
    g_object_set(vRtpTee, "allow-not-linked", TRUE, nullptr);
    g_object_set(aRtpTee, "allow-not-linked", TRUE, nullptr);
    // At most two raw frames wait for the encoder and older ones are dropped, so a slow encoder
    // lowers the frame rate and does not add delay or hold up the preview.
    g_object_set(encQueue, "max-size-buffers", 2, "max-size-time", guint64(0), "max-size-bytes", 0,
                 "leaky", 2, nullptr);
    g_object_set(prevQueue, "max-size-buffers", 1, "max-size-time", guint64(0), "max-size-bytes", 0,
                 "leaky", 2, nullptr);
    // Both valves start closed: nothing is encoded until they are opened. The camera valve sits
    // behind camTee, so the preview runs even while no video is sent.
    g_object_set(camValve, "drop", TRUE, nullptr);
    g_object_set(micValve, "drop", TRUE, nullptr);
    // Tuned for live use: the shortest deadline, no frames held back for lookahead, and a key
    // frame after 60 frames at the latest.
    g_object_set(vp8enc, "deadline", gint64(1), "cpu-used", 4, "target-bitrate", kCameraBitrate,
                 "keyframe-max-dist", 60, "lag-in-frames", 0, "threads", 1, nullptr);
    gst_util_set_object_arg(G_OBJECT(vp8enc), "end-usage", "cbr");
    // Payload type and SSRC are the same constants that startPublisher puts into the offer; if
    // they differed, the receiver could not match the packets to the announced stream.
    g_object_set(vpay, "pt", kVideoPayload, "ssrc", kVideoSsrc, nullptr);
    gst_util_set_object_arg(G_OBJECT(vpay), "picture-id-mode", "15-bit");
    g_object_set(opusenc, "bitrate", kAudioBitrate, nullptr);
    gst_util_set_object_arg(G_OBJECT(opusenc), "frame-size", "20");
    g_object_set(apay, "pt", kAudioPayload, "ssrc", kAudioSsrc, nullptr);
    GstCaps* bgrx = gst_caps_from_string("video/x-raw,format=BGRx");
    g_object_set(prevCaps, "caps", bgrx, nullptr);
    gst_caps_unref(bgrx);
    // Without async the sink does not hold the pipeline's state change until a first frame, which
    // would not come as long as no camera is attached. Without sync each preview picture is shown
    // as soon as it is ready.
    g_object_set(prevSink, "sync", FALSE, "async", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
    GstAppSinkCallbacks cbs{};
    cbs.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        auto* self = static_cast<Impl*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_OK;
        const QImage image = imageFromSample(sample);
        gst_sample_unref(sample);
        {
            QMutexLocker lock(&self->previewMutex);
            // Stored even when no view is set, under a lock because this runs on a streaming
            // thread.
            self->lastPreview = image;
        }
        if (const qint64 view = self->previewView.load())
            VideoViewRegistry::instance().postFrame(view, image);
        return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(prevSink), &cbs, this, nullptr);

    // Elements must share a bin before they can be linked. The pipeline owns them from here on, so
    // the failure path below can free everything through destroySendPipeline.
    gst_bin_add_many(GST_BIN(sendPipe), camTee, encQueue, camValve, vp8enc, vpay, vRtpTee,
                     prevQueue, prevConvert, prevCaps, prevSink, micIn, micValve, aconv, aresample,
                     opusenc, apay, aRtpTee, nullptr);
    bool linked =
        gst_element_link_many(camTee, encQueue, camValve, vp8enc, vpay, vRtpTee, nullptr) &&
        gst_element_link_many(camTee, prevQueue, prevConvert, prevCaps, prevSink, nullptr) &&
        gst_element_link_many(micIn, micValve, aconv, aresample, opusenc, apay, aRtpTee, nullptr);
    if (!linked) {
        logLine(kEngineTag, QStringLiteral("the send pipeline could not be linked"));
        destroySendPipeline();
        return false;
    }
    GstPad* encSrc = gst_element_get_static_pad(vp8enc, "src");
    gst_pad_add_probe(
        encSrc, GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo*, gpointer data) -> GstPadProbeReturn {
            // Counts encoder output on a streaming thread, hence the atomic. It stands still while
            // the valve is closed, since nothing then reaches the encoder.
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

// The change to NULL comes first: it ends the streaming threads, whose callbacks use this object
// through a raw pointer. The other members point at elements owned by the pipeline, so they are
// cleared together with it. Camera peers keep elements in here and have to be removed beforehand.
void GstRoomEngine::Impl::destroySendPipeline() {
    if (!sendPipe) return;
    gst_element_set_state(sendPipe, GST_STATE_NULL);
    gst_object_unref(sendPipe);
    sendPipe = camTee = camValve = vp8enc = vRtpTee = micValve = aRtpTee = nullptr;
    camSource = micSource = micIn = nullptr;
}

// Builds the playing side once: the mixer joins the sound of all subscribers and feeds one volume
// element and one speaker. Subscribers add their webrtcbin and decoders to this same pipeline
// later.
bool GstRoomEngine::Impl::ensureRecvPipeline() {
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
    // Muting everybody may have been chosen before this element existed, so the stored flag is
    // applied when it is built.
    g_object_set(outVolume, "mute", allRemoteMuted ? TRUE : FALSE, nullptr);
    attachSpeaker();
    watchBus(recvPipe);
    gst_element_set_state(recvPipe, GST_STATE_PLAYING);
    return true;
}

// Connects the sink for the currently selected speaker behind outVolume, first removing the
// previous one, so it serves both the first build and a change of device. Without a receive
// pipeline it does nothing; ensureRecvPipeline calls it once there is one.
void GstRoomEngine::Impl::attachSpeaker() {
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
    // With no device, the test speaker or no pulsesink, sound goes to a fakesink. The mixer still
    // has a consumer, and sync keeps it running at real-time pace.
    if (!sink) sink = make("fakesink");
    g_object_set(sink, "sync", TRUE, "async", FALSE, nullptr);
    speaker = sink;
    gst_bin_add(GST_BIN(recvPipe), speaker);
    gst_element_link(outVolume, speaker);
    gst_element_sync_state_with_parent(speaker);
}

// Subscribers' elements live in this pipeline and their pads on the mixer, so removePeer must have
// run for them before this point.
void GstRoomEngine::Impl::destroyRecvPipeline() {
    if (!recvPipe) return;
    gst_element_set_state(recvPipe, GST_STATE_NULL);
    gst_object_unref(recvPipe);
    recvPipe = mixer = outVolume = speaker = nullptr;
}

// Composes the screen share as a launch description, from capture to the payloader named
// screenpay, whose open end startPublisher links to the webrtcbin. The pipeline is returned
// unstarted and belongs to the caller; null means the description could not be built.
GstElement* GstRoomEngine::Impl::buildScreenPipeline() {
    QString src = QStringLiteral("ximagesrc use-damage=false show-pointer=%1")
                      .arg(screenProperty.enableCaptureMouse ? QStringLiteral("true")
                                                             : QStringLiteral("false"));
    // Used for the aspect ratio when no area is known. A window share keeps this value, since the
    // window's own size is not read here.
    QSize sourceSize(1280, 720);
    if (screenTarget.type == RtcScreenCaptureSourceType::window) {
        src += QStringLiteral(" xid=%1").arg(screenTarget.sourceId);
    } else {
        QRect area = screenTarget.geometry;
        // The chosen rectangle is relative to the captured screen. On a screen at (1920,0), left
        // 100, top 50, right 740 and bottom 530 give an area at (2020,50) of 640x480.
        if (!screenRect.isEmpty())
            area = QRect(area.x() + screenRect.left, area.y() + screenRect.top,
                         screenRect.right - screenRect.left, screenRect.bottom - screenRect.top);
        if (area.isValid()) {
            // QRect's right and bottom are the last pixels inside, as ximagesrc expects: the
            // 640x480 area at (2020,50) gives endx=2659 and endy=529.
            src += QStringLiteral(" startx=%1 starty=%2 endx=%3 endy=%4")
                       .arg(area.left())
                       .arg(area.top())
                       .arg(area.right())
                       .arg(area.bottom());
            sourceSize = area.size();
        }
    }
    const QSize box = resolutionSize(screenParams.videoResolution, screenParams.resMode);
    // Fits the source into the box without distortion, enlarging it if it is smaller: 640x480 in a
    // 1280x720 box becomes 960x720.
    QSize target = sourceSize.scaled(box, Qt::KeepAspectRatio);
    // I420 halves the colour planes in both directions, so odd sizes are rounded down: 1000x799
    // fits the 1280x720 box as 901x720 and is sent as 900x720. The lower bound keeps very thin
    // areas from reaching zero.
    target = QSize(std::max(2, target.width() & ~1), std::max(2, target.height() & ~1));
    // Zero or negative settings select the defaults. At 15 frames per second the key frame limit
    // of 60 frames below comes to four seconds.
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
        // A parse error can still come with a partly built pipeline, which has to be freed as
        // well.
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

// Lists elements that are not installed, without creating any of them. If GStreamer itself is not
// ready, the registry cannot be asked and its name alone is returned. pulsesink is not checked,
// because attachSpeaker can do without it.
QStringList GstRoomEngine::missingElements() {
    QStringList missing;
    if (!gstReady()) return {QStringLiteral("gstreamer")};
    // nicesrc is not created by name in these pipelines; webrtcbin needs it for its ICE transport.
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

}  // namespace zelvora::rtc
