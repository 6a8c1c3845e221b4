// The GStreamer engine on its own (no room server): capture and encoding
// from the test sources, device lists, the beauty stage, the desktop's
// refused mobile requests, and video views.

#include <gtest/gtest.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QSignalSpy>

#include "platform/rtc/desktop_device_manager.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/gst/test_picture_stamp.h"
#include "platform/rtc/rtc_listener.h"
#include "platform/rtc/rtc_video_view.h"
#include "platform/rtc/video_view_registry.h"
#include "support/async.h"

namespace zelvora::test {
namespace {

using namespace rtc;

// Fails with the names of the GStreamer elements this machine lacks.
void expectGstElements() {
    // The list is asked for before an engine is used, so a missing plugin shows up by name and not
    // as a time-out while waiting for frames. All missing names go into one message.
    const QStringList missing = GstRoomEngine::missingElements();
    ASSERT_TRUE(missing.isEmpty()) << "GStreamer elements missing (run scripts/bootstrap.sh): "
                                   << missing.join(' ').toStdString();
}

// Follows the media from opening the sources through encoding to the drawn preview, then takes it
// back: mute, stop, release. Progress is read from the encoders' frame counters, which only grow,
// so "stopped" means that a counter stands still between two readings.
TEST(GstRoomEngineLocal, TestSourcesAreCapturedAndEncodedAndReleased) {
    expectGstElements();
    GstRoomEngine engine;
    engine.setTestSourcesEnabled(true);
    RtcVideoView view;
    view.resize(320, 180);
    // The view has to be shown, since the test later waits for frames that were really drawn.
    view.show();
    engine.startLocalPreview(true, view.viewId());
    engine.startLocalAudio(RtcAudioQuality::speech);
    EXPECT_TRUE(engine.isCaptureOpen());
    // Waiting for several frames and not just the first shows that the encoder keeps running. The
    // long limit is for slow machines; a fast one goes on as soon as the count is reached.
    ASSERT_TRUE(waitUntil([&] { return engine.encodedVideoFrames() >= 10; }, 20000))
        << "no encoded video from the test camera: " << engine.encodedVideoFrames();
    ASSERT_TRUE(waitUntil([&] { return engine.encodedAudioFrames() >= 25; }, 20000))
        << "no encoded audio from the test microphone: " << engine.encodedAudioFrames();
    ASSERT_TRUE(waitUntil([&] { return view.framesShown() > 0; }, 10000)) << "preview never drawn";
    // The view is 320x180 but the frame it holds is 640x360: the picture keeps its captured size
    // and is not reduced to the widget's.
    EXPECT_EQ(view.frame().size(), QSize(640, 360));
    // The test picture carries the time it was made.
    const std::optional<qint64> stamp = readTimeStamp(engine.lastPreviewFrame());
    ASSERT_TRUE(stamp.has_value()) << "no time stamp in the test picture";
    // Stamp and clock come from the same machine, so the age cannot be negative. The upper limit
    // of a minute only rules out a misread stamp; it is no measure of delay.
    const qint64 age = QDateTime::currentMSecsSinceEpoch() - *stamp;
    EXPECT_GE(age, 0);
    EXPECT_LT(age, 60000);
    // The counter-check: a reader that found a stamp in any picture would pass the test above as
    // well.
    QImage unstamped(640, 360, QImage::Format_RGB32);
    unstamped.fill(Qt::white);
    EXPECT_FALSE(readTimeStamp(unstamped).has_value()) << "a white picture has no stamp";
    EXPECT_TRUE(view.isMirrored()) << "the local camera is shown mirrored";

    // Muted: the microphone's encoder stops.
    engine.muteLocalAudio(true);
    // Frames already on their way may still be encoded after the mute, so the count is taken only
    // after 300 ms.
    pump(300);
    const qint64 audioMuted = engine.encodedAudioFrames();
    pump(500);
    // Up to two late frames are tolerated over half a second, far fewer than a running encoder
    // would add.
    EXPECT_LE(engine.encodedAudioFrames() - audioMuted, 2);

    engine.stopLocalPreview();
    engine.stopLocalAudio();
    // Capture counts as open while either source runs, so this is checked only after both have
    // been stopped.
    EXPECT_FALSE(engine.isCaptureOpen()) << "camera and microphone are released";
    const qint64 video = engine.encodedVideoFrames();
    pump(500);
    EXPECT_LE(engine.encodedVideoFrames() - video, 2);
}

TEST(GstRoomEngineLocal, DeviceListsShowTheTestDevicesAndFollowChanges) {
    GstRoomEngine engine;
    RtcDeviceManager* dm = engine.getDeviceManager();
    // Asks the manager anew on each call, so the same helper shows the lists before and after a
    // change.
    auto names = [dm](RtcDeviceType t) {
        QStringList out;
        for (const RtcDeviceInfo& d : dm->getDevicesList(t)) out << d.deviceName;
        return out;
    };
    // Checked before the test sources are switched on. Without this, a list that always held the
    // test camera would pass the rest.
    EXPECT_FALSE(names(RtcDeviceType::camera).contains(QStringLiteral("测试摄像头")));
    engine.setTestSourcesEnabled(true);
    const struct {
        RtcDeviceType type;
        const char* name;
    } cases[] = {{RtcDeviceType::camera, "测试摄像头"},
                 {RtcDeviceType::microphone, "测试麦克风"},
                 {RtcDeviceType::speaker, "静音扬声器"}};
    for (const auto& c : cases) {
        EXPECT_TRUE(names(c.type).contains(QString::fromUtf8(c.name))) << c.name;
        EXPECT_EQ(dm->getCurrentDevice(c.type).deviceName, QString::fromUtf8(c.name))
            << "test devices are the default ones";
    }
    // An unknown id is refused with a negative result; the exact code is left open.
    EXPECT_LT(dm->setCurrentDevice(RtcDeviceType::camera, QStringLiteral("no-such-camera")), 0);

    // A device change from the system reaches the observer and the lists stay whole.
    RtcDeviceObserver observer;
    dm->setDeviceObserver(&observer);
    QSignalSpy changed(&observer, &RtcDeviceObserver::onDeviceChanged);
    // The test camera is already the current one, yet choosing it again is expected to succeed and
    // to be announced once.
    EXPECT_EQ(dm->setCurrentDevice(RtcDeviceType::camera, kTestCameraId), 0);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }, 5000));
    // refreshFromSystem() is called through the desktop class. static_cast does not check the
    // type, so this relies on the engine handing out a DesktopDeviceManager.
    static_cast<DesktopDeviceManager*>(dm)->refreshFromSystem();
    for (const auto& c : cases) EXPECT_TRUE(names(c.type).contains(QString::fromUtf8(c.name)));

    // Swapping the camera while it runs keeps it encoding.
    engine.startLocalPreview(true, 0);
    // The preview was started with view id 0. Real views have ids above 0, so nothing is drawn
    // here, and encoding must run without a view.
    ASSERT_TRUE(waitUntil([&] { return engine.encodedVideoFrames() >= 5; }, 20000));
    EXPECT_EQ(dm->setCurrentDevice(RtcDeviceType::camera, kTestCameraId), 0);
    // Counted after the swap, so the five further frames have to come from the camera as it runs
    // afterwards.
    const qint64 before = engine.encodedVideoFrames();
    ASSERT_TRUE(waitUntil([&] { return engine.encodedVideoFrames() >= before + 5; }, 20000))
        << "the camera stopped after the swap";
    engine.stopLocalPreview();
}

// Without a device and without test sources nothing stands in: the device
// lists are empty, no source is opened, nothing is encoded, and the listener
// hears that the camera and microphone could not be opened.
TEST(GstRoomEngineLocal, NoDeviceAndNoTestSourcesSendNothingAndSaySo) {
    expectGstElements();
    GstRoomEngine engine;
    auto* dm = static_cast<DesktopDeviceManager*>(engine.getDeviceManager());
    // Replaces the machine's own devices with an empty list, so the test gives the same result on
    // a computer that has a camera.
    dm->setSystemDevicesForTesting({});
    for (RtcDeviceType type :
         {RtcDeviceType::camera, RtcDeviceType::microphone, RtcDeviceType::speaker}) {
        SCOPED_TRACE(int(type));
        EXPECT_TRUE(dm->getDevicesList(type).isEmpty());
        EXPECT_TRUE(dm->getCurrentDevice(type).deviceId.isEmpty());
    }
    RtcListener listener;
    // The listener is added before the sources are started, so that it is there when the failures
    // are reported.
    engine.addListener(&listener);
    QSignalSpy errors(&listener, &RtcListener::onError);
    engine.startLocalPreview(true, 0);
    engine.startLocalAudio(RtcAudioQuality::speech);
    ASSERT_TRUE(waitUntil([&] { return errors.count() >= 2; }, 5000))
        << "the missing devices were not reported: " << errors.count();
    // The codes are collected and then searched, because the test does not fix whether the camera
    // or the microphone is reported first.
    QList<int> codes;
    for (const QList<QVariant>& e : errors) codes << e.at(0).toInt();
    EXPECT_TRUE(codes.contains(kErrCameraStartFailed));
    EXPECT_TRUE(codes.contains(kErrMicStartFailed));
    EXPECT_FALSE(engine.isCaptureOpen()) << "a stand-in source was opened";
    // Gives a source that was opened by mistake time to produce frames before the counters are
    // compared with 0.
    pump(500);
    EXPECT_EQ(engine.encodedVideoFrames(), 0) << "a test picture was sent";
    EXPECT_EQ(engine.encodedAudioFrames(), 0) << "a test tone was sent";
    engine.stopLocalPreview();
    engine.stopLocalAudio();

    // Switched on explicitly, the test devices stand in as before.
    engine.setTestSourcesEnabled(true);
    // The system list is still empty here, so these ids can only come from the test devices.
    EXPECT_EQ(dm->getCurrentDevice(RtcDeviceType::camera).deviceId, kTestCameraId);
    EXPECT_EQ(dm->getCurrentDevice(RtcDeviceType::microphone).deviceId, kTestMicrophoneId);
    engine.startLocalPreview(true, 0);
    ASSERT_TRUE(waitUntil([&] { return engine.encodedVideoFrames() >= 3; }, 20000))
        << "the test camera did not start once switched on";
    engine.stopLocalPreview();
}

TEST(GstRoomEngineLocal, MobileDeviceRequestsAreRefusedUnlessAllowed) {
    GstRoomEngine engine;
    auto* dm = static_cast<DesktopDeviceManager*>(engine.getDeviceManager());
    // The refusal is also expected as a line in the log, so stderr is captured around just these
    // three calls. gtest allows one capture at a time, and GetCapturedStderr() ends it.
    testing::internal::CaptureStderr();
    EXPECT_EQ(dm->setAudioRoute(RtcAudioRoute::speakerPhone), -1);
    EXPECT_EQ(dm->isFrontCamera(), -1);
    EXPECT_EQ(dm->switchCamera(true), -1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("device-manager-api not support"), std::string::npos) << log;
    dm->setMobileApisAllowedForTesting(true);
    EXPECT_EQ(dm->setAudioRoute(RtcAudioRoute::earpiece), 0);
    // Any answer of 0 or more will do: the test only needs the request to be accepted, not a
    // particular camera side.
    EXPECT_GE(dm->isFrontCamera(), 0);
    EXPECT_EQ(dm->switchCamera(false), 0);
}

// Brightness of a picture on the scale from 0 to 255. The mean tells how light it is, the variance
// how much detail and contrast it has.
struct LumaStats {
    double mean = 0;
    double variance = 0;
};

// Gathers sum and sum of squares in one pass and uses variance = mean of squares - square of mean.
// Two pixels of luma 0 and 200 give mean 100 and mean square 20000, so variance 20000 - 10000 =
// 10000. The image must not be empty, because the pixel count is the divisor.
LumaStats lumaOf(const QImage& image) {
    double sum = 0;
    double sq = 0;
    const qint64 n = qint64(image.width()) * image.height();
    for (int y = 0; y < image.height(); ++y) {
        // Reading a line as QRgb needs a format with 32 bits per pixel; with another one the
        // channels would be misread.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double l =
                0.299 * qRed(line[x]) + 0.587 * qGreen(line[x]) + 0.114 * qBlue(line[x]);
            sum += l;
            sq += l * l;
        }
    }
    const double mean = sum / double(n);
    return {mean, sq / double(n) - mean * mean};
}

TEST(GstRoomEngineLocal, BeautyChangesThePictureAndLevelZeroLeavesItAlone) {
    expectGstElements();
    const QImage plain = GstRoomEngine::renderBeautyTestFrame({RtcBeautyStyle::smooth, 0, 0, 0});
    ASSERT_FALSE(plain.isNull()) << "the camera stage gave no frame";
    // A different style at the same zero levels: the style alone must not touch the picture.
    const QImage again = GstRoomEngine::renderBeautyTestFrame({RtcBeautyStyle::nature, 0, 0, 0});
    EXPECT_EQ(plain, again) << "level 0 must leave the picture bit-identical";
    // With default settings the pipeline text must not name the blur element at all, so the stage
    // is left out and not merely run at zero strength.
    EXPECT_FALSE(GstRoomEngine::cameraSourceDescription(QStringLiteral("videotestsrc"), {})
                     .contains(QStringLiteral("gaussianblur")));

    const LumaStats base = lumaOf(plain);
    const struct {
        BeautySettings beauty;
        const char* what;
    } cases[] = {{{RtcBeautyStyle::smooth, 9, 0, 0}, "smoothing 9"},
                 {{RtcBeautyStyle::nature, 9, 0, 0}, "natural smoothing 9"},
                 {{RtcBeautyStyle::smooth, 0, 9, 0}, "whitening 9"},
                 {{RtcBeautyStyle::smooth, 0, 0, 9}, "ruddiness 9"}};
    for (const auto& c : cases) {
        const QImage out = GstRoomEngine::renderBeautyTestFrame(c.beauty);
        ASSERT_FALSE(out.isNull()) << c.what;
        const LumaStats s = lumaOf(out);
        // One differing pixel is already enough here. This loop only asks whether each setting has
        // an effect; the direction of the effect is checked below for smoothing and whitening.
        const bool changed = std::abs(s.mean - base.mean) > 2.0 ||
                             std::abs(s.variance - base.variance) > base.variance * 0.02 ||
                             out != plain;
        EXPECT_TRUE(changed) << c.what << ": mean " << s.mean << " vs " << base.mean;
    }
    const LumaStats smooth =
        lumaOf(GstRoomEngine::renderBeautyTestFrame({RtcBeautyStyle::smooth, 9, 0, 0}));
    // Blurring draws neighbouring pixels towards each other, so the spread of luma falls even
    // where the mean hardly moves.
    EXPECT_LT(smooth.variance, base.variance) << "smoothing lowers the variance";
    const LumaStats white =
        lumaOf(GstRoomEngine::renderBeautyTestFrame({RtcBeautyStyle::smooth, 0, 9, 0}));
    // The margin of 5 luma steps keeps small rounding differences from passing as brightening.
    EXPECT_GT(white.mean, base.mean + 5) << "whitening brightens";
}

TEST(RtcVideoViewTest, GetsAnIdAnnouncesItWhenShownAndStopsBeingFedWhenGone) {
    // Allocated by hand and not on the stack, because the test deletes the view halfway and then
    // checks what the registry still knows.
    auto* view = new RtcVideoView;
    const qint64 id = view->viewId();
    EXPECT_GT(id, 0);
    EXPECT_EQ(VideoViewRegistry::instance().view(id), view);
    // The spy is set up before show(), which is what announces the id. The count is checked right
    // after without waiting, so the signal has to come during show().
    QSignalSpy ready(view, &RtcVideoView::viewIdReady);
    view->resize(64, 36);
    view->show();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toLongLong(), id);

    // Only the newest of several frames posted before a draw is delivered.
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    VideoViewRegistry::instance().postFrame(id, red);
    VideoViewRegistry::instance().postFrame(id, blue);
    ASSERT_TRUE(waitUntil([&] { return view->framesShown() > 0; }, 5000));
    pump(20);
    // Two frames were posted but one was shown, and it is the blue one: the later frame replaced
    // the earlier while both waited for a draw.
    EXPECT_EQ(view->framesShown(), 1);
    EXPECT_EQ(view->frame().pixelColor(0, 0), QColor(Qt::blue));

    QSignalSpy removed(&VideoViewRegistry::instance(), &VideoViewRegistry::viewRemoved);
    delete view;
    // Checked without a wait, so the registry has to announce the removal while the view is being
    // destroyed.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(VideoViewRegistry::instance().view(id), nullptr);
    VideoViewRegistry::instance().postFrame(id, red);  // no crash, nobody to draw it
    pump(20);
}

// Three entries fail for three reasons: no address, an address that refuses the connection, and a
// room number of 0. Each must end in one onEnterRoom with a negative code, since a caller that
// heard nothing would wait for ever.
TEST(GstRoomEngineLocal, EntryWithoutServerOrParametersFailsWithACode) {
    GstRoomEngine engine;
    RtcListener listener;
    engine.addListener(&listener);
    QSignalSpy entered(&listener, &RtcListener::onEnterRoom);
    RtcEnterParams params;
    params.sdkAppId = 7001;
    params.userId = QStringLiteral("alice");
    params.roomId = 5;
    engine.enterRoom(params, RtcScene::videoCall);
    ASSERT_TRUE(waitUntil([&] { return entered.count() == 1; }, 5000));
    EXPECT_EQ(entered.at(0).at(0).toLongLong(), kEnterNoServer);

    engine.setServerUrl(QStringLiteral("ws://127.0.0.1:1"));  // nothing listens there
    engine.enterRoom(params, RtcScene::videoCall);
    ASSERT_TRUE(waitUntil([&] { return entered.count() == 2; }, 15000))
        << "a refused socket must end the entry";
    // Only the sign is checked, because the test does not fix which code a failed connection
    // gives.
    EXPECT_LT(entered.at(1).at(0).toLongLong(), 0);

    // The server address is still set from the step before, so the room number is what causes this
    // refusal.
    params.roomId = 0;
    engine.enterRoom(params, RtcScene::videoCall);
    ASSERT_TRUE(waitUntil([&] { return entered.count() == 3; }, 5000));
    EXPECT_EQ(entered.at(2).at(0).toLongLong(), kEnterBadParams);
}

}  // namespace
}  // namespace zelvora::test

namespace zelvora::test {
namespace {

TEST(GstRoomEngineLocal, ScreenSourcesNeedTheXcbPlatform) {
    // Tests run offscreen: there is no X server to list screens or windows from.
    rtc::GstRoomEngine engine;
    // On a desktop that runs the tests under xcb there may be real screens and windows, so an
    // empty list is expected only on other platforms.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        EXPECT_TRUE(engine.getScreenCaptureSources({320, 180}, {32, 32}).isEmpty());
    }
    // Without a room a capture never starts.
    engine.startScreenCapture(0, rtc::RtcVideoStreamType::sub, {});
    EXPECT_FALSE(engine.isCaptureOpen());
}

}  // namespace
}  // namespace zelvora::test
