// The room interface's delivery rules and the fake engine that the calls' and
// meetings' state-machine tests drive.

#include "support/fake_rtc_engine.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/async.h"

namespace zelvora::test {
namespace {

using namespace rtc;

// Each case makes one call and compares the whole record with one expected text. The signature is
// not part of the enterRoom text; a test that needs it reads lastEnterParams().
TEST(FakeRtcEngine, RecordsEveryOperationAsText) {
    FakeRtcEngine engine;
    RtcEnterParams params;
    params.sdkAppId = 7001;
    params.userId = QStringLiteral("alice");
    params.userSig = QStringLiteral("secret-signature");
    params.roomId = 42;
    RtcScreenCaptureSource screen;
    screen.type = RtcScreenCaptureSourceType::screen;
    screen.sourceName = QStringLiteral("Screen 1");

    // The call is stored as a function so that it runs inside the loop, after the record was
    // cleared, and not while the table is built.
    struct Case {
        std::function<void()> call;
        const char* text;
    };
    // Values that no case sets show up as the defaults of their types: the role "anchor", the
    // source id 0, the four zeros of an empty rectangle, and 1280x720/15/1600 for the encoder.
    // Changing such a default changes the expected text here. The beauty style is written as a
    // number, the other enumerations by name.
    const QList<Case> cases = {
        {[&] { engine.enterRoom(params, RtcScene::videoCall); },
         "enterRoom(7001,alice,42,anchor,videoCall)"},
        {[&] { engine.switchRole(RtcRole::audience); }, "switchRole(audience)"},
        {[&] { engine.startLocalAudio(RtcAudioQuality::speech); }, "startLocalAudio(speech)"},
        {[&] { engine.stopLocalAudio(); }, "stopLocalAudio()"},
        {[&] { engine.muteLocalAudio(true); }, "muteLocalAudio(true)"},
        {[&] { engine.muteAllRemoteAudio(false); }, "muteAllRemoteAudio(false)"},
        {[&] { engine.muteRemoteAudio(QStringLiteral("bob"), true); }, "muteRemoteAudio(bob,true)"},
        {[&] { engine.startLocalPreview(true, 3); }, "startLocalPreview(true,3)"},
        {[&] { engine.stopLocalPreview(); }, "stopLocalPreview()"},
        {[&] { engine.startRemoteView(QStringLiteral("bob"), RtcVideoStreamType::sub, 5); },
         "startRemoteView(bob,sub,5)"},
        {[&] { engine.stopRemoteView(QStringLiteral("bob"), RtcVideoStreamType::big); },
         "stopRemoteView(bob,big)"},
        {[&] { engine.setRemoteRenderParams(QStringLiteral("bob"), RtcVideoStreamType::sub, {}); },
         "setRemoteRenderParams(bob,sub,rotation0,fit,autoMirror)"},
        {[&] {
             (void)engine.getScreenCaptureSources({320, 180}, {32, 32});
         },
         "getScreenCaptureSources(320x180,32x32)"},
        {[&] { engine.selectScreenCaptureTarget(screen, {}, {}); },
         "selectScreenCaptureTarget(screen,0,Screen 1,0,0,0,0,"
         "mouse=true/border=true/fast=true/children=false)"},
        {[&] { engine.startScreenCapture(0, RtcVideoStreamType::sub, {}); },
         "startScreenCapture(0,sub,1280x720/15/1600)"},
        {[&] { engine.stopScreenCapture(); }, "stopScreenCapture()"},
        {[&] { engine.setBeautyStyle(RtcBeautyStyle::nature, 6, 3, 2); },
         "setBeautyStyle(1,6,3,2)"},
        {[&] { engine.exitRoom(); }, "exitRoom()"},
        {[&] { (void)engine.getDeviceManager()->setAudioRoute(RtcAudioRoute::speakerPhone); },
         "setAudioRoute(speakerPhone)"},
        {[&] { (void)engine.getDeviceManager()->isFrontCamera(); }, "isFrontCamera()"},
        {[&] { (void)engine.getDeviceManager()->switchCamera(false); }, "switchCamera(false)"},
        {[&] {
             (void)engine.getDeviceManager()->setCurrentDevice(RtcDeviceType::camera,
                                                               QStringLiteral("cam2"));
         },
         "setCurrentDevice(camera,cam2)"},
    };
    for (const Case& c : cases) {
        engine.clearCalls();
        c.call();
        // Comparing the full list, not just its last entry, also catches an operation that records
        // itself twice or records a second one.
        EXPECT_EQ(engine.calls(), QStringList{QString::fromUtf8(c.text)});
    }
    // enterRoom was the first case and clearCalls() ran before each later one, so this also shows
    // that clearing the record keeps the last entry parameters.
    ASSERT_TRUE(engine.lastEnterParams().has_value());
    EXPECT_EQ(engine.lastEnterParams()->userSig, QStringLiteral("secret-signature"));
}

// One engine goes through three entries: accepted, refused with a code, and left without an
// answer. The counts of the spies add up over the whole test, so each step expects one more than
// the step before.
TEST(FakeRtcEngine, EntryAnswersQueuedRefusesOrNeverAnswers) {
    FakeRtcEngine engine;
    RtcListener listener;
    engine.addListener(&listener);
    QSignalSpy entered(&listener, &RtcListener::onEnterRoom);
    RtcEnterParams params;
    params.userId = QStringLiteral("alice");

    engine.enterRoom(params, RtcScene::audioCall);
    EXPECT_EQ(entered.count(), 0) << "an event must never arrive inside the call";
    ASSERT_TRUE(waitUntil([&] { return entered.count() == 1; }, 5000)) << "no onEnterRoom";
    // A result of 0 or more means that the entry succeeded; a negative one is the error code.
    EXPECT_GE(entered.at(0).at(0).toLongLong(), 0);
    EXPECT_TRUE(engine.inRoom());

    // The result is scripted before the call, and the listener must receive this very number.
    engine.setEnterResult(-433);
    engine.enterRoom(params, RtcScene::audioCall);
    ASSERT_TRUE(waitUntil([&] { return entered.count() == 2; }, 5000)) << "no refusal";
    EXPECT_EQ(entered.at(1).at(0).toLongLong(), -433);
    // The first entry had set inRoom() and no exit came between, so false here shows that a
    // refused entry clears it.
    EXPECT_FALSE(engine.inRoom());

    // The refusal code from the step before is still set, so this also shows that silence wins
    // over a scripted result.
    engine.setEnterNeverAnswers(true);
    engine.enterRoom(params, RtcScene::audioCall);
    // That something does not happen can only be checked by giving it time: a queued answer would
    // arrive within these 50 ms.
    pump(50);
    EXPECT_EQ(entered.count(), 2);

    QSignalSpy exited(&listener, &RtcListener::onExitRoom);
    // Leaving is answered even though the last entry never was, with reason 0.
    engine.exitRoom();
    ASSERT_TRUE(waitUntil([&] { return exited.count() == 1; }, 5000)) << "no onExitRoom";
    EXPECT_EQ(exited.at(0).at(0).toInt(), 0);
}

// Both listeners write into one list, each line tagged with its listener's number. From that list
// the test checks that events are queued, that they keep their order, and that removal takes
// effect at once.
TEST(FakeRtcEngine, FiresEveryEventToEveryListenerUntilRemoved) {
    FakeRtcEngine engine;
    RtcListener first;
    RtcListener second;
    engine.addListener(&first);
    engine.addListener(&second);
    // Adding the same listener again must not make it hear events twice, hence the count of 2
    // below.
    engine.addListener(&first);  // once only
    EXPECT_EQ(engine.listenerCount(), 2);

    QStringList seen;
    // Connects each listener signal to a line of the form "who:event:values". The name is captured
    // by value because the argument is a temporary that is gone when watch returns, while the
    // connections live on. The list is captured by reference so that all lines meet in one place.
    auto watch = [&seen](RtcListener& l, const QString& who) {
        QObject::connect(&l, &RtcListener::onError, [&seen, who](int c, const QString& m) {
            seen << who + QStringLiteral(":error:%1:%2").arg(c).arg(m);
        });
        // The warning's text is left out of the line, so "w" does not appear in the expected
        // "1:warning:5".
        QObject::connect(&l, &RtcListener::onWarning, [&seen, who](int c, const QString&) {
            seen << who + QStringLiteral(":warning:%1").arg(c);
        });
        QObject::connect(&l, &RtcListener::onEnterRoom, [&seen, who](qint64 r) {
            seen << who + QStringLiteral(":enter:%1").arg(r);
        });
        QObject::connect(&l, &RtcListener::onExitRoom,
                         [&seen, who](int r) { seen << who + QStringLiteral(":exit:%1").arg(r); });
        QObject::connect(&l, &RtcListener::onRemoteUserEnterRoom, [&seen, who](const QString& u) {
            seen << who + QStringLiteral(":in:") + u;
        });
        QObject::connect(&l, &RtcListener::onRemoteUserLeaveRoom,
                         [&seen, who](const QString& u, int r) {
                             seen << who + QStringLiteral(":out:%1:%2").arg(u).arg(r);
                         });
        // A bool is written as a digit: true gives "1:video:bob:1", and the audio event fired with
        // false gives "1:audio:bob:0".
        QObject::connect(&l, &RtcListener::onUserVideoAvailable,
                         [&seen, who](const QString& u, bool a) {
                             seen << who + QStringLiteral(":video:%1:%2").arg(u).arg(a);
                         });
        QObject::connect(&l, &RtcListener::onUserSubStreamAvailable,
                         [&seen, who](const QString& u, bool a) {
                             seen << who + QStringLiteral(":sub:%1:%2").arg(u).arg(a);
                         });
        QObject::connect(&l, &RtcListener::onUserAudioAvailable,
                         [&seen, who](const QString& u, bool a) {
                             seen << who + QStringLiteral(":audio:%1:%2").arg(u).arg(a);
                         });
        // Writes the local quality as a number and only the count of remote entries.
        // RtcQuality::bad with bob alone in the list gives "1:quality:4:1".
        QObject::connect(&l, &RtcListener::onNetworkQuality,
                         [&seen, who](const RtcQualityInfo& q, const QList<RtcQualityInfo>& r) {
                             seen << who + QStringLiteral(":quality:%1:%2")
                                               .arg(static_cast<int>(q.quality))
                                               .arg(r.size());
                         });
        QObject::connect(&l, &RtcListener::onStatistics, [&seen, who](const RtcStatistics& s) {
            seen << who + QStringLiteral(":stats:%1").arg(s.rtt);
        });
        QObject::connect(&l, &RtcListener::onConnectionLost,
                         [&seen, who] { seen << who + QStringLiteral(":lost"); });
        QObject::connect(&l, &RtcListener::onTryToReconnect,
                         [&seen, who] { seen << who + QStringLiteral(":retry"); });
        QObject::connect(&l, &RtcListener::onConnectionRecovery,
                         [&seen, who] { seen << who + QStringLiteral(":back"); });
        // The new route comes first and the old one second: a change from speakerPhone to earpiece
        // reads "1:route:1:0".
        QObject::connect(&l, &RtcListener::onAudioRouteChanged,
                         [&seen, who](RtcAudioRoute n, RtcAudioRoute o) {
                             seen << who + QStringLiteral(":route:%1:%2")
                                               .arg(static_cast<int>(n))
                                               .arg(static_cast<int>(o));
                         });
    };
    watch(first, QStringLiteral("1"));
    watch(second, QStringLiteral("2"));

    RtcStatistics stats;
    stats.rtt = 42;
    // The order of these calls is the order of expectedFirst below, so an event added here needs
    // its line at the same place there.
    engine.fireError(-1, QStringLiteral("boom"));
    engine.fireWarning(5, QStringLiteral("w"));
    engine.fireEnterRoom(80);
    engine.fireExitRoom(2);
    engine.fireRemoteUserEnterRoom(QStringLiteral("bob"));
    engine.fireRemoteUserLeaveRoom(QStringLiteral("bob"), 1);
    engine.fireUserVideoAvailable(QStringLiteral("bob"), true);
    engine.fireUserSubStreamAvailable(QStringLiteral("bob"), true);
    engine.fireUserAudioAvailable(QStringLiteral("bob"), false);
    engine.fireNetworkQuality(RtcQuality::bad, {{QStringLiteral("bob"), RtcQuality::good}});
    engine.fireStatistics(stats);
    engine.fireConnectionLost();
    engine.fireTryToReconnect();
    engine.fireConnectionRecovery();
    engine.fireAudioRouteChanged(RtcAudioRoute::earpiece, RtcAudioRoute::speakerPhone);
    // No event has been delivered although all were fired, because control has not gone back to
    // the event loop yet.
    EXPECT_TRUE(seen.isEmpty()) << "events are queued";
    // 15 events for 2 listeners make 30 lines. Adding an event to this test raises the number by
    // 2.
    ASSERT_TRUE(waitUntil([&] { return seen.size() == 30; }, 5000)) << seen.join(' ').toStdString();
    const QStringList expectedFirst = {
        "1:error:-1:boom", "1:warning:5",   "1:enter:80",  "1:exit:2",      "1:in:bob",
        "1:out:bob:1",     "1:video:bob:1", "1:sub:bob:1", "1:audio:bob:0", "1:quality:4:1",
        "1:stats:42",      "1:lost",        "1:retry",     "1:back",        "1:route:1:0"};
    QStringList gotFirst;
    // Only the first listener's lines are kept, so the test fixes the order of events within one
    // listener but not how the two listeners take turns.
    for (const QString& s : seen)
        if (s.startsWith('1')) gotFirst << s;
    EXPECT_EQ(gotFirst, expectedFirst);

    // A listener removed while events are still queued gets none of them.
    seen.clear();
    // Carol's event is queued while the second listener is still registered, and dave's after its
    // removal. Neither may reach it, so removal must also cover what is already waiting.
    engine.fireRemoteUserEnterRoom(QStringLiteral("carol"));
    engine.removeListener(&second);
    engine.fireRemoteUserEnterRoom(QStringLiteral("dave"));
    // The wait ends at two lines or more. An unwanted third line would therefore show in the
    // comparison below and not as a time-out.
    ASSERT_TRUE(waitUntil([&] { return seen.size() >= 2; }, 5000));
    // Leaves time for a late delivery to the removed listener, which would otherwise arrive after
    // the check.
    pump(20);
    EXPECT_EQ(seen, (QStringList{"1:in:carol", "1:in:dave"}));
}

TEST(FakeRtcEngine, ListsScriptedDevicesAndSourcesAndTellsDeviceChanges) {
    FakeRtcEngine engine;
    // The current device is the second in the list, so the answer "Cam 2" shows that the given id
    // is looked up and not simply the first device taken.
    engine.devices().setDevices(RtcDeviceType::camera,
                                {{QStringLiteral("c1"), QStringLiteral("Cam 1"), {}},
                                 {QStringLiteral("c2"), QStringLiteral("Cam 2"), {}}},
                                QStringLiteral("c2"));
    RtcDeviceManager* dm = engine.getDeviceManager();
    EXPECT_EQ(dm->getDevicesList(RtcDeviceType::camera).size(), 2);
    EXPECT_EQ(dm->getCurrentDevice(RtcDeviceType::camera).deviceName, QStringLiteral("Cam 2"));
    // Only cameras were scripted. The other kinds answer with an empty list and a device without
    // an id, which is how a caller recognises that there is none.
    EXPECT_TRUE(dm->getDevicesList(RtcDeviceType::microphone).isEmpty());
    EXPECT_TRUE(dm->getCurrentDevice(RtcDeviceType::speaker).deviceId.isEmpty());
    // The route request fails with -1 until a result is scripted. The pointer fetched earlier sees
    // the new result, so devices() and getDeviceManager() work on the same state.
    EXPECT_EQ(dm->setAudioRoute(RtcAudioRoute::earpiece), -1);
    engine.devices().setRouteResult(0);
    EXPECT_EQ(dm->setAudioRoute(RtcAudioRoute::earpiece), 0);

    RtcScreenCaptureSource s;
    s.type = RtcScreenCaptureSourceType::window;
    s.sourceName = QStringLiteral("Editor");
    engine.setScreenSources({s});
    EXPECT_EQ(engine.getScreenCaptureSources({320, 180}, {32, 32}).size(), 1);

    RtcDeviceObserver observer;
    QSignalSpy changed(&observer, &RtcDeviceObserver::onDeviceChanged);
    dm->setDeviceObserver(&observer);
    engine.devices().fireDeviceChanged(QStringLiteral("c3"), RtcDeviceType::camera,
                                       RtcDeviceState::add);
    // Device changes follow the same rule as room events: nothing arrives inside the call that
    // fires them.
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return changed.count() == 1; }, 5000));
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("c3"));
    // The observer is removed before the second change is fired, so the count has to stay at 1
    // after the short wait.
    dm->removeDeviceObserver(&observer);
    engine.devices().fireDeviceChanged(QStringLiteral("c3"), RtcDeviceType::camera,
                                       RtcDeviceState::remove);
    pump(20);
    EXPECT_EQ(changed.count(), 1);
}

}  // namespace
}  // namespace zelvora::test
