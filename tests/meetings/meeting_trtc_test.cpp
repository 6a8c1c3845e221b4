// The meeting room over the fake engine: entry, the listener's rows, views
// before and after availability, names, local mutes and the exit.
#include "meetings/meeting_trtc.h"

#include <QSignalSpy>

#include "meeting_fixture.h"
#include "platform/rtc/rtc_engine.h"
#include "support/fake_rtc_engine.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;
using rtc::RtcQuality;

// One room over a fake engine that records calls as text and raises events on demand. Calls made
// directly on the room are checked at once, while effects of fired events are waited for. `engine`
// is declared before `room`, so it is destroyed after it.
class MeetingTrtcTest : public ::testing::Test {
protected:
    void SetUp() override { rtc::RtcEngine::setSharedForTesting(&engine); }
    void TearDown() override {
        // Runs while the fake is still installed, and also after tests that have left the room
        // themselves.
        room.exitRoom();
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }
    // Enters as "me" in room 5 and waits for the entry's callback.
    void enter(bool anchor = true, bool live = false) {
        int entered = 0;
        // The callback refers to a local variable, so it is taken off again before this helper
        // returns.
        room.onEntered = [&] { ++entered; };
        await(room.enterRoom(anchor, live, 5, 7001, "me", "sig"));
        ASSERT_TRUE(waitUntil([&] { return entered == 1; }, 10'000)) << "never entered";
        room.onEntered = nullptr;
    }
    // Matches a whole recorded call including its arguments. To show that a call was not made with
    // any arguments, tests use callsStartingWith() instead.
    bool called(const QString& call) const { return engine.calls().contains(call); }

    FakeRtcEngine engine;
    MeetingTRTC room;
};

TEST_F(MeetingTrtcTest, MissingParametersStopTheEntryWithoutTouchingAnything) {
    struct Case {
        qint64 roomId, app;
        QString user;
    };
    // Giving a view id to an unknown user creates a participant. It would be gone if enterRoom()
    // cleared the room before checking its parameters.
    room.setRemoteViewId(1, "kept");
    // Each case blanks one parameter: the room, the app, then the user.
    for (const Case& c : {Case{0, 7001, "me"}, Case{5, 0, "me"}, Case{5, 7001, ""}}) {
        await(room.enterRoom(true, false, c.roomId, c.app, c.user, "sig"));
        EXPECT_FALSE(engine.lastEnterParams().has_value());
        EXPECT_TRUE(room.participants().contains("kept"));
    }
}

TEST_F(MeetingTrtcTest, RoleSceneAndTheSetupAfterEntry) {
    struct Case {
        bool anchor, live;
        rtc::RtcRole role;
        bool audience;
    };
    // The audience role needs both a live room and no anchor. In a conference, anchor = false
    // still enters as anchor, as the second case shows.
    for (const Case& c : {Case{true, false, rtc::RtcRole::anchor, false},
                          Case{false, false, rtc::RtcRole::anchor, false},
                          Case{true, true, rtc::RtcRole::anchor, false},
                          Case{false, true, rtc::RtcRole::audience, true}}) {
        // Engine and room are reused from case to case, so old calls are dropped before the counts
        // of this entry.
        engine.clearCalls();
        // Set again in every round because exitRoom() forgets the local view. Set before entering,
        // it must be the view the preview starts on.
        room.setLocalViewId(42);
        enter(c.anchor, c.live);
        ASSERT_TRUE(engine.lastEnterParams().has_value());
        EXPECT_EQ(engine.lastEnterParams()->role, c.role);
        EXPECT_EQ(engine.lastEnterParams()->roomId, 5u);
        EXPECT_EQ(room.isAudience(), c.audience);
        EXPECT_TRUE(room.inRoom());
        EXPECT_TRUE(room.memberIds().contains("me"));
        EXPECT_TRUE(called("muteAllRemoteAudio(false)"));
        if (c.audience) {
            // An audience member enters with the camera off and the microphone muted, and neither
            // capture is started at all.
            EXPECT_FALSE(room.cameraOn());
            EXPECT_TRUE(room.micMuted());
            EXPECT_TRUE(engine.callsStartingWith("startLocalAudio(").isEmpty());
            EXPECT_TRUE(engine.callsStartingWith("startLocalPreview(").isEmpty());
        } else {
            EXPECT_TRUE(room.cameraOn());
            EXPECT_EQ(engine.callsStartingWith("startLocalAudio(").size(), 1);
            EXPECT_TRUE(called("startLocalPreview(true,42)"))
                << engine.calls().join(' ').toStdString();
        }
        room.exitRoom();
    }
}

// u1 becomes available before it has a view, u2 gets its view first. In both orders
// startRemoteView must wait for the second of the two.
TEST_F(MeetingTrtcTest, RemoteVideoStartsWithTheLaterOfViewAndAvailability) {
    enter();
    QStringList entered;
    room.onRemoteUserEntered = [&](const QString& uid) { entered.append(uid); };
    engine.fireRemoteUserEnterRoom("u1");
    engine.fireUserVideoAvailable("u1", true);  // before the view
    engine.fireRemoteUserEnterRoom("u2");
    ASSERT_TRUE(waitUntil([&] { return entered.size() == 2; }));
    EXPECT_EQ(room.participantOrder(), (QStringList{"u1", "u2"}));
    EXPECT_TRUE(room.participants().value("u1").hasVideo);
    // The availability is remembered without a view, which lets setRemoteViewId() start the video
    // later.
    EXPECT_FALSE(room.participants().value("u1").viewId.has_value());
    room.setRemoteViewId(11, "u1");
    EXPECT_TRUE(called("startRemoteView(u1,big,11)"));
    room.setRemoteViewId(12, "u2");  // the view first
    // A view alone starts nothing while the user has no video.
    EXPECT_TRUE(engine.callsStartingWith("startRemoteView(u2").isEmpty());
    engine.fireUserVideoAvailable("u2", true);
    ASSERT_TRUE(waitUntil([&] { return called("startRemoteView(u2,big,12)"); }));
    // The own user counts as a member beside u1 and u2, though participantOrder() lists just the
    // remote ones.
    EXPECT_EQ(room.memberIds().size(), 3);

    // Unavailable for a user the room does not know: stopped, no entry made.
    engine.fireUserVideoAvailable("ghost", false);
    ASSERT_TRUE(waitUntil([&] { return called("stopRemoteView(ghost,big)"); }));
    EXPECT_FALSE(room.participants().contains("ghost"));

    engine.fireRemoteUserLeaveRoom("u1", 1);
    // Leaving removes the user from the participants, their order and the members, and stops the
    // view. u2 stays untouched.
    ASSERT_TRUE(waitUntil([&] { return !room.participants().contains("u1"); }));
    EXPECT_TRUE(called("stopRemoteView(u1,big)"));
    EXPECT_EQ(room.participantOrder(), (QStringList{"u2"}));
    EXPECT_FALSE(room.memberIds().contains("u1"));
}

TEST_F(MeetingTrtcTest, ShareNamesLocalMutesNetworkAndTheCameraStayingOff) {
    enter();
    room.setLocalViewId(7);
    // The share may come from a user who has not been announced as entered, so it starts without a
    // name.
    engine.fireUserSubStreamAvailable("u1", true);
    ASSERT_TRUE(waitUntil([&] { return room.remoteScreenShare().has_value(); }));
    EXPECT_FALSE(room.remoteScreenShare()->displayName.has_value());
    // Names arriving late are also written into the running share, not just into the name table.
    room.mergeDisplayNames({{"u1", "鲍勃"}});
    EXPECT_EQ(room.remoteScreenShare()->displayName, std::optional<QString>("鲍勃"));
    EXPECT_EQ(room.displayNameOf("u1"), QStringLiteral("鲍勃"));
    // Without a known name the user id itself is shown.
    EXPECT_EQ(room.displayNameOf("u9"), QStringLiteral("u9"));

    // Muted locally before any audio event, to see whether that choice survives the audio becoming
    // available.
    room.muteRemoteAudioLocally("u1", true);
    engine.clearCalls();
    engine.fireUserAudioAvailable("u1", true);
    // u2 serves as a marker. Once its unmute call is seen, u1's earlier event has had its turn
    // too, so the missing call for u1 means something.
    engine.fireUserAudioAvailable("u2", true);
    ASSERT_TRUE(waitUntil([&] { return called("muteRemoteAudio(u2,false)"); }));
    EXPECT_FALSE(called("muteRemoteAudio(u1,false)"));
    EXPECT_TRUE(room.locallyMutedUsers().contains("u1"));

    QSignalSpy level(&room, &MeetingTRTC::networkLevelChanged);
    engine.fireNetworkQuality(RtcQuality::vBad);
    ASSERT_TRUE(waitUntil([&] { return room.networkLevel() == 5; }));

    // The camera off: a new local view does not start the preview.
    room.toggleCamera();
    EXPECT_FALSE(room.cameraOn());
    EXPECT_TRUE(called("stopLocalPreview()"));
    engine.clearCalls();
    // The new view is stored but the preview stays off. Switching the camera on again then starts
    // it on view 8, not on the old 7.
    room.setLocalViewId(8);
    EXPECT_TRUE(engine.callsStartingWith("startLocalPreview(").isEmpty());
    room.toggleCamera();
    EXPECT_TRUE(called("startLocalPreview(true,8)"));
    room.toggleMute();
    EXPECT_TRUE(room.micMuted());
    EXPECT_TRUE(called("muteLocalAudio(true)"));
}

TEST_F(MeetingTrtcTest, FailedEntryExitsAndTheExitResetsAllButTheAudienceFlag) {
    // A negative result makes the entry fail and its code is handed to onEnterFailed; the 10
    // further down lets the entry succeed.
    engine.setEnterResult(-100);
    int failed = 0;
    room.onEnterFailed = [&](int code) { failed = code; };
    await(room.enterRoom(false, true, 5, 7001, "me", "sig"));
    ASSERT_TRUE(waitUntil([&] { return failed != 0; }));
    EXPECT_EQ(failed, -100);
    EXPECT_FALSE(room.inRoom());

    engine.setEnterResult(10);
    enter(false, true);
    engine.fireRemoteUserEnterRoom("u1");
    ASSERT_TRUE(waitUntil([&] { return room.participants().contains("u1"); }));
    // Names and a local mute are filled in first, so that finding them empty after the exit proves
    // a reset.
    room.mergeDisplayNames({{"u1", "x"}});
    room.muteRemoteAudioLocally("u1", true);
    int exited = -1;
    room.onExited = [&](int reason) { exited = reason; };
    room.exitRoom();
    EXPECT_TRUE(called("exitRoom()"));
    EXPECT_FALSE(room.inRoom());
    EXPECT_TRUE(room.participants().isEmpty());
    EXPECT_TRUE(room.memberIds().isEmpty());
    EXPECT_TRUE(room.displayNames().isEmpty());
    EXPECT_TRUE(room.locallyMutedUsers().isEmpty());
    // As audience the room was muted with its camera off, so these two values show a return to the
    // defaults.
    EXPECT_FALSE(room.micMuted());
    EXPECT_TRUE(room.cameraOn());
    EXPECT_FALSE(room.localViewId().has_value());
    EXPECT_EQ(room.networkLevel(), 0);
    // The audience flag is the one value that outlives the exit. Code that reads it afterwards
    // still learns which role the user had.
    EXPECT_TRUE(room.isAudience());
    // The room has taken its listener off the engine, so later engine events no longer reach it.
    EXPECT_EQ(engine.listenerCount(), 0);
}

TEST(MeetingNames, OnlyLatinOneTextThatIsValidUtf8IsDecoded) {
    struct Case {
        QString in, out;
    };
    // The second name is 中, whose UTF-8 bytes E4 B8 AD were read as three Latin-1 characters; it
    // is put together again. Real Chinese text has characters beyond Latin-1 and stays. A lone E4
    // fits Latin-1 but is an incomplete UTF-8 sequence, so it stays too. Plain ASCII reads the
    // same either way.
    const QList<Case> cases{
        {"alice", "alice"},
        {QString::fromUtf8("\xC3\xA4\xC2\xB8\xC2\xAD"), QString::fromUtf8("中")},
        {QString::fromUtf8("王大伟"), QString::fromUtf8("王大伟")},
        {QString(QChar(0xE4)), QString(QChar(0xE4))},
    };
    for (const Case& c : cases) EXPECT_EQ(MeetingTRTC::fixName(c.in), c.out);
}

// Joins the fake engine with the devserver: the engine says who is in the room, the server knows
// the names.
class MeetingNamesFetch : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        rtc::RtcEngine::setSharedForTesting(&engine);
    }
    void TearDown() override {
        room.exitRoom();
        // The shared state outlives the fixture, so the meeting is removed from it for the tests
        // that follow.
        MeetingState::instance().reset();
        rtc::RtcEngine::setSharedForTesting(nullptr);
        MeetingFixture::TearDown();
    }
    FakeRtcEngine engine;
    MeetingTRTC room;
};

TEST_F(MeetingNamesFetch, MembersOnlyGrowAndAMissingNameIsAskedOnceMore) {
    const QJsonObject data = createAsAlice("名单");
    const QString id = data.value("meetingId").toString();
    ASSERT_TRUE(await(MeetingService(*bobApi).joinMeeting(id)).value("success").toBool());
    // refreshParticipantNames() is given no meeting id, so the meeting has to be in the shared
    // MeetingState before it is called.
    MeetingState::instance().enterMeeting(meetings::readHomeJoin(data, alice).info);
    room.onEntered = [] {};
    await(room.enterRoom(true, false, 5, 7001, alice, "sig"));
    ASSERT_TRUE(waitUntil([&] { return room.inRoom(); }));
    engine.fireRemoteUserEnterRoom("stranger");  // in the room, unknown to the server
    ASSERT_TRUE(waitUntil([&] { return room.participants().contains("stranger"); }));

    // Taken before the refresh, so that just its own requests are counted.
    const int before = int(requestsTo("/api/meeting/" + id + "/participants").size());
    await(room.refreshParticipantNames(*api, [] { return true; }));
    EXPECT_EQ(room.displayNameOf(bob), QStringLiteral("鲍勃"));
    EXPECT_EQ(room.displayNameOf(alice), QStringLiteral("爱丽丝"));
    // bob joined on the server and was not announced by the engine. The member list takes him in
    // from the server's answer.
    EXPECT_TRUE(room.memberIds().contains(bob));
    EXPECT_TRUE(room.memberIds().contains("stranger"));  // never removed here
    // One retry for the missing name, no more.
    EXPECT_EQ(requestsTo("/api/meeting/" + id + "/participants").size(), before + 2);
}

}  // namespace
}  // namespace zelvora::test
