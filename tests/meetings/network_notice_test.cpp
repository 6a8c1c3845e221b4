// The network notice against the room's level over the fake engine.
#include <QFontMetrics>
#include <QSignalSpy>
#include <QTest>

#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/network_notice_banner.h"
#include "platform/clock.h"
#include "platform/rtc/rtc_engine.h"
#include "support/async.h"
#include "support/fake_rtc_engine.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;
using rtc::RtcQuality;

// Drives a MeetingTRTC over a fake engine and watches how a NetworkNoticeBanner answers changes of
// the network level. levels() fires qualities into the engine and returns once the room has
// reported the changes, after which the tests read the banner's count, text and state. One test
// follows the announcements and their quiet time, the other the banner's place and width inside a
// MeetingPage. The clock and engine are process-wide, so TearDown takes both out again.
class NetworkNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock::setCurrent(&clock);
        rtc::RtcEngine::setSharedForTesting(&engine);
        room.onEntered = [] {};
        await(room.enterRoom(true, false, 5, 7001, "me", "sig"));
        ASSERT_TRUE(waitUntil([&] { return room.inRoom(); }, 10'000));
        banner.resize(360, 44);
        banner.show();
    }
    void TearDown() override {
        room.exitRoom();
        rtc::RtcEngine::setSharedForTesting(nullptr);
        Clock::setCurrent(nullptr);
    }
    // Fires the levels in order and waits until the room holds the last.
    // Fires the levels in order and waits until the room has taken each change.
    void levels(std::initializer_list<RtcQuality> qualities) {
        // Only a level that differs from the one before it counts as a change, starting from the
        // room's current level. From bad, {good, bad} makes 2; firing bad alone makes 0 and the
        // wait ends at once.
        int changes = 0;
        int level = room.networkLevel();
        for (RtcQuality q : qualities) {
            engine.fireNetworkQuality(q);
            if (int(q) != level) ++changes;
            level = int(q);
        }
        // The spy is attached after the firing, so this relies on the room reporting its changes
        // later, from the event loop.
        QSignalSpy seen(&room, &MeetingTRTC::networkLevelChanged);
        ASSERT_TRUE(waitUntil([&] { return seen.count() >= changes; }, 10'000));
    }

    ManualClock clock{1'700'000'000'000, 100};
    FakeRtcEngine engine;
    MeetingTRTC room;
    NetworkNoticeBanner banner{room};
};

TEST_F(NetworkNoticeTest, OnlyCrossingsOutsideTheQuietTimeAreAnnounced) {
    // Four changes but one notice: going from good to bad announces, and the worse levels that
    // follow fall in the quiet time, so even the message stays that of bad.
    levels({RtcQuality::good, RtcQuality::bad, RtcQuality::vBad, RtcQuality::down});
    EXPECT_EQ(banner.noticeCount(), 1);
    EXPECT_EQ(banner.message(), QStringLiteral("网络质量较差，视频可能卡顿"));
    EXPECT_TRUE(NetworkNoticeBanner::isRedLevel(room.networkLevel()));
    // Back to good and bad again while quiet: nothing more.
    levels({RtcQuality::good, RtcQuality::bad});
    EXPECT_EQ(banner.noticeCount(), 1);
    ASSERT_TRUE(waitUntil([&] { return !banner.coolingDown() && !banner.showing(); }, 10'000));
    // The level is already bad here, so it has to return to good before bad can be a new crossing.
    levels({RtcQuality::good, RtcQuality::bad});
    EXPECT_EQ(banner.noticeCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return !banner.coolingDown(); }, 10'000));
    levels({RtcQuality::unknown, RtcQuality::down});
    EXPECT_EQ(banner.message(), QStringLiteral("网络已断开，正在尝试重连..."));
    ASSERT_TRUE(waitUntil([&] { return !banner.coolingDown(); }, 10'000));
    levels({RtcQuality::good, RtcQuality::poor});
    EXPECT_EQ(banner.message(), QStringLiteral("网络质量一般，可能影响通话质量"));
    EXPECT_FALSE(NetworkNoticeBanner::isRedLevel(room.networkLevel()));
    const int shown = banner.noticeCount();
    // The quiet time must be over first, or it alone could explain why leaving the room announces
    // nothing.
    ASSERT_TRUE(waitUntil([&] { return !banner.coolingDown(); }, 10'000));
    room.exitRoom();  // the level back to 0 announces nothing
    EXPECT_EQ(banner.noticeCount(), shown);
}

TEST_F(NetworkNoticeTest, ThePageGivesTheBannerTheStagesWidth) {
    MeetingState state;
    MeetingSession session;
    state.enterMeeting(false, false, "123456", "m1", 5, 7001, "周会", 0, "sig");
    MeetingPage page(state, room, session);
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, 5000));
    NetworkNoticeBanner* shown = nullptr;
    for (NetworkNoticeBanner* b : page.findChildren<NetworkNoticeBanner*>())
        if (b != &banner) shown = b;
    ASSERT_NE(shown, nullptr);
    QWidget* stage = shown->parentWidget();
    auto expectPlaced = [&](const char* when) {
        // The banner keeps 12 pixels free on either side: a stage 900 wide gives a width of 876 at
        // x = 12.
        EXPECT_EQ(shown->geometry(), QRect(12, 8, stage->width() - 24, shown->sizeHint().height()))
            << when << ": stage " << stage->width() << " wide";
    };
    expectPlaced("opened");
    EXPECT_GT(stage->width(), 600);
    levels({RtcQuality::good, RtcQuality::down});
    ASSERT_TRUE(shown->showing());
    pump(600);
    // The whole notice fits on its line beside the sign.
    QFont f = shown->font();
    f.setPixelSize(13);
    // 60 pixels are set aside for what shares the line with the text; the rest must hold the
    // message at 13 pixels.
    EXPECT_GT(shown->width() - 60, QFontMetrics(f).horizontalAdvance(shown->message()));
    page.resize(1200, 700);
    // The new layout comes through the event loop, so the stage's width is awaited before the
    // banner is measured against it.
    ASSERT_TRUE(waitUntil([&] { return stage->width() > 900; }, 5000));
    expectPlaced("widened");
    state.reset();
}

}  // namespace
}  // namespace zelvora::test
