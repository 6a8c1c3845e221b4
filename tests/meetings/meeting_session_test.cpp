// The meeting session over the fake engine and the devserver: one leave per
// meeting, the host sheet, forced leaves by reason, a failed entry, the
// resets of every road out, minimising and the second start of a restore.
#include "meetings/meeting_session.h"

#include <QApplication>
#include <QSignalSpy>

#include "meeting_fixture.h"
#include "meeting_join_fixture.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meetings_install.h"
#include "platform/rtc/rtc_engine.h"
#include "support/fake_rtc_engine.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Adds a visible window, a counter of close requests and one meeting created by Alice to the join
// fixture. The session, its state and the floating window are shared instances that outlive a
// test, so each test has to hand them back idle.
class MeetingSessionTest : public MeetingJoinFixture {
protected:
    void SetUp() override {
        MeetingJoinFixture::SetUp();
        window.resize(900, 700);
        window.show();
        QApplication::setActiveWindow(&window);
        MeetingSession::instance().setToastContext([this] { return &window; });
        closes = 0;
        // The connection is kept because the session outlives this object; left in place, it would
        // count into a destroyed fixture.
        closeConnection = QObject::connect(&MeetingSession::instance(),
                                           &MeetingSession::closeRequested, [this] { ++closes; });
        meetingId = createAsAlice("会话").value("meetingId").toString();
    }
    void TearDown() override {
        // Disconnecting comes first, so that a close request during the clean-up no longer reaches
        // the counter.
        QObject::disconnect(closeConnection);
        leaveAndRestore();
        dismissToast();
        MeetingFixture::TearDown();
    }
    // Joins as bob (creator when alice) and starts the session until the room is entered.
    void joinAndEnter(bool asAlice = false) {
        if (asAlice) {
            // Client and user id are replaced together: the requests must come from the same user
            // the creator check compares against.
            meetingJoinEnvironment().api = [this]() -> ApiClient& { return *api; };
            meetingJoinEnvironment().myUserId = [this] { return alice; };
        }
        await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
        // Joining over REST only brings the state to joining; start() then enters the room through
        // the engine.
        ASSERT_EQ(MeetingState::instance().status(), MeetingStatus::joining);
        await(MeetingSession::instance().start());
        // Entry is polled because the state may turn active only after start() has returned.
        ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
            << "the room was never entered";
    }
    QString toastText() const {
        // The cast gives null when no toast is shown, which reads as an empty text.
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    // Counts the leave requests recorded so far, so a test that loops has to compare with an
    // earlier count.
    int leaves() const { return int(requestsTo("/api/meeting/" + meetingId + "/leave").size()); }
    int participants() {
        return int(
            await(MeetingService(*api).getParticipants(meetingId)).value("data").toArray().size());
    }

    QString meetingId;
    int closes = 0;
    QMetaObject::Connection closeConnection;
};

TEST_F(MeetingSessionTest, TwoQuickLeavesSendOneRequestAndCloseOnce) {
    joinAndEnter();
    EXPECT_EQ(participants(), 2);
    // Both leaves are started before either is awaited, so the second arrives while the first may
    // still be running.
    auto first = MeetingSession::instance().leave(&window);
    auto second = MeetingSession::instance().leave(&window);
    await(std::move(first));
    await(std::move(second));
    EXPECT_EQ(leaves(), 1);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
    EXPECT_TRUE(engine.calls().contains("exitRoom()"));
    // Alice remains as the creator, so the count falls from two to one and not to zero.
    EXPECT_EQ(participants(), 1);
    // The room tells it ended after the leave: nothing more happens.
    engine.fireExitRoom(2);
    // Gives queued handlers time to run; without it the checks below could pass before the event
    // was handled. Reason 2 during a meeting would show a toast.
    pump(50);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(toastText().isEmpty());
}

TEST_F(MeetingSessionTest, TheHostSheetCancelsOrEndsNotLeaves) {
    joinAndEnter(true);
    // The cancel round comes first because it must leave the meeting running for the round that
    // ends it.
    for (const bool end : {false, true}) {
        // The task waits for a choice on the sheet, so it is awaited only after a button was
        // clicked; awaiting it here would block the test.
        auto sheet = MeetingSession::instance().leave(&window);
        ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 5000));
        auto* actions = qobject_cast<MeetingActionSheet*>(ui::ModalLayer::top()->content());
        ASSERT_NE(actions, nullptr);
        ASSERT_EQ(actions->actionButtons().size(), 2);
        EXPECT_EQ(actions->actionButtons()[1]->text(), QStringLiteral("结束会议"));
        if (!end) {
            actions->cancelButton()->click();
            await(std::move(sheet));
            EXPECT_TRUE(MeetingState::instance().isActive());
            EXPECT_EQ(closes, 0);
            continue;
        }
        actions->actionButtons()[1]->click();
        await(std::move(sheet));
    }
    // The totals cover both rounds, so they also show that cancelling sent neither an end nor a
    // leave.
    EXPECT_EQ(requestsTo("/api/meeting/" + meetingId + "/end").size(), 1);
    EXPECT_EQ(leaves(), 0);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
}

TEST_F(MeetingSessionTest, ForcedLeavesByReasonWhileShownOrMinimised) {
    struct Case {
        int reason;
        const char* text;
        bool minimised;
    };
    const QList<Case> cases{{1, "您的账号已在其他设备上加入该会议", false},
                            {2, "会议已结束", true},
                            {3, "你已被移出会议", true}};
    // All rounds use the same meeting, so each one resets or recounts what the round before left
    // behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        closes = 0;
        QSignalSpy hides(&MeetingFloating::instance(), &MeetingFloating::hideRequested);
        joinAndEnter();
        if (c.minimised) {
            MeetingSession::instance().minimize();
            EXPECT_TRUE(MeetingState::instance().minimized());
            await(MeetingSession::instance().start());  // a restore: no second entry
            // The engine's calls are cleared after each round, so one means this round's first
            // entry alone.
            EXPECT_EQ(engine.callsStartingWith("enterRoom(").size(), 1);
        }
        // Both services are moved off their defaults first; otherwise the reset checks below would
        // pass without any reset.
        MuteControlService::instance().setMutedByHost(true);
        RaiseHandService::instance().setRaised("x", true);
        // Bob's own leave at the end of each round is counted too: the second round starts from 1
        // and the third from 2.
        const int before = leaves();
        engine.fireExitRoom(c.reason);
        ASSERT_TRUE(
            waitUntil([] { return MeetingState::instance().status() == MeetingStatus::idle; }));
        EXPECT_EQ(toastText(), QString::fromUtf8(c.text));
        EXPECT_EQ(closes, 1);
        // At least one hide is required, also when the meeting was not minimised; the exact number
        // is left open.
        EXPECT_GE(hides.count(), 1);
        EXPECT_EQ(leaves(), before);  // no request
        EXPECT_FALSE(MuteControlService::instance().mutedByHost());
        EXPECT_TRUE(RaiseHandService::instance().raisedHands().isEmpty());
        EXPECT_EQ(MeetingSession::instance().linkMic(), nullptr);
        engine.clearCalls();
        // The next meeting needs the server to count bob in again.
        await(MeetingService(*bobApi).leaveMeeting(meetingId));
    }
}

TEST_F(MeetingSessionTest, AFailedEntryLeavesOnTheServerAndResets) {
    // Set before the session starts, as the engine reports it on entry. joinAndEnter cannot be
    // used here because it waits for an active room.
    engine.setEnterResult(-3301);
    await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
    await(MeetingSession::instance().start());
    // The REST join has already counted Bob in, so a failed room entry must still send a leave.
    ASSERT_TRUE(waitUntil([&] { return leaves() == 1; }));
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
    EXPECT_EQ(toastText(), QStringLiteral("进入房间失败 (-3301)"));
    EXPECT_EQ(closes, 1);
}

TEST_F(MeetingSessionTest, MinimiseWhileIdleDoesNothingAndLogoutLeaves) {
    QSignalSpy minimised(&MeetingFloating::instance(), &MeetingFloating::minimizeRequested);
    // With no meeting running, neither the signal to the floating window nor the minimised flag
    // may change.
    MeetingSession::instance().minimize();
    EXPECT_EQ(minimised.count(), 0);
    EXPECT_FALSE(MeetingState::instance().minimized());

    joinAndEnter();
    // A session that ends (logout) runs the leave sequence.
    leaveRunningMeeting();
    // The leave sequence is not awaited here, so its request is polled for.
    ASSERT_TRUE(waitUntil([&] { return leaves() == 1; }));
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
    EXPECT_TRUE(engine.calls().contains("exitRoom()"));
}

}  // namespace
}  // namespace zelvora::test
