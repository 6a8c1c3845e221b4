// The call room over the fake engine: when video starts, the loudspeaker
// route, the connection loss and the reset after a call.

#include "call_fixture.h"
#include "calls/device_selection.h"

namespace zelvora::test {
namespace {

using calls::CallState;
using rtc::RtcAudioRoute;

class CallRoomTest : public CallFixture {
public:
    calls::CallTRTC& room() { return service->trtc(); }
    // Enters the room of an outgoing video call directly.
    void enter(int callType = 1) {
        await(room().enterRoom(callType, QStringLiteral("alice"), 42, 7001, QStringLiteral("sig")));
        ASSERT_TRUE(waitUntil([&] { return room().inRoom(); }, 5000));
    }
    qsizetype count(const QString& prefix) const { return engine.callsStartingWith(prefix).size(); }
};

TEST_F(CallRoomTest, ThePreviewStartsWithTheEntryOrWithTheLaterView) {
    // View first: the entry starts it (before entering, and again once in).
    room().setLocalView(7, 1);
    EXPECT_EQ(count("startLocalPreview"), 0);
    enter();
    EXPECT_GE(count("startLocalPreview(true,7)"), 1);
    room().reset();
    engine.clearCalls();
    // Room first: the view starts it.
    enter();
    EXPECT_EQ(count("startLocalPreview"), 0);
    room().setLocalView(9, 1);
    EXPECT_EQ(engine.callsStartingWith("startLocalPreview"),
              QStringList{"startLocalPreview(true,9)"});
    // An audio call never previews.
    room().reset();
    engine.clearCalls();
    room().setLocalView(11, 0);
    enter(0);
    room().setLocalView(11, 0);
    EXPECT_EQ(count("startLocalPreview"), 0);
}

TEST_F(CallRoomTest, RemoteVideoStartsWithTheLaterOfViewAndAvailability) {
    enter();
    engine.fireUserVideoAvailable(QStringLiteral("bob"), true);
    ASSERT_TRUE(waitUntil([&] { return room().remoteVideoAvailable(); }, 5000));
    EXPECT_EQ(count("startRemoteView"), 0);
    room().setRemoteView(21, QString());
    EXPECT_EQ(engine.callsStartingWith("startRemoteView"),
              QStringList{"startRemoteView(bob,big,21)"});
    room().reset();
    engine.clearCalls();
    enter();
    room().setRemoteView(22, QStringLiteral("bob"));
    EXPECT_EQ(count("startRemoteView"), 0);
    engine.fireUserVideoAvailable(QStringLiteral("bob"), true);
    ASSERT_TRUE(waitUntil([&] { return count("startRemoteView") == 1; }, 5000));
    EXPECT_EQ(engine.callsStartingWith("startRemoteView"),
              QStringList{"startRemoteView(bob,big,22)"});
    engine.fireUserVideoAvailable(QStringLiteral("bob"), false);
    ASSERT_TRUE(waitUntil([&] { return count("stopRemoteView(bob") == 1; }, 5000));
    EXPECT_FALSE(room().remoteVideoAvailable());
}

TEST_F(CallRoomTest, TheDelayedLoudspeakerRouteWithARefusingAndAnAcceptingDevice) {
    struct Case {
        const char* name;
        int result;
        qsizetype asks;
    };
    const Case cases[] = {{"refused: asked once more", -1, 2}, {"accepted: asked once", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        room().reset();
        engine.clearCalls();
        engine.devices().setRouteResult(c.result);
        enter();
        // The system put the call on the earpiece; 800 ms later the loudspeaker is asked for.
        engine.fireAudioRouteChanged(RtcAudioRoute::earpiece, RtcAudioRoute::speakerPhone);
        ASSERT_TRUE(waitUntil([&] { return count("setAudioRoute") == c.asks; }, 5000));
        EXPECT_EQ(engine.callsStartingWith("setAudioRoute"),
                  QStringList(c.asks, QStringLiteral("setAudioRoute(speakerPhone)")));
        EXPECT_FALSE(room().speakerOn());  // the reported route, not the wish
    }
    // A headset takes the route: nothing is asked.
    room().reset();
    engine.clearCalls();
    enter();
    engine.fireAudioRouteChanged(RtcAudioRoute::wiredHeadset, RtcAudioRoute::speakerPhone);
    pump(100);
    EXPECT_EQ(count("setAudioRoute"), 0);
    // Leaving the loudspeaker goes back to the headset last used, asked twice when refused.
    engine.devices().setRouteResult(-1);
    engine.fireAudioRouteChanged(RtcAudioRoute::speakerPhone, RtcAudioRoute::wiredHeadset);
    pump(50);
    room().toggleSpeaker();
    EXPECT_EQ(engine.callsStartingWith("setAudioRoute"),
              QStringList(2, QStringLiteral("setAudioRoute(wiredHeadset)")));
    // Without a headset ever seen the earpiece is asked for, once only.
    room().reset();
    engine.clearCalls();
    enter();
    room().toggleSpeaker();
    EXPECT_EQ(engine.callsStartingWith("setAudioRoute"), QStringList{"setAudioRoute(earpiece)"});
}

TEST_F(CallRoomTest, AConnectionLostBrieflyKeepsTheCallAndALongerLossEndsIt) {
    toActive();
    engine.clearCalls();
    // The recovery follows the loss with no event loop turn between: on a
    // loaded machine a turn can outlast the shrunk loss limit.
    engine.fireConnectionLost();
    engine.fireConnectionRecovery();
    ASSERT_TRUE(waitUntil([&] { return count("startLocalAudio") == 1; }, 5000));
    pump(calls::CallTRTC::kConnectionLostMs / kDivisor + 100);
    EXPECT_EQ(service->state(), CallState::active);
    engine.fireConnectionLost();
    ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::ended; }, 5000));
    EXPECT_EQ(service->lastEndReason(), calls::CallEndReason::remoteHangup);
    EXPECT_FALSE(captureOpen());
}

// The peer hangs up while the room is lost: the room is left all the same,
// once, and the loss timer dies with it.
TEST_F(CallRoomTest, AnEndWhileTheRoomIsLostStillLeavesIt) {
    toActive();
    engine.clearCalls();
    // No event loop turn between the loss and the end: on a loaded machine
    // the shrunk loss limit could otherwise end the call first.
    engine.fireConnectionLost();
    service->onCallEvent(event("call_ended", {{"roomId", 42}}));
    EXPECT_EQ(count("exitRoom"), 1);
    EXPECT_FALSE(captureOpen());
    pump(calls::CallTRTC::kConnectionLostMs / kDivisor + 100);
    EXPECT_EQ(service->state(), CallState::idle);
    EXPECT_EQ(count("exitRoom"), 1);
}

TEST_F(CallRoomTest, ResetRestoresEverySwitch) {
    engine.devices().setDevices(rtc::RtcDeviceType::camera,
                                {{"c1", "Front", ""}, {"c2", "Back", ""}}, "c1");
    enter();
    room().toggleMute();
    room().toggleSpeaker();
    room().toggleCamera();
    engine.fireRemoteUserEnterRoom(QStringLiteral("bob"));
    engine.fireUserVideoAvailable(QStringLiteral("bob"), true);
    ASSERT_TRUE(waitUntil([&] { return room().remoteVideoAvailable(); }, 5000));
    ASSERT_TRUE(room().micMuted());
    ASSERT_FALSE(room().speakerOn());
    ASSERT_FALSE(room().cameraOn());
    ASSERT_EQ(room().deviceSelection().devices(rtc::RtcDeviceType::camera).size(), 2);
    room().reset();
    EXPECT_FALSE(room().micMuted());
    EXPECT_TRUE(room().speakerOn());
    EXPECT_TRUE(room().cameraOn());
    EXPECT_TRUE(room().preferSpeaker());
    EXPECT_FALSE(room().inRoom());
    EXPECT_FALSE(room().remoteVideoAvailable());
    EXPECT_TRUE(room().remoteUserId().isEmpty());
    EXPECT_FALSE(room().localViewId().has_value());
    EXPECT_TRUE(room().deviceSelection().devices(rtc::RtcDeviceType::camera).isEmpty());
    EXPECT_EQ(engine.listenerCount(), 0);
    EXPECT_FALSE(captureOpen());
    // The members stay until the next entry clears them.
    EXPECT_FALSE(room().members().isEmpty());
    enter();
    EXPECT_EQ(room().members(), QSet<QString>{QStringLiteral("alice")});
}

TEST_F(CallRoomTest, CameraSwitchAndCameraTogglesWithoutAView) {
    enter();
    room().switchCamera();  // one camera or none: only logged
    EXPECT_EQ(count("switchCamera"), 0);
    engine.devices().setDevices(rtc::RtcDeviceType::camera,
                                {{"c1", "Front", ""}, {"c2", "Back", ""}}, "c1");
    room().deviceSelection().refresh();
    room().switchCamera();
    EXPECT_EQ(count("switchCamera"), 1);
    room().toggleCamera();
    room().toggleCamera();  // on again without a view: only logged
    EXPECT_EQ(count("startLocalPreview"), 0);
    EXPECT_EQ(count("stopLocalPreview"), 1);
}

TEST_F(CallRoomTest, AnEntryOverTakenByAResetEntersNothing) {
    service->trtc().setUserIdFallback([this]() -> QCoro::Task<QString> {
        co_await userGate.pass();
        co_return QStringLiteral("alice");
    });
    userGate.open = false;
    auto entering = room().enterRoom(1, QString(), 42, 7001, QStringLiteral("sig"));
    room().reset();
    userGate.open = true;
    await(std::move(entering));
    pump(20);
    EXPECT_FALSE(engine.lastEnterParams().has_value());
    EXPECT_EQ(engine.listenerCount(), 0);
}

}  // namespace
}  // namespace zelvora::test
