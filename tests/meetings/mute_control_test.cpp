// Host mute control between alice (the host) and bob over the real devserver:
// what each side keeps and reports for the room's frames, frames of another
// meeting or malformed ones, the server refusing a non-host, the service's
// life from one meeting to the next, and bob's meeting page muted by alice.
#include <QApplication>

#include "meetings/meeting_join.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/mute_control_service.h"
#include "platform/rtc/rtc_engine.h"
#include "room_client_fixture.h"
#include "support/fake_rtc_engine.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::meetings {
// Each MuteSide ties a MuteControlService to one client's socket and to its own MeetingTRTC over
// one fake engine, and records the events reported and the frames delivered. A test sends a
// command, waits for the frame count to rise and then reads the state, so a command that must
// change nothing is judged after it has arrived. The page fixture adds a MeetingPage that works
// through MuteControlService::instance(), fed from bob's sync service and sharing his side's
// MeetingTRTC. PrintTo gives gtest a readable MuteEvent in failure messages; it is found by
// argument-dependent lookup, so it must stay in the event's namespace.
void PrintTo(const MuteEvent& e, std::ostream* os) {
    *os << "{" << int(e.action) << (e.byMe ? ", by me}" : ", by someone else}");
}
}  // namespace zelvora::meetings

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// One client's host mute control on its own socket, with what it reported.
struct MuteSide {
    // The sender keeps a reference to the socket, so the socket must outlive this object. Both
    // connections use the service as their context and end with it. Their lambdas capture this, so
    // the object has to stay at one address, which the fixture gets by holding it in a unique_ptr.
    MuteSide(MeetingSocket& socket, const QString& ownId)
        : service(socket, [ownId] { return ownId; }) {
        service.setSender([&socket](const QJsonObject& f) { return socket.send(f); });
        QObject::connect(&service, &MuteControlService::muteEvents, &service,
                         [this](const MuteEvent& e) {
                             // Listeners read the new state when the event comes.
                             events.append(e);
                             // Reading the service inside the slot catches an event emitted before
                             // the state was updated; reading it after the wait would hide the
                             // wrong order.
                             mutedByHostAtEvent.append(service.mutedByHost());
                         });
        // The count is taken at the socket, not in the service, so a frame the service ignores
        // still raises it. That is how a test tells "ignored" from "not here yet".
        QObject::connect(&socket, &MeetingSocket::inRoomFrame, &service,
                         [this](const QJsonObject& f) {
                             if (f.value("type").toString() == "mute_control") ++frames;
                         });
    }
    // Declared before the service, which start() binds to it, so it is destroyed after the
    // service.
    MeetingTRTC trtc;
    MuteControlService service;
    QList<MuteEvent> events;
    // Runs parallel to events: entry i is what mutedByHost() returned while event i was being
    // delivered.
    QList<bool> mutedByHostAtEvent;
    int frames = 0;
};

class MuteControlTest : public RoomClientFixture {
protected:
    void SetUp() override {
        RoomClientFixture::SetUp();
        // A failed ASSERT in the base set-up returns only from that function, so without this
        // check the lines below would go on to use rooms that may not exist.
        if (HasFatalFailure()) return;
        // The fake engine goes in before the two MeetingTRTC objects are made and comes out in
        // TearDown after they are gone.
        rtc::RtcEngine::setSharedForTesting(&engine);
        a = std::make_unique<MuteSide>(aliceRoom->socket, alice);
        b = std::make_unique<MuteSide>(bobRoom->socket, bob);
        // Both services follow the same meeting, but only bob's MeetingTRTC enters a room below.
        // Alice's is there to show that her own microphone state does not move.
        a->service.start(a->trtc, meetingId);
        b->service.start(b->trtc, meetingId);
        // Bob is in the room, so forcing his microphone off reaches the engine.
        int entered = 0;
        b->trtc.onEntered = [&] { ++entered; };
        await(b->trtc.enterRoom(true, false, 5, 7001, bob, "sig"));
        ASSERT_TRUE(waitUntil([&] { return entered == 1; })) << "bob never entered the room";
        // The callback refers to the local counter, so it is cleared here while that counter still
        // exists.
        b->trtc.onEntered = nullptr;
        // The tests measure microphones being forced off, which needs an open one to start from.
        ASSERT_FALSE(b->trtc.micMuted());
    }
    void TearDown() override {
        // b is null when set-up stopped early. The order matters: bob leaves the room while the
        // fake engine is installed, and both sides go before the base class takes down the sockets
        // they refer to.
        if (b) b->trtc.exitRoom();
        a.reset();
        b.reset();
        rtc::RtcEngine::setSharedForTesting(nullptr);
        RoomClientFixture::TearDown();
    }
    // A running total of the recorded calls that mute, leaving out those that unmute. Tests
    // compare it before and after a command instead of reading it as an absolute number.
    int sdkMutes() const { return int(engine.callsStartingWith("muteLocalAudio(true").size()); }
    // A frame as alice's socket sends it (the host's other device would too).
    void aliceSends(QJsonObject frame) {
        // The frame goes straight to the socket, past a->service, so alice's own side learns of
        // the command from the relayed frame just as bob's does.
        frame.insert("type", "mute_control");
        ws->send(frame);
    }
    void setBobMic(bool on) {
        // micMuted() is the opposite of on when the microphone is already as wanted, so equality
        // means a toggle is needed. With on = true and a muted microphone both are true and it
        // toggles; with an open one nothing happens.
        if (b->trtc.micMuted() == on) b->trtc.toggleMute();
    }

    // Declared before the two sides, so it outlives them even if TearDown did not release them
    // first.
    FakeRtcEngine engine;
    std::unique_ptr<MuteSide> a;
    std::unique_ptr<MuteSide> b;
};

// The defaults describe a side on which nothing is muted and nothing was reported.
struct MuteExpect {
    bool allMuted = false;
    bool mutedByHost = false;
    QSet<QString> mutedIds;
    // Empty means the step must not produce an event at all, not that the event is left unchecked.
    std::optional<MuteEvent> event;
};

// One room, the host's commands one after another: each side's state and event.
TEST_F(MuteControlTest, RoomCommandsFromTheHost) {
    // The steps share one meeting and build on each other, so their order cannot be changed
    // freely. Carol, muted in the third step, is still in the expected set of the last one.
    struct Step {
        const char* what;
        std::function<void()> send;
        // Set by the test itself before the command goes out, whatever state the step before left
        // behind.
        bool bobMicOnBefore;
        MuteExpect bobSide;
        MuteExpect aliceSide;
        int sdkMutes;  // engine calls that muted bob's microphone for this step
        bool bobMicMutedAfter;
    };
    // MuteExpect is filled by position: allMuted, mutedByHost, mutedIds, event. In the first step
    // bob expects {false, true, {bob}, event}, while alice expects {false, false, {bob}, no
    // event}: both keep the id, but it is her own only on his side.
    const std::vector<Step> steps{
        {"the host mutes bob from his tile",
         [&] { a->service.sendMuteControl(meetingId, MuteAction::muteUser, bob); },
         true,
         {false, true, {bob}, MuteEvent{MuteAction::muteUser, false}},
         {false, false, {bob}, std::nullopt},
         1,
         true},
        {"the host unmutes bob: his microphone stays off",
         [&] { a->service.sendMuteControl(meetingId, MuteAction::unmuteUser, bob); },
         false,
         {false, false, {}, MuteEvent{MuteAction::unmuteUser, false}},
         {false, false, {}, std::nullopt},
         0,
         true},
        {"another participant muted: bob only learns the id",
         [&] { a->service.sendMuteControl(meetingId, MuteAction::muteUser, carol); },
         true,
         {false, false, {carol}, std::nullopt},
         {false, false, {carol}, std::nullopt},
         0,
         false},
        {"mute-all from the host's other device, operator fields forged: the server's count",
         [&] {
             // If the forged operatorId were believed, bob would see byMe true and alice byMe
             // false. The expected events are the other way round, so the server must have put in
             // the real sender.
             aliceSends({{"meetingId", meetingId},
                         {"action", "mute_all"},
                         {"operatorId", bob},
                         {"operatorName", "冒名"}});
         },
         false,
         {true, true, {carol}, MuteEvent{MuteAction::muteAll, false}},
         {true, false, {carol}, MuteEvent{MuteAction::muteAll, true}},
         0,
         true},
        {"unmute-all keeps the per-user set and leaves the microphone off",
         [&] {
             aliceSends({{"meetingId", meetingId}, {"action", "unmute_all"}});
         },
         false,
         {false, false, {carol}, MuteEvent{MuteAction::unmuteAll, false}},
         {false, false, {carol}, MuteEvent{MuteAction::unmuteAll, true}},
         0,
         true},
        {"mute-all while bob speaks forces his microphone off once",
         [&] {
             aliceSends({{"meetingId", meetingId}, {"action", "mute_all"}});
         },
         true,
         {true, true, {carol}, MuteEvent{MuteAction::muteAll, false}},
         {true, false, {carol}, MuteEvent{MuteAction::muteAll, true}},
         1,
         true},
    };
    int frames = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // This comes before the engine calls are counted, so a mute made by the test's own toggle
        // is not charged to the command. The fourth step needs that: the third leaves bob's
        // microphone open and this call closes it.
        setBobMic(s.bobMicOnBefore);
        const int mutesBefore = sdkMutes();
        const qsizetype aEvents = a->events.size();
        const qsizetype bEvents = b->events.size();
        s.send();
        ++frames;
        // Each step sends one frame that is relayed to both clients, alice included, so after the
        // third step both totals must be exactly 3. The state is read only after that.
        ASSERT_TRUE(waitUntil([&] { return a->frames == frames && b->frames == frames; }))
            << "the relay never reached both: alice " << a->frames << ", bob " << b->frames;
        // Bob and alice go through the same checks, each with the expectation and the event count
        // taken before the command.
        for (const auto& [side, expect, before] :
             {std::tuple{b.get(), s.bobSide, bEvents}, std::tuple{a.get(), s.aliceSide, aEvents}}) {
            const char* who = side == b.get() ? "bob" : "alice";
            EXPECT_EQ(side->service.allMuted(), expect.allMuted) << who;
            EXPECT_EQ(side->service.mutedByHost(), expect.mutedByHost) << who;
            EXPECT_EQ(side->service.mutedUserIds(), expect.mutedIds) << who;
            if (expect.event) {
                // This has to be an ASSERT, because last() on an empty list is not allowed.
                ASSERT_EQ(side->events.size(), before + 1) << who;
                EXPECT_EQ(side->events.last(), *expect.event) << who;
                EXPECT_EQ(side->mutedByHostAtEvent.last(), expect.mutedByHost) << who;
            } else {
                EXPECT_EQ(side->events.size(), before) << who;
            }
        }
        // The zeros count as much as the ones: in the fourth step the microphone is already off,
        // so a needless second engine call would fail here.
        EXPECT_EQ(sdkMutes() - mutesBefore, s.sdkMutes);
        EXPECT_EQ(b->trtc.micMuted(), s.bobMicMutedAfter);
        // The host's own microphone is never touched by the room's commands.
        EXPECT_FALSE(a->trtc.micMuted());
    }
    // The operator is the server's: alice's display name, whatever she wrote.
    EXPECT_EQ(b->service.operatorName(), std::optional<QString>(QStringLiteral("爱丽丝")));
    // What alice sent for bob's tile: the per-user frame, keys as the room expects.
    const QList<QJsonObject> sent = server->framesFromUser(alice, "mute_control");
    ASSERT_FALSE(sent.isEmpty());
    // The whole object is compared, so an extra key would fail as well as a missing one. The first
    // recorded frame is the one from the first step, the only mute of bob sent through a->service.
    EXPECT_EQ(sent.first(), (QJsonObject{{"type", "mute_control"},
                                         {"meetingId", meetingId},
                                         {"action", "mute_user"},
                                         {"targetUserId", bob},
                                         {"operatorName", ""}}));
}

// Frames the server hands bob directly: only those of this meeting that say
// what to do change anything.
TEST_F(MuteControlTest, FramesOfAnotherMeetingOrWithoutWhatToDoChangeNothing) {
    // applied says whether bob ends up muted by the frame; with false, neither his state, his
    // microphone nor his events may move.
    struct Case {
        const char* what;
        QJsonObject frame;
        bool applied;
    };
    // A JSON object where a string belongs. It must not be read as a missing id, because a
    // mute-all without a meeting id does apply.
    const QJsonObject object{{"id", meetingId}};
    const std::vector<Case> cases{
        {"a late mute-all of the last meeting",
         {{"meetingId", "999999"}, {"action", "mute_all"}, {"operatorId", alice}},
         false},
        {"a mute of bob in another meeting",
         {{"meetingId", "999999"}, {"action", "mute_user"}, {"targetUserId", bob}},
         false},
        {"a meeting id that is no id", {{"meetingId", object}, {"action", "mute_all"}}, false},
        {"no action", {{"meetingId", meetingId}, {"targetUserId", bob}}, false},
        {"an action of no meaning", {{"meetingId", meetingId}, {"action", "mute_everyone"}}, false},
        {"a per-user mute naming nobody",
         {{"meetingId", meetingId}, {"action", "mute_user"}},
         false},
        {"a per-user mute naming an empty id",
         {{"meetingId", meetingId}, {"action", "mute_user"}, {"targetUserId", ""}},
         false},
        {"a mute-all without a meeting id is this room's", {{"action", "mute_all"}}, true},
        {"a mute of bob in this meeting",
         {{"meetingId", meetingId}, {"action", "mute_user"}, {"targetUserId", bob}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a cleared service. Otherwise the mute-all of the eighth case
        // would leave bob muted, and the ninth would seem to apply without doing anything.
        b->service.reset();
        b->service.start(b->trtc, meetingId);
        setBobMic(true);
        const int mutesBefore = sdkMutes();
        const qsizetype events = b->events.size();
        const int frames = b->frames;
        QJsonObject frame = c.frame;
        frame.insert("type", "mute_control");
        // Pushing from the server skips its checks on the sender, so malformed frames get to bob
        // as written. The push must have reached a session, or the wait below would have nothing
        // to wait for.
        ASSERT_GT(server->pushToUser(bob, frame), 0);
        ASSERT_TRUE(waitUntil([&] { return b->frames == frames + 1; })) << "never arrived";
        EXPECT_EQ(b->service.mutedByHost(), c.applied);
        EXPECT_EQ(b->trtc.micMuted(), c.applied);
        EXPECT_EQ(sdkMutes() - mutesBefore, c.applied ? 1 : 0);
        EXPECT_EQ(b->events.size() - events, c.applied ? 1 : 0);
        // Applied cases differ here, since a mute-all sets allMuted and a per-user mute fills the
        // set, so these two are checked only where nothing may change.
        if (!c.applied) {
            EXPECT_FALSE(b->service.allMuted());
            EXPECT_TRUE(b->service.mutedUserIds().isEmpty());
        }
    }
}

// Only the host mutes: the server refuses bob's commands, whatever operator
// he names, and nobody's state moves.
TEST_F(MuteControlTest, TheServerRefusesANonHost) {
    // Refusals are looked up by session, so bob must have exactly one for first() to be the right
    // one.
    const QList<int> bobSessions = server->sessionsOf(bob);
    ASSERT_EQ(bobSessions.size(), 1);
    struct Case {
        const char* what;
        std::function<void()> send;
    };
    // In the first case sendMuteControl still returns true: the frame went out, and the refusal
    // comes back later as a separate error frame.
    const std::vector<Case> cases{
        {"bob mutes alice from a tile",
         [&] { EXPECT_TRUE(b->service.sendMuteControl(meetingId, MuteAction::muteUser, alice)); }},
        {"bob sends a mute-all in alice's name",
         [&] {
             // This goes past bob's service, straight to his socket, so that he can claim alice as
             // the operator.
             bobGraph->ws->send(QJsonObject{{"type", "mute_control"},
                                            {"meetingId", meetingId},
                                            {"action", "mute_all"},
                                            {"operatorId", alice},
                                            {"operatorName", "爱丽丝"}});
         }},
    };
    int refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.send();
        ++refusals;
        // Error frames pile up over the cases, so the total is compared: 1 after the first, 2
        // after the second. Errors about other frame types are not counted.
        ASSERT_TRUE(waitUntil([&] {
            int n = 0;
            for (const QJsonObject& e : server->framesToSession(bobSessions.first(), "error"))
                n += e.value("data").toObject().value("frameType").toString() == "mute_control";
            return n == refusals;
        })) << "the server did not refuse bob";
    }
    // Whatever alice says after the refusals reaches both first and alone.
    a->service.sendMuteControl(meetingId, MuteAction::muteUser, carol);
    // The wait accepts more than one frame, and the extra 50 ms let a late one in. The exact
    // counts below then show that neither of bob's commands was relayed.
    ASSERT_TRUE(waitUntil([&] { return a->frames >= 1 && b->frames >= 1; }));
    pump(50);
    EXPECT_EQ(a->frames, 1);
    EXPECT_EQ(b->frames, 1);
    for (MuteSide* side : {a.get(), b.get()}) {
        EXPECT_EQ(side->service.mutedUserIds(), QSet<QString>{carol});
        EXPECT_FALSE(side->service.allMuted());
        EXPECT_FALSE(side->service.mutedByHost());
        EXPECT_TRUE(side->events.isEmpty());
        EXPECT_FALSE(side->trtc.micMuted());
    }
}

// From one meeting to the next: a restored page keeps what the host set, a
// new meeting starts clean, and an ended one takes no frames.
TEST_F(MuteControlTest, StateFromOneMeetingToTheNext) {
    // expectFrames is the running total at bob's socket, not the number for this one command. The
    // result is returned so that the caller can ASSERT on it and stop the test.
    const auto relay = [&](const QString& action, int expectFrames) {
        aliceSends({{"meetingId", meetingId}, {"action", action}});
        return waitUntil([&] { return b->frames == expectFrames; });
    };
    ASSERT_TRUE(relay("mute_all", 1));
    a->service.sendMuteControl(meetingId, MuteAction::muteUser, carol);
    ASSERT_TRUE(waitUntil([&] { return b->frames == 2; }));
    ASSERT_TRUE(b->service.mutedByHost());

    // The page comes back from the floating window: nothing is lost, and one
    // frame is still taken once.
    b->service.start(b->trtc, meetingId);
    EXPECT_TRUE(b->service.mutedByHost());
    EXPECT_TRUE(b->service.allMuted());
    EXPECT_EQ(b->service.mutedUserIds(), QSet<QString>{carol});
    ASSERT_TRUE(relay("unmute_all", 3));
    // Two events: the first mute-all and this unmute-all, since muting carol reports nothing to
    // bob. If the second start() had subscribed again, the single unmute-all frame would have been
    // reported twice.
    EXPECT_EQ(b->events.size(), 2);
    EXPECT_FALSE(b->service.mutedByHost());

    // Another meeting starts from nothing and ignores this one's frames.
    ASSERT_TRUE(relay("mute_all", 4));
    // The new meeting's id may come under either key, so "meetingId" is tried first and "id" is
    // the fallback.
    const QJsonObject next = createAsAlice(QStringLiteral("下一个会"));
    const QString other = next.value("meetingId").toString().isEmpty()
                              ? next.value("id").toString()
                              : next.value("meetingId").toString();
    ASSERT_FALSE(other.isEmpty());
    b->service.start(b->trtc, other);
    EXPECT_FALSE(b->service.mutedByHost());
    EXPECT_FALSE(b->service.allMuted());
    EXPECT_TRUE(b->service.mutedUserIds().isEmpty());
    EXPECT_FALSE(b->service.operatorName().has_value());
    const qsizetype events = b->events.size();
    // relay still names the first meeting. The frame reaches bob's socket and is counted, but his
    // service now follows the other one.
    ASSERT_TRUE(relay("mute_all", 5));
    EXPECT_FALSE(b->service.mutedByHost());
    EXPECT_EQ(b->events.size(), events);

    // The meeting ends: the state clears and frames are no longer taken.
    b->service.start(b->trtc, meetingId);
    // This shows that the service takes the meeting's frames again, so the silence after reset()
    // below can only come from the reset.
    ASSERT_TRUE(relay("mute_all", 6));
    ASSERT_TRUE(b->service.mutedByHost());
    ASSERT_EQ(b->events.size(), events + 1);
    b->service.reset();
    EXPECT_FALSE(b->service.subscribed());
    EXPECT_FALSE(b->service.mutedByHost());
    EXPECT_FALSE(b->service.allMuted());
    // The socket counter does not depend on the subscription, so the seventh frame is seen to
    // arrive although the service no longer takes it.
    ASSERT_TRUE(relay("mute_all", 7));
    EXPECT_FALSE(b->service.mutedByHost());
    EXPECT_EQ(b->events.size(), events + 1);
}

// Without a "userId" preference nothing is the user's own: a mute-all is
// taken as someone else's, and no per-user command matches the user.
TEST_F(MuteControlTest, WithoutAnOwnIdEveryCommandIsSomeoneElses) {
    // It listens on the same socket as b, so both get the same frames and differ only in the id
    // they call their own. As a local it is gone before TearDown frees the room.
    MuteSide anonymous(bobRoom->socket, QString());
    anonymous.service.start(anonymous.trtc, meetingId);
    a->service.sendMuteControl(meetingId, MuteAction::muteUser, bob);
    ASSERT_TRUE(waitUntil([&] { return anonymous.frames == 1; }));
    EXPECT_EQ(anonymous.service.mutedUserIds(), QSet<QString>{bob});
    EXPECT_FALSE(anonymous.service.mutedByHost());
    EXPECT_TRUE(anonymous.events.isEmpty());
    // Empty operator and own id do not make a match either.
    ASSERT_GT(server->pushToUser(bob, QJsonObject{{"type", "mute_control"},
                                                  {"meetingId", meetingId},
                                                  {"action", "mute_all"},
                                                  {"operatorId", ""}}),
              0);
    ASSERT_TRUE(waitUntil([&] { return anonymous.frames == 2; }));
    ASSERT_EQ(anonymous.events.size(), 1);
    // byMe is false although both ids are empty strings: a plain comparison of the two would have
    // made this the user's own command.
    EXPECT_EQ(anonymous.events.first(), (MuteEvent{MuteAction::muteAll, false}));
    EXPECT_TRUE(anonymous.service.mutedByHost());
    // This MeetingTRTC never entered a room, so the mute is kept as state even outside one.
    EXPECT_TRUE(anonymous.trtc.micMuted());
}

// Bob's meeting page while alice mutes him: the notice, the switch off, and a
// microphone button that does nothing until he is unmuted.
class MuteControlPageTest : public MuteControlTest {
protected:
    void SetUp() override {
        MuteControlTest::SetUp();
        if (HasFatalFailure()) return;
        // The join environment is shared by the whole process, so a copy is kept before the user
        // id is replaced with bob's.
        saved = meetingJoinEnvironment();
        meetingJoinEnvironment().myUserId = [this] { return bob; };
        // The page uses the shared socket instance, which is not bob's test connection. His
        // incoming events are passed on to it as room frames, whatever their type.
        feed = QObject::connect(
            bobGraph->sync.get(), &sync::SyncService::generalEvents, &MeetingSocket::instance(),
            [](const QJsonObject& f) { Q_EMIT MeetingSocket::instance().inRoomFrame(f); });
        state.enterMeeting(false, false, "123456", meetingId, 5, 7001, "周会", 0, "sig");
        page = std::make_unique<MeetingPage>(state, b->trtc, session);
        page->resize(900, 700);
        page->show();
        QApplication::setActiveWindow(page.get());
    }
    void TearDown() override {
        // The page goes first because it works on b->trtc, which the base TearDown releases. The
        // shared service is reset as well, so no meeting carries over into the next test.
        page.reset();
        QObject::disconnect(feed);
        MuteControlService::instance().reset();
        if (saved.myUserId) meetingJoinEnvironment() = saved;
        dismissToast();
        MuteControlTest::TearDown();
    }
    static QString toastText() {
        // qobject_cast gives null both for no toast and for a widget of another class, so either
        // case reads as an empty text.
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }

    MeetingJoinEnvironment saved;
    QMetaObject::Connection feed;
    MeetingState state;
    MeetingSession session;
    // Declared last because it is built from state and session, which must outlive it.
    std::unique_ptr<MeetingPage> page;
};

// Two services see each frame, b->service and the page's shared one, and both act on b->trtc. The
// taps carry over between steps: the one after the second step opens the microphone, so the third
// has something to force off.
TEST_F(MuteControlPageTest, BobMutedByTheHostCannotUnmuteUntilReleased) {
    MeetingBarButton* mic = page->barButton("麦克风");
    ASSERT_NE(mic, nullptr);
    MuteControlService& mute = MuteControlService::instance();
    ASSERT_EQ(mute.meetingId(), meetingId) << "the page did not bind host mute to its meeting";
    struct Step {
        const char* what;
        std::function<void()> send;
        QString toast;  // empty: none
        bool micOnAfter;
        bool tapTurnsMicOn;  // a tap afterwards turns the microphone on
    };
    const std::vector<Step> steps{
        {"alice mutes bob",
         [&] { a->service.sendMuteControl(meetingId, MuteAction::muteUser, bob); },
         "主持人已将你静音", false, false},
        {"alice unmutes bob: the switch stays off until he turns it on",
         [&] { a->service.sendMuteControl(meetingId, MuteAction::unmuteUser, bob); },
         "主持人已解除你的静音", false, true},
        {"alice mutes everybody",
         [&] {
             aliceSends({{"meetingId", meetingId}, {"action", "mute_all"}});
         },
         "主持人已开启全体静音", false, false},
        {"alice lifts it",
         [&] {
             aliceSends({{"meetingId", meetingId}, {"action", "unmute_all"}});
         },
         "主持人已解除全体静音", false, true},
        {"a mute-all bob issued himself elsewhere shows nothing",
         [&] {
             // Pushed by the server because a relayed frame would carry the real sender, and bob's
             // own command would be refused.
             server->pushToUser(bob, QJsonObject{{"type", "mute_control"},
                                                 {"meetingId", meetingId},
                                                 {"action", "mute_all"},
                                                 {"operatorId", bob}});
         },
         "", true, false},
    };
    int frames = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // An old toast is removed first, so the text found below must come from this step.
        dismissToast();
        s.send();
        ++frames;
        ASSERT_TRUE(waitUntil([&] { return b->frames == frames; })) << "never relayed";
        if (!s.toast.isEmpty())
            ASSERT_TRUE(waitUntil([&] { return toastText() == s.toast; }, 10'000))
                << "toast: " << toastText().toStdString();
        else
            EXPECT_EQ(toastText(), QString());
        EXPECT_EQ(page->micOn(), s.micOnAfter);
        // The button is lit only when the microphone is on and the host is not holding it off.
        EXPECT_EQ(mic->isActive(), s.micOnAfter && !mute.mutedByHost());
        const bool mutedBefore = b->trtc.micMuted();
        // The same tap is made after every step; what it may do depends on who holds the
        // microphone.
        mic->click();
        if (s.tapTurnsMicOn) {
            EXPECT_TRUE(page->micOn());
            EXPECT_TRUE(mic->isActive());
            EXPECT_FALSE(b->trtc.micMuted());
        } else if (mute.mutedByHost()) {
            EXPECT_FALSE(page->micOn());
            EXPECT_FALSE(mic->isActive());
            EXPECT_EQ(b->trtc.micMuted(), mutedBefore);
            EXPECT_TRUE(b->trtc.micMuted());
        } else {
            // Reached by the last step only: bob is not held by the host, so the first tap
            // switched his open microphone off and this one restores it.
            mic->click();  // back as it was
        }
    }
}

}  // namespace
}  // namespace zelvora::test
