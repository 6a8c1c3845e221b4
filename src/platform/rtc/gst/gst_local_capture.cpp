// Local capture: camera and microphone sources in the send pipeline, the
// device they come from, and the camera's beauty stage.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include "platform/log.h"
#include "platform/rtc/gst/gst_room_engine_impl.h"
#include "platform/rtc/gst/test_picture_stamp.h"

namespace zelvora::rtc {

using namespace gstroom;

namespace {

// Beauty: sigma of the blur per level (smooth style is stronger than nature),
// brightness per whiteness level and saturation per ruddiness level.
constexpr double kSmoothSigmaPerLevel = 0.45;
// At level 9 this gives a sigma of 2.7, against 4.05 for the smooth style.
constexpr double kNatureSigmaPerLevel = 0.3;
// Added to videobalance's neutral brightness of 0, so whiteness 9 gives 0.225.
constexpr double kBrightnessPerLevel = 0.025;
// Added to the neutral saturation of 1.0, so ruddiness 9 gives 1.36.
constexpr double kSaturationPerLevel = 0.04;

}  // namespace

bool GstRoomEngine::Impl::usesTestCamera() {
    const RtcDeviceInfo cam = devices.getCurrentDevice(RtcDeviceType::camera);
    return cam.deviceId == kTestCameraId;
}

// Builds the launch text of the source alone; cameraSourceDescription() appends the rest. An empty
// result means that there is no camera, and startCamera() reports that as an error.
QString GstRoomEngine::Impl::cameraSourceText() {
    const RtcDeviceInfo cam = devices.getCurrentDevice(RtcDeviceType::camera);
    // No camera: nothing is sent (a test picture only when test sources are on).
    if (cam.deviceId.isEmpty()) return {};
    if (usesTestCamera()) {
        // The user id is drawn into the picture and becomes part of text that GStreamer parses, so
        // it has to be quoted.
        return QStringLiteral(
                   "videotestsrc is-live=true pattern=ball ! textoverlay text=%1 "
                   "valignment=top halignment=left font-desc=\"Sans 24\"")
            .arg(quoteForLaunch(params.userId));
    }
    // Real device ids are the hex form of the UTF-8 device path: "2f6465762f766964656f30" decodes
    // to "/dev/video0".
    return QStringLiteral("v4l2src device=%1")
        .arg(quoteForLaunch(QString::fromUtf8(QByteArray::fromHex(cam.deviceId.toLatin1()))));
}

// Follows the same rules as cameraSourceText(): empty for no device, a generated tone for the test
// id, otherwise a hex-coded device name.
QString GstRoomEngine::Impl::micSourceText() {
    const RtcDeviceInfo mic = devices.getCurrentDevice(RtcDeviceType::microphone);
    if (mic.deviceId.isEmpty()) return {};
    if (mic.deviceId == kTestMicrophoneId)
        return QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.2");
    return QStringLiteral("pulsesrc device=%1")
        .arg(quoteForLaunch(QString::fromUtf8(QByteArray::fromHex(mic.deviceId.toLatin1()))));
}

// Takes the member pointer by reference so that it is null afterwards, which other methods read as
// "not capturing". The element must reach the NULL state before gst_bin_remove() drops the bin's
// reference, because GStreamer does not allow a running element to be freed.
void GstRoomEngine::Impl::removeSource(GstElement*& source) {
    if (!source || !sendPipe) return;
    gst_element_set_state(source, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(sendPipe), source);
    source = nullptr;
}

// Also serves as a restart: a running source is replaced, which is how a device change and a new
// beauty shape take effect. It leaves cameraOn to the callers and reports failure both by the
// return value and through onError.
bool GstRoomEngine::Impl::startCamera() {
    if (cameraSourceText().isEmpty()) {
        // The old source may still be running on a device that is gone, so it is shut down before
        // the error is reported.
        stopCamera();
        const QString error = QStringLiteral("no camera");
        logLine(kEngineTag, QStringLiteral("the camera could not be opened: ") + error);
        post([error](RtcListener& l) { Q_EMIT l.onError(kErrCameraStartFailed, error); });
        return false;
    }
    if (!ensureSendPipeline()) return false;
    // The old source goes first, since a camera device usually cannot stream to two users at once.
    removeSource(camSource);
    QString error;
    // "camout" is the capsfilter that ends the description; makeBin() exposes its source pad as
    // the bin's "src".
    camSource = makeBin(cameraSourceDescription(cameraSourceText(), beauty), &error, "camout");
    if (!camSource) {
        logLine(kEngineTag, QStringLiteral("the camera could not be opened: ") + error +
                                QStringLiteral(" in ") +
                                cameraSourceDescription(cameraSourceText(), beauty));
        post([error](RtcListener& l) { Q_EMIT l.onError(kErrCameraStartFailed, error); });
        return false;
    }
    // The probe is attached before the bin joins the pipeline, so that it is in place for the
    // first buffer.
    if (usesTestCamera()) {
        GstPad* out = gst_element_get_static_pad(camSource, "src");
        addTimeStampProbe(out);
        gst_object_unref(out);
    }
    // The bin takes over the new element's floating reference. Linking comes before the state
    // change, because a live source that pushes into an unlinked pad stops with a not-linked
    // error.
    gst_bin_add(GST_BIN(sendPipe), camSource);
    gst_element_link(camSource, camTee);
    gst_element_sync_state_with_parent(camSource);
    // The valve opens once the source is linked. A key frame is then requested because receivers
    // cannot decode from the middle of a prediction chain after a gap or a change of picture.
    g_object_set(camValve, "drop", FALSE, nullptr);
    forceKeyFrame();
    return true;
}

// Closes the valve before the source is taken out. Without a send pipeline there is neither a
// valve to set nor a source to remove.
void GstRoomEngine::Impl::stopCamera() {
    if (!sendPipe) return;
    g_object_set(camValve, "drop", TRUE, nullptr);
    removeSource(camSource);
}

// Sends the request into the encoder's sink pad as if it came from upstream. The unset times make
// it apply to the next frame, and TRUE asks for the stream headers as well. The event is consumed
// by the call, while the pad reference has to be released here.
void GstRoomEngine::Impl::forceKeyFrame() {
    if (!vp8enc) return;
    GstPad* sink = gst_element_get_static_pad(vp8enc, "sink");
    gst_pad_send_event(sink,
                       gst_video_event_new_downstream_force_key_unit(
                           GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(sink);
}

// Takes the same steps in the same order as startCamera(), and likewise leaves micOn to the
// callers.
bool GstRoomEngine::Impl::startMic() {
    if (micSourceText().isEmpty()) {
        stopMic();
        const QString error = QStringLiteral("no microphone");
        logLine(kEngineTag, QStringLiteral("the microphone could not be opened: ") + error);
        post([error](RtcListener& l) { Q_EMIT l.onError(kErrMicStartFailed, error); });
        return false;
    }
    if (!ensureSendPipeline()) return false;
    removeSource(micSource);
    QString error;
    // The fixed caps give the rest of the branch 48 kHz mono whatever the device delivers, so a
    // change of microphone does not change the format.
    micSource = makeBin(
        micSourceText() +
            QStringLiteral(" ! audioconvert ! audioresample ! "
                           "capsfilter name=micout caps=\"audio/x-raw,rate=48000,channels=1\""),
        &error, "micout");
    if (!micSource) {
        logLine(kEngineTag, QStringLiteral("the microphone could not be opened: ") + error);
        post([error](RtcListener& l) { Q_EMIT l.onError(kErrMicStartFailed, error); });
        return false;
    }
    gst_bin_add(GST_BIN(sendPipe), micSource);
    gst_element_link(micSource, micIn);
    gst_element_sync_state_with_parent(micSource);
    // A muted microphone still captures and its buffers are dropped here, so unmuting later only
    // has to open the valve.
    g_object_set(micValve, "drop", micMuted ? TRUE : FALSE, nullptr);
    return true;
}

void GstRoomEngine::Impl::stopMic() {
    if (!sendPipe) return;
    g_object_set(micValve, "drop", TRUE, nullptr);
    removeSource(micSource);
}

// Resets the flags without announcing them to the room; exitRoom(), the quit handler and the
// destructor call teardown() first.
void GstRoomEngine::Impl::stopCapture() {
    stopCamera();
    stopMic();
    cameraOn = false;
    micOn = false;
    previewView = 0;
    previewViewId = 0;
}

// The source pointer is tested before the start call, so choosing another device does not switch
// on a camera or microphone that is off.
void GstRoomEngine::Impl::onCurrentDeviceChanged(RtcDeviceType type) {
    // A device in use that went away with nothing to fall back on ends its
    // track, and the room hears it is off.
    if (type == RtcDeviceType::camera && camSource && !startCamera()) {
        cameraOn = false;
        announceOwnState();
    }
    if (type == RtcDeviceType::microphone && micSource && !startMic()) {
        micOn = false;
        announceOwnState();
    }
    if (type == RtcDeviceType::speaker) attachSpeaker();
}

// Shared by the live camera and renderBeautyTestFrame(), so both run the same stage. The arg()
// calls bind to the literal and not to the joined string, so a "%1" inside source is left alone.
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
    // Clamped here too, because this static function can be called with settings that did not pass
    // through setBeautyStyle().
    const int level = std::clamp(beauty.beauty, 0, 9);
    const int white = std::clamp(beauty.whiteness, 0, 9);
    const int ruddy = std::clamp(beauty.ruddiness, 0, 9);
    // Level 0 leaves an element out: the picture passes untouched.
    if (level > 0)
        description +=
            QStringLiteral(" ! gaussianblur sigma=%1 ! videoconvert").arg(level * sigmaPerLevel);
    // One element serves both levels, and a level of 0 keeps its neutral value: whiteness 4 with
    // ruddiness 0 gives brightness 0.1 and saturation 1.0.
    if (white > 0 || ruddy > 0)
        description += QStringLiteral(" ! videobalance brightness=%1 saturation=%2")
                           .arg(white * kBrightnessPerLevel)
                           .arg(1.0 + ruddy * kSaturationPerLevel);
    // The name "camout" must match the one startCamera() passes to makeBin().
    description += QStringLiteral(
                       " ! videoconvert ! capsfilter name=camout "
                       "caps=\"video/x-raw,format=I420,width=%1,height=%2,"
                       "framerate=%3/1\"")
                       .arg(kCameraWidth)
                       .arg(kCameraHeight)
                       .arg(kCameraFps);
    return description;
}

// Stores the clamped levels, then either updates the running elements or rebuilds the stage. With
// the camera off, storing is enough, as the next startCamera() reads them.
void GstRoomEngine::setBeautyStyle(RtcBeautyStyle style, int beautyLevel, int whitenessLevel,
                                   int ruddinessLevel) {
    const BeautySettings before = d->beauty;
    d->beauty = {style, std::clamp(beautyLevel, 0, 9), std::clamp(whitenessLevel, 0, 9),
                 std::clamp(ruddinessLevel, 0, 9)};
    if (!d->camSource) return;
    // The shape is which optional elements exist. Beauty 3 to 5 keeps it; 0 to 5 adds the blur;
    // whiteness 2 to 0 keeps videobalance as long as ruddiness is above 0 before and after.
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
        // The description gives the beauty elements no names, so they are recognised by the
        // factory that made them.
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
        // The value holds a reference to the element, which is dropped before the next step.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}

// Blocks the caller until a frame arrives or the wait ends. BGRx is the byte order that
// imageFromSample() reads as Format_RGB32, and sync=false hands the frame over without waiting for
// the clock.
QImage GstRoomEngine::renderBeautyTestFrame(const BeautySettings& beauty) {
    if (!gstReady()) return {};
    const QString description =
        cameraSourceDescription(QStringLiteral("videotestsrc num-buffers=1 pattern=smpte"),
                                beauty) +
        QStringLiteral(" ! videoconvert ! video/x-raw,format=BGRx ! appsink name=out sync=false");
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &err);
    // The parser can report an error and still return a partly built pipeline, so both are
    // released.
    if (err) {
        logLine(kEngineTag, QString::fromUtf8(err->message));
        g_error_free(err);
        if (pipeline) gst_object_unref(pipeline);
        return {};
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    QImage image;
    // Waits up to ten seconds; on a time-out or end of stream no sample comes back and the image
    // stays null.
    if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND)) {
        image = imageFromSample(sample);
        gst_sample_unref(sample);
    }
    // The pipeline must be in the NULL state before its last reference goes.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return image;
}

}  // namespace zelvora::rtc
