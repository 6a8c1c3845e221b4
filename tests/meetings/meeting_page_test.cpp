// The meeting room page over the fake engine: the empty page, the header's
// lines and network indicator, the duration chip and the bottom bars.
#include "meetings/meeting_page.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "meeting_fixture.h"
#include "meeting_join_fixture.h"
#include "meeting_page_fixture.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_status_notifier.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meeting_video_grid.h"
#include "meetings/meetings_install.h"
#include "meetings/network_notice_banner.h"
#include "platform/rtc/rtc_engine.h"
#include "support/fake_rtc_engine.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// The table also feeds values off both ends of 0 to 6: 7 and -1 must read like 0, the level still
// being checked. Levels may share a bar count and differ in label, as 4 and 5 do with one bar
// each.
TEST(MeetingNetworkIndicator, LevelsPickLabelAndBars) {
    struct Case {
        int level;
        QString label;
        int bars;
    };
    for (const Case& c : {Case{0, "检测中", 0}, Case{1, "网络良好", 3}, Case{2, "网络良好", 3},
                          Case{3, "网络一般", 2}, Case{4, "网络较差", 1}, Case{5, "网络很差", 1},
                          Case{6, "网络断开", 0}, Case{7, "检测中", 0}, Case{-1, "检测中", 0}}) {
        const MeetingNetworkRow row = meetingNetworkRow(c.level);
        EXPECT_EQ(row.label, c.label) << c.level;
        EXPECT_EQ(row.bars, c.bars) << c.level;
    }
}

class MeetingPageTest : public MeetingPageFixture {
protected:
    // The state is put into the meeting first, because a page built over a state without one comes
    // up empty. The room is not entered here, so a test that counts members or uses the switches
    // calls enterRoom before this.
    void makePage(int type, bool creator) {
        state.enterMeeting(creator, false, "123456", "m1", 5, 7001, "周会", type, "sig");
        page = std::make_unique<MeetingPage>(state, room, session);
    }
};

// With the state untouched the accessors return null rather than an empty label or button, so
// callers have to check before they use the result.
TEST_F(MeetingPageTest, NoMeetingShowsNothing) {
    page = std::make_unique<MeetingPage>(state, room, session);
    EXPECT_TRUE(page->isEmpty());
    EXPECT_EQ(page->titleLabel(), nullptr);
    EXPECT_EQ(page->barButton("结束"), nullptr);
}

// Runs three pairs of kind and role through a room entered once, with a new page for each. Type 0
// puts the code before the count and type 1 shows the count alone. A creator of type 1 gets the
// same bar as type 0, while a plain member gets a waiting label in place of the grid and a
// different bar.
TEST_F(MeetingPageTest, HeaderLineStageAndBarByMeetingKindAndRole) {
    enterRoom();
    struct Case {
        int type;
        bool creator;
        QString sub;
        bool grid;
        QStringList bar;
    };
    for (const Case& c :
         {Case{0, false, "123456 • 👤 2 人", true, {"麦克风", "摄像头", "共享", "更多", "结束"}},
          Case{1, true, "👤 2 在线", true, {"麦克风", "摄像头", "共享", "更多", "结束"}},
          Case{1, false, "👤 2 在线", false, {"聊天", "连麦", "表情", "离开"}}}) {
        makePage(c.type, c.creator);
        // The id is made from the case, giving u00, u11 and u10, so each round brings in a user
        // the room has not seen before.
        engine.fireRemoteUserEnterRoom("u" + QString::number(c.type) + QString::number(c.creator));
        // The local user is a member too: entering made one, and the remote user makes two.
        ASSERT_TRUE(waitUntil([&] { return room.memberIds().size() == 2; }))
            << "the remote user never counted";
        EXPECT_EQ(page->subLine()->text(), c.sub);
        EXPECT_EQ(page->grid() != nullptr, c.grid);
        EXPECT_EQ(page->waitingLabel() != nullptr, !c.grid);
        if (!c.grid) {
            EXPECT_EQ(page->waitingLabel()->text(), "2 人在线");
        }
        // Walks the labels of both bars together, so a button missing from its own bar fails, and
        // so does one that turns up in the other.
        for (const QString& label : QStringList{"麦克风", "摄像头", "共享", "更多", "结束", "聊天",
                                                "连麦", "表情", "离开"})
            EXPECT_EQ(page->barButton(label) != nullptr, c.bar.contains(label))
                << label.toStdString();
        EXPECT_EQ(page->titleLabel()->text(), "周会");
        engine.fireRemoteUserLeaveRoom("u" + QString::number(c.type) + QString::number(c.creator),
                                       0);
        // The user must be gone before the next round. That round waits for a size of 2, which a
        // leftover member would satisfy at once, before the new user had been counted.
        ASSERT_TRUE(waitUntil([&] { return room.memberIds().size() == 1; }));
        page.reset();
        state.reset();
    }
}

TEST_F(MeetingPageTest, DurationAndNetworkFollowTheirValues) {
    enterRoom();
    makePage(0, false);
    EXPECT_EQ(page->durationChip()->text(), "00:00");
    state.setActive();
    // Waits for the clock itself to move instead of sleeping for a set time.
    ASSERT_TRUE(waitUntil([&] { return state.elapsedSeconds() >= 1; }))
        << "the meeting clock never ticked";
    // The expected text is made from the state's own count, so a slow run that has reached 3
    // seconds expects 00:03. The minutes are fixed at 00, which holds as long as the wait ends
    // within the first minute.
    EXPECT_EQ(page->durationChip()->text(),
              QStringLiteral("00:%1").arg(state.elapsedSeconds(), 2, 10, QChar('0')));
    engine.fireNetworkQuality(rtc::RtcQuality::down);
    // The level goes from the engine through the room to the page, so the description is waited
    // for. It carries the same labels that the indicator table above pins down.
    ASSERT_TRUE(waitUntil([&] {
        return page->networkButton()->accessibleDescription() == "网络断开";
    })) << page->networkButton()->accessibleDescription().toStdString();
    engine.fireNetworkQuality(rtc::RtcQuality::good);
    ASSERT_TRUE(
        waitUntil([&] { return page->networkButton()->accessibleDescription() == "网络良好"; }));
    // The name stays the same while the description carries the level, so assistive tools announce
    // one button whose value changes.
    EXPECT_EQ(page->networkButton()->accessibleName(), "网络状态");
    EXPECT_EQ(page->minimizeButton()->accessibleName(), "最小化");
    // Clears the meeting while the page is still alive. Teardown later drops the page and resets
    // the state a second time, so reset has to cope with a state that is already empty.
    state.reset();
}

// Three things are followed here: the page's micOn, the button's isActive and the room's micMuted.
// A tap moves all three, but a mute by the host changes only how the button looks.
TEST_F(MeetingPageTest, MicrophoneAndCameraSwitches) {
    enterRoom();
    makePage(0, false);
    MeetingBarButton* mic = page->barButton("麦克风");
    MeetingBarButton* camera = page->barButton("摄像头");
    ASSERT_TRUE(mic && camera);
    // Remembered rather than assumed, so the checks below are about the change from whatever the
    // room had after entering.
    const bool muted = room.micMuted();
    EXPECT_TRUE(mic->isActive());
    mic->click();
    EXPECT_FALSE(page->micOn());
    EXPECT_FALSE(mic->isActive());
    EXPECT_EQ(room.micMuted(), !muted);

    // Muted by the host: the switch shows off and a tap changes nothing.
    mic->click();
    // The microphone has to be on again at this point. Were it off, the button would be inactive
    // already and the host's mute would prove nothing.
    ASSERT_TRUE(page->micOn());
    MuteControlService::instance().setMutedByHost(true);
    EXPECT_FALSE(mic->isActive());
    mic->click();
    EXPECT_TRUE(page->micOn());
    // Two taps counted and the third did not, so the room is back at its first value. A tap let
    // through would have flipped it.
    EXPECT_EQ(room.micMuted(), muted);
    MuteControlService::instance().setMutedByHost(false);
    // The look comes back without a tap, because micOn stayed true underneath the host's mute.
    EXPECT_TRUE(mic->isActive());

    // The page must end with the camera off, while the room is only required to end opposite to
    // where it began.
    const bool cameraWas = room.cameraOn();
    camera->click();
    EXPECT_FALSE(page->cameraOn());
    EXPECT_FALSE(camera->isActive());
    EXPECT_EQ(room.cameraOn(), !cameraWas);
    state.reset();
}

// The page's own start: a real join against the devserver pushes the page on
// the root navigator, the page enters the room the server handed out, and
// its "结束" leaves there and takes the page off the navigator.
class MeetingPageStartTest : public MeetingJoinFixture {
protected:
    void SetUp() override {
        MeetingJoinFixture::SetUp();
        window.resize(1000, 720);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(&window);
        layout->addWidget(navigator);
        // A plain widget forms the bottom of the stack, so page() is null until a join pushes a
        // meeting page.
        navigator->resetTo(new QWidget);
        window.show();
        QApplication::setActiveWindow(&window);
        navigatorKey().setNavigator(navigator);
        // The floating window gets the same key the join uses, so a restored page lands on the
        // navigator that page() looks at.
        MeetingFloating::instance().setNavigatorKey(navigatorKey());
    }
    // The meeting is left while the navigator is still registered, and the key is cleared before
    // the window holding the navigator goes. MeetingFixture's teardown is called directly, so a
    // step added to MeetingJoinFixture::TearDown would not run for these tests.
    void TearDown() override {
        leaveAndRestore();
        navigatorKey().setNavigator(nullptr);
        MeetingFixture::TearDown();
    }
    // Looks afresh on each call and gives null when the top is something other than a meeting
    // page. A test that must see one particular page go keeps a QPointer to it, since after
    // another join this returns a different one.
    MeetingPage* page() const { return qobject_cast<MeetingPage*>(navigator->top()); }

    Navigator* navigator = nullptr;
};

TEST_F(MeetingPageStartTest, AJoinOpensThePageWhichEntersTheServersRoom) {
    const QJsonObject created = createAsAlice("季度会");
    const QString meetingId = created.value("meetingId").toString();
    await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
    ASSERT_NE(page(), nullptr) << "the join pushed no page";
    // The join's task ends once the page is pushed, and the entry into the room goes on after
    // that, so becoming active needs a wait of its own.
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
        << "the page never entered the room";
    // The room the server made, entered as bob with the token it gave him.
    const std::optional<MeetingInfo> meeting = MeetingState::instance().currentMeeting();
    ASSERT_TRUE(meeting.has_value());
    const std::optional<rtc::RtcEnterParams> entered = engine.lastEnterParams();
    ASSERT_TRUE(entered.has_value());
    // toInteger gives a qint64, so the engine's room number is brought to the same type for the
    // comparison.
    EXPECT_EQ(qint64(entered->roomId), created.value("roomId").toInteger());
    EXPECT_EQ(entered->userId, bob);
    EXPECT_EQ(entered->userSig, meeting->userSig);
    EXPECT_FALSE(entered->userSig.isEmpty());
    // Exactly one entry: the join and the page's start must not both enter the room.
    EXPECT_EQ(engine.callsStartingWith("enterRoom(").size(), 1);
    // The page shows the server's meeting, and the switches start from the room.
    EXPECT_EQ(page()->titleLabel()->text(), "季度会");
    // The code stands at the front of the line and the count at its end, so the front is checked
    // now and the end once a second member is in.
    EXPECT_TRUE(page()->subLine()->text().startsWith(created.value("meetingCode").toString()))
        << page()->subLine()->text().toStdString();
    EXPECT_EQ(page()->micOn(), !MeetingTRTC::instance().micMuted());
    EXPECT_EQ(page()->cameraOn(), MeetingTRTC::instance().cameraOn());
    // Alice made the meeting on the server, but the count follows the engine's members, so she is
    // counted when this event arrives.
    engine.fireRemoteUserEnterRoom(alice);
    ASSERT_TRUE(waitUntil([&] { return page()->subLine()->text().endsWith("2 人"); }))
        << page()->subLine()->text().toStdString();

    // "结束" for a participant: one press leaves on the server and the page
    // leaves the navigator, so the next meeting can push its own.
    QPointer<MeetingPage> shown(page());
    shown->barButton("结束")->click();
    ASSERT_TRUE(waitUntil([&] {
        return requestsTo("/api/meeting/" + meetingId + "/leave").size() == 1;
    })) << "no leave request";
    // The QPointer turns null when the page is deleted, so this waits for its destruction and not
    // merely for it to leave the top.
    ASSERT_TRUE(waitUntil([&] { return shown.isNull(); })) << "the page stayed on the navigator";
    EXPECT_EQ(page(), nullptr);
    EXPECT_FALSE(MeetingFloating::instance().pageOpen());
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
    EXPECT_TRUE(engine.calls().contains("exitRoom()"));
    // The same meeting again, so this also shows that bob can come back to a meeting he has just
    // left.
    await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
    EXPECT_NE(page(), nullptr) << "the next join pushed no page";
}

// Minimised with the microphone muted and the camera off, then restored:
// the new page shows the room as it is, and a tap does what it shows.
TEST_F(MeetingPageStartTest, ARestoredPageShowsTheRoomsMicrophoneAndCamera) {
    const QString meetingId = createAsAlice("恢复").value("meetingId").toString();
    await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
    ASSERT_NE(page(), nullptr) << "the join pushed no page";
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
        << "the page never entered the room";
    // The page of a real join works on the shared room, which outlives it, so the same object can
    // be read before minimising and after restoring.
    MeetingTRTC& room = MeetingTRTC::instance();
    page()->barButton("麦克风")->click();
    page()->barButton("摄像头")->click();
    // Both switches are moved to off first, so a restored page that simply started with everything
    // on would be caught.
    ASSERT_TRUE(room.micMuted());
    ASSERT_FALSE(room.cameraOn());
    QPointer<MeetingPage> first(page());
    first->minimizeButton()->click();
    // Minimising destroys the page and keeps the room, so the restored page can learn the switch
    // positions only from what outlived the first one.
    ASSERT_TRUE(waitUntil([&] { return first.isNull(); })) << "minimising kept the page";
    ASSERT_TRUE(MeetingState::instance().minimized());
    // Emptied so that the last check sees only what restoring and the two taps caused. The join's
    // own enterRoom call would make it fail.
    engine.clearCalls();
    MeetingFloating::instance().restore();
    ASSERT_NE(page(), nullptr) << "restoring pushed no page";
    MeetingBarButton* mic = page()->barButton("麦克风");
    MeetingBarButton* camera = page()->barButton("摄像头");
    ASSERT_TRUE(mic && camera);
    EXPECT_FALSE(page()->micOn());
    EXPECT_FALSE(mic->isChecked());
    EXPECT_FALSE(page()->cameraOn());
    EXPECT_FALSE(camera->isChecked());
    mic->click();
    camera->click();
    EXPECT_FALSE(room.micMuted()) << "the tap meant to unmute muted again";
    EXPECT_TRUE(room.cameraOn());
    EXPECT_TRUE(page()->micOn());
    EXPECT_TRUE(mic->isChecked());
    EXPECT_TRUE(camera->isChecked());
    EXPECT_TRUE(engine.calls().contains("muteLocalAudio(false)"));
    EXPECT_TRUE(engine.callsStartingWith("enterRoom(").isEmpty()) << "restoring entered again";
}

// The connection-loss limit of the room, shrunk.
class LostRoomClock : public MeetingTestClock {
public:
    using MeetingTestClock::MeetingTestClock;
    // The match is by value: a timer asking for exactly kConnectionLostMs gets 400 ms, and other
    // delays keep the base clock's handling. Another timer with the same nominal length would be
    // shortened as well.
    int delayMs(int nominalMs) const override {
        if (nominalMs == MeetingTRTC::kConnectionLostMs) return 400;
        return MeetingTestClock::delayMs(nominalMs);
    }
};

// A room the engine lost: the notice says so at once; back within the limit
// the meeting goes on, lost for longer the user leaves it, the server too.
TEST_F(MeetingPageStartTest, ALostRoomIsToldAndGivenUpAfterItsLimit) {
    const QString meetingId = createAsAlice("断线").value("meetingId").toString();
    await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
    ASSERT_NE(page(), nullptr) << "the join pushed no page";
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
        << "the page never entered the room";
    auto* banner = page()->findChild<NetworkNoticeBanner*>();
    ASSERT_NE(banner, nullptr);
    LostRoomClock lostClock{1'700'000'000'000, 100};
    // Puts the fixture's clock back on every way out of the test, including a failed ASSERT, which
    // returns early. lostClock lives in this stack frame and must not stay current after it. The
    // guard is declared later, so it is destroyed first, while lostClock still exists.
    struct ClockBack {
        Clock* clock;
        ~ClockBack() { Clock::setCurrent(clock); }
    } back{&meetingClock};
    Clock::setCurrent(&lostClock);
    // The quality was fine and had just warned: the loss is told all the same.
    engine.fireNetworkQuality(rtc::RtcQuality::bad);
    // Proves the quality notice really went out. Without that, the next step would not show a loss
    // being told right behind another notice.
    ASSERT_TRUE(waitUntil([&] { return banner->noticeCount() == 1; })) << "no quality notice";
    engine.fireConnectionLost();
    ASSERT_TRUE(waitUntil([&] { return banner->message() == "网络已断开，正在尝试重连..."; }))
        << banner->message().toStdString();
    // The last quality event was bad, not down, so this level comes from the loss itself.
    EXPECT_EQ(MeetingTRTC::instance().networkLevel(), int(rtc::RtcQuality::down));
    EXPECT_EQ(page()->networkButton()->accessibleDescription(), "网络断开");
    engine.fireConnectionRecovery();
    ASSERT_TRUE(waitUntil([] { return !MeetingTRTC::instance().connectionLost(); }));
    // Runs well past the shortened limit. A countdown that the recovery had not stopped would have
    // ended the meeting by now.
    pump(1000);
    EXPECT_TRUE(MeetingState::instance().isActive()) << "a recovered room was given up";

    QPointer<MeetingPage> shown(page());
    // Clears what is shown, so the text read at the end belongs to the second loss.
    dismissToast();
    // No recovery follows this time, so the limit runs out. The idle state, the page's end and the
    // leave request are waited for separately, because they need not happen at the same moment.
    engine.fireConnectionLost();
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().status() == MeetingStatus::idle; }))
        << "the dead room kept the user";
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); })) << "the page stayed";
    EXPECT_TRUE(waitUntil([&] {
        return requestsTo("/api/meeting/" + meetingId + "/leave").size() == 1;
    })) << "the server never heard the leave";
    EXPECT_EQ(shownToastText(), "网络连接已断开，已退出会议");
    EXPECT_TRUE(engine.calls().contains("exitRoom()"));
}

// The host ends the meeting while the room server is gone (no dissolve ever
// comes from the room): the server's word takes everyone out.
TEST_F(MeetingPageStartTest, TheServersEndLeavesTheRoomWhateverItsState) {
    const QString meetingId = createAsAlice("结束").value("meetingId").toString();
    await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
    ASSERT_NE(page(), nullptr) << "the join pushed no page";
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
        << "the page never entered the room";
    engine.fireConnectionLost();
    ASSERT_TRUE(waitUntil([] { return MeetingTRTC::instance().connectionLost(); }));
    // Sent with the client of alice, who made the meeting, while the page on screen is bob's.
    await(MeetingService(*api).endMeeting(meetingId));
    QPointer<MeetingPage> shown(page());
    dismissToast();
    engine.clearCalls();
    // What the frame table does with the server's "meeting_ended".
    Q_EMIT MeetingStatusNotifier::instance().meetingEnded(meetingId);
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().status() == MeetingStatus::idle; }))
        << "the ended meeting kept the user";
    EXPECT_TRUE(waitUntil([&] { return shown.isNull(); })) << "the page stayed";
    EXPECT_EQ(shownToastText(), "会议已结束");
    EXPECT_TRUE(engine.calls().contains("exitRoom()"));
    // The room object is shared, so a loss flag left standing would carry over into the next
    // meeting.
    EXPECT_FALSE(MeetingTRTC::instance().connectionLost());
}

// A second meeting joined from the first one's page: the first page goes and
// the second one's is pushed in its place.
TEST_F(MeetingPageStartTest, ASecondMeetingTakesThePageOver) {
    const QString first = createAsAlice("第一个").value("meetingId").toString();
    const QString second = createAsAlice("第二个").value("meetingId").toString();
    await(joinFromHistory(&window, QJsonObject{{"id", first}}));
    ASSERT_NE(page(), nullptr) << "the join pushed no page";
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }));
    QPointer<MeetingPage> firstPage(page());
    // Joins without leaving first, so closing the first page is up to the takeover.
    await(joinFromHistory(&window, QJsonObject{{"id", second}}));
    // The first page must be gone before the top is looked at. Until then page() could still
    // return it, and the title check would read the wrong meeting.
    ASSERT_TRUE(waitUntil([&] { return firstPage.isNull(); })) << "the first page stayed";
    ASSERT_TRUE(waitUntil([&] { return page() != nullptr; })) << "no page for the second";
    EXPECT_EQ(page()->titleLabel()->text(), "第二个");
    EXPECT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
        << "the second page never entered its room";
}

// Chat said while the panel is closed is counted on the bar's way to the
// chat ("更多") and on the sheet's "聊天"; opening the chat clears it.
TEST_F(MeetingPageStartTest, UnreadChatShowsOnTheWayToTheChat) {
    const QString meetingId = createAsAlice("聊天").value("meetingId").toString();
    await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
    ASSERT_NE(page(), nullptr) << "the join pushed no page";
    MeetingChatService& chat = MeetingChatService::instance();
    await(chat.start(meetingId));
    MeetingBarButton* more = page()->barButton("更多");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->badge(), 0);
    // The frames go in at the socket's signal, and the badge is read right after the loop with no
    // wait, so counting has to happen within the emit. Both carry the same timestamp and differ in
    // content, and both must count.
    for (int i = 0; i < 2; ++i)
        Q_EMIT MeetingSocket::instance().inRoomFrame(
            QJsonObject{{"type", "meeting_chat"},
                        {"meetingId", meetingId},
                        {"senderId", alice},
                        {"senderName", "爱丽丝"},
                        {"content", QStringLiteral("第%1条").arg(i)},
                        {"timestamp", qint64(1'700'000'000'000)}});
    EXPECT_EQ(more->badge(), 2);
    EXPECT_EQ(more->accessibleDescription(), "2 条未读消息");
    page()->openMoreSheet();
    ui::ModalLayer* layer = ui::ModalLayer::top();
    // The sheet lives in a modal layer, so it is found as the content of the top layer and not
    // among the page's children.
    auto* sheet = layer ? qobject_cast<MeetingMoreSheet*>(layer->content()) : nullptr;
    ASSERT_NE(sheet, nullptr) << "no 更多 sheet";
    MeetingSheetButton* chatButton = sheet->buttons().first();
    // Stops the test if the order of the sheet changes, so that the click below cannot press some
    // other button.
    ASSERT_EQ(chatButton->text(), "聊天");
    EXPECT_EQ(chatButton->badge(), 2);
    chatButton->click();
    // This is the button fetched before the sheet was opened, so the bar has to be updated in
    // place. At zero its description is empty rather than a message about 0 unread.
    EXPECT_EQ(more->badge(), 0);
    EXPECT_EQ(more->accessibleDescription(), QString());
    while (ui::ModalLayer* open = ui::ModalLayer::top()) open->close();
}

}  // namespace
}  // namespace zelvora::test
