// The screen share end to end: two meeting rooms (alice's and bob's, each on
// a room engine of its own) in one janus room, inside a loopback network
// namespace of the test's own (scripts/rtc-netns.sh) and on an X server of
// its own (xvfb-run). Alice picks her screen in the share sheet; bob's stage
// switches to the share view labelled "alice 的屏幕" and shows her frames;
// alice stops and bob's grid returns. The outer test runs the inner one
// (named DISABLED_ so that it never runs outside) in a child process.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include "meeting_fixture.h"
#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meeting_video_grid.h"
#include "meetings/remote_share_view.h"
#include "meetings/screen_share_sheet.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_video_view.h"
#include "room_server.h"
#include "support/netns_run.h"
#include "support/screen_wall.h"
#include "ui/modal_layer.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

constexpr int kShareInsideLimitMs = 110'000;

TEST(MeetingScreenShareReal, RunsInsideItsOwnNamespaceAndDisplay) {
    runInsideNamespace(QStringLiteral("MeetingScreenShareInside.*"), true, kShareInsideLimitMs);
}

class MeetingScreenShareInside : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(qEnvironmentVariableIsSet("ZELVORA_RTC_ICE_IFACE"))
            << "run through scripts/rtc-netns.sh";
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        const QStringList missing = rtc::GstRoomEngine::missingElements();
        ASSERT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
        roomId = await(server.createRoom());
        ASSERT_NE(roomId, 0u) << server.lastError().toStdString();
        for (rtc::GstRoomEngine* engine : {&aliceEngine, &bobEngine}) {
            engine->setServerUrl(server.url());
            engine->setTestSourcesEnabled(true);
        }
    }
    void TearDown() override {
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) layer->close();
        page.reset();
        alice.exitRoom();
        bob.exitRoom();
        state.reset();
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }
    // Enters `room` on `engine` as `userId`, until the room says so.
    void enter(MeetingTRTC& room, rtc::GstRoomEngine& engine, const QString& userId) {
        const QString sig = await(server.issueUserSig(roomId, userId));
        ASSERT_FALSE(sig.isEmpty()) << server.lastError().toStdString();
        int entered = 0;
        int failed = 0;
        room.onEntered = [&] { ++entered; };
        room.onEnterFailed = [&](int) { ++failed; };
        rtc::RtcEngine::setSharedForTesting(&engine);
        await(room.enterRoom(true, false, roomId, RoomServer::kSdkAppId, userId, sig));
        ASSERT_TRUE(waitUntil([&] { return entered + failed > 0; }, 30'000))
            << userId.toStdString() << " never entered";
        room.onEntered = nullptr;
        room.onEnterFailed = nullptr;
        ASSERT_EQ(failed, 0) << userId.toStdString() << " was refused";
    }

    RoomServer server;
    quint32 roomId = 0;
    rtc::GstRoomEngine aliceEngine;
    rtc::GstRoomEngine bobEngine;
    MeetingTRTC alice;
    MeetingTRTC bob;
    MeetingState state;
    MeetingSession session;
    std::unique_ptr<MeetingPage> page;
};

TEST_F(MeetingScreenShareInside, DISABLED_BobSeesAlicesScreenUntilSheStops) {
    const QString aliceId = QStringLiteral("u-alice");
    const QString bobId = QStringLiteral("u-bob");
    SharedScreenWall wall;  // alice's window over the left half
    wall.setGeometry(0, 0, 640, 720);
    wall.show();
    ASSERT_TRUE(waitUntil([&] { return wall.painted; }, 5000)) << "alice's window was never drawn";

    // Bob is in the meeting, his page on the right half of the screen.
    enter(bob, bobEngine, bobId);
    state.enterMeeting(false, false, "123456", "m1", roomId, RoomServer::kSdkAppId, "周会", 0,
                       "sig");
    page = std::make_unique<MeetingPage>(state, bob, session);
    page->setGeometry(640, 0, 640, 720);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get(), 5000));
    ASSERT_NE(page->grid(), nullptr);

    // Alice's own camera view exists before her entry, as on her meeting page:
    // the entry starts her camera and then puts her saved beauty filter on it.
    rtc::RtcVideoView aliceSelf;
    alice.setLocalViewId(aliceSelf.viewId());
    enter(alice, aliceEngine, aliceId);
    ASSERT_TRUE(waitUntil([&] { return bob.participants().contains(aliceId); }, 20'000))
        << "bob never saw alice enter";
    // The names the participant refresh would bring.
    bob.mergeDisplayNames({{aliceId, QStringLiteral("alice")}, {bobId, QStringLiteral("bob")}});
    // Alice's camera, with the beauty filter, reaches bob's grid.
    ASSERT_TRUE(waitUntil(
        [&] {
            MeetingVideoTile* tile = page->grid()->remoteTile(aliceId);
            return tile && tile->view()->framesShown() >= 15;
        },
        30'000))
        << "no camera picture of alice on bob's grid";
    auto* shareView = page->findChild<RemoteShareView*>();
    ASSERT_NE(shareView, nullptr);
    EXPECT_FALSE(shareView->isVisible());

    // Alice picks her screen in the sheet, as a user would.
    startScreenShareFlow(&wall, alice);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 10'000))
        << "no share sheet";
    auto* sheet = ui::ModalLayer::top()->content()->findChild<MeetingActionSheet*>();
    ASSERT_NE(sheet, nullptr);
    ASSERT_FALSE(sheet->actionButtons().isEmpty()) << "no screen to share";
    QAbstractButton* screen = sheet->actionButtons().first();
    EXPECT_TRUE(screen->accessibleName().endsWith(QStringLiteral("（主屏幕）")))
        << screen->accessibleName().toStdString();
    screen->click();
    ASSERT_TRUE(waitUntil([&] { return alice.isSharingScreen(); }, 5000)) << "no share started";
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }, 5000));
    wall.update();

    // Bob's stage: the share view, labelled with alice's name, showing her screen.
    ASSERT_TRUE(waitUntil([&] { return shareView->isVisible(); }, 30'000))
        << "bob's stage never switched to the share";
    EXPECT_FALSE(page->grid()->isVisible());
    EXPECT_EQ(shareView->label()->accessibleName(), QStringLiteral("alice 的屏幕"));
    ASSERT_NE(shareView->videoView(), nullptr);
    rtc::RtcVideoView* video = shareView->videoView();
    ASSERT_TRUE(waitUntil([&] { return video->framesShown() >= 15; }, 30'000))
        << "bob's share view showed " << video->framesShown() << " frames";
    EXPECT_EQ(bob.remoteScreenShare()->viewId, video->viewId());
    const QImage frame = video->frame();
    ASSERT_EQ(frame.size(), QSize(1280, 720));
    const QColor left = frame.pixelColor(320, 360);  // alice's red half
    EXPECT_GT(left.red(), 170) << left.name().toStdString();
    EXPECT_LT(left.green(), 70) << left.name().toStdString();
    const qint64 shown = video->framesShown();
    ASSERT_TRUE(waitUntil([&] { return video->framesShown() > shown + 10; }, 20'000))
        << "the share stopped flowing";

    // Alice stops: bob's grid returns, with alice's tile.
    alice.stopScreenShare();
    EXPECT_FALSE(alice.isSharingScreen());
    ASSERT_TRUE(waitUntil([&] { return !shareView->isVisible(); }, 20'000))
        << "bob's stage kept the share";
    EXPECT_TRUE(page->grid()->isVisible());
    EXPECT_FALSE(bob.remoteScreenShare().has_value());
    EXPECT_NE(page->grid()->remoteTile(aliceId), nullptr);
    EXPECT_TRUE(bob.memberIds().contains(aliceId)) << "a stopped share is no departure";
}

}  // namespace
}  // namespace zelvora::test
