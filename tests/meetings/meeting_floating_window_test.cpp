// The floating meeting window: size by window class, clamping, snapping to
// the nearer side, the camera square, the title and running time, hang-up.
#include "meetings/meeting_floating_window.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "calls/floating_call_bar.h"
#include "meeting_fixture.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_video_view.h"
#include "support/fake_rtc_engine.h"
#include "ui/navigator.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

TEST(FloatingWindowPlacement, ClampAndSnapTable) {
    struct Clamp {
        QPoint position;
        QRect expected;
    };
    const QSize size(240, 72), host(1000, 700);
    // The window may reach x = 1000 - 240 = 760 and y = 700 - 72 = 628 at most, and 0 at least. A
    // position inside those limits is left alone.
    for (const Clamp& c : {Clamp{{16, 100}, {16, 100, 240, 72}}, Clamp{{-50, -20}, {0, 0, 240, 72}},
                           Clamp{{2000, 2000}, {760, 628, 240, 72}}}) {
        EXPECT_EQ(calls::floatingWindowGeometry(c.position, size, host), c.expected);
    }
    struct Snap {
        int x, expected;
    };
    // Centre left of the middle: 8 from the left; on or right of it: 8 from the right.
    for (const Snap& s : {Snap{100, 8}, Snap{379, 8}, Snap{380, 752}, Snap{1500, 752}})
        EXPECT_EQ(calls::floatingWindowSnapX(s.x, 240, 1000, 8), s.expected) << s.x;
}

// The window is not made in SetUp because the tests differ on whether it exists before the meeting
// is entered.
class MeetingFloatingWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        rtc::RtcEngine::setSharedForTesting(&engine);
        host.resize(1000, 700);
        host.show();
    }
    // The window holds on to state and room, so it goes before either is reset.
    void TearDown() override {
        window.reset();
        state.reset();
        room.exitRoom();
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }

    FakeRtcEngine engine;
    MeetingTRTC room;
    MeetingState state;
    QWidget host;
    std::unique_ptr<MeetingFloatingWindow> window;
};

TEST_F(MeetingFloatingWindowTest, ShowsTheMeetingAndFollowsTheClockAndCamera) {
    window = std::make_unique<MeetingFloatingWindow>(state, room, &host);
    window->show();
    EXPECT_EQ(window->size(), QSize(0, 0)) << "no meeting, no space";

    state.enterMeeting(false, false, "123456", "m1", 5, 7001, "周会", 0, "sig");
    // The window already existed when the meeting was entered, so it has to pick up its size,
    // place and title from the state's change.
    EXPECT_EQ(window->size(), QSize(240, 72));
    EXPECT_EQ(window->pos(), QPoint(16, 100));
    EXPECT_EQ(window->titleLabel()->text(), "周会");
    EXPECT_EQ(window->durationLabel()->text(), "00:00");
    state.setActive();
    ASSERT_TRUE(waitUntil([&] { return state.elapsedSeconds() >= 1; }));
    // The expected text comes from the same state the label shows, so a slow run that reaches 2 or
    // 3 seconds still passes; 1 gives 00:01.
    EXPECT_EQ(window->durationLabel()->text(),
              QStringLiteral("00:%1").arg(state.elapsedSeconds(), 2, 10, QChar('0')));

    const bool camera = room.cameraOn();
    EXPECT_EQ(window->cameraOffIcon()->isVisible(), !camera);
    room.toggleCamera();
    // camera holds the value from before the toggle. If it was off, the icon was visible and must
    // now be hidden, with the preview in its place; the test works from either start.
    EXPECT_EQ(window->cameraOffIcon()->isVisible(), camera);
    EXPECT_EQ(window->preview()->isVisible(), !camera);

    QSignalSpy hangUps(window.get(), &MeetingFloatingWindow::hangUpRequested);
    QSignalSpy taps(window.get(), &QAbstractButton::clicked);
    window->hangUpButton()->click();
    EXPECT_EQ(hangUps.size(), 1);
    // The window is itself a button, so a hang-up must not also count as a tap on it.
    EXPECT_EQ(taps.size(), 0);
}

TEST_F(MeetingFloatingWindowTest, DragsSnapAndStayInsideTheHost) {
    state.enterMeeting(false, false, "123456", "m1", 5, 7001, "周会", 0, "sig");
    window = std::make_unique<MeetingFloatingWindow>(state, room, &host);
    window->show();
    window->dragBy({2000, 0});
    EXPECT_EQ(window->x(), 760) << "kept inside";
    // 16 + 2000 = 2016 is kept while dragging, though the window is drawn at 760.
    EXPECT_EQ(window->position().x(), 2016) << "the stored position is not limited";
    window->endDrag();
    EXPECT_EQ(window->x(), 1000 - 240 - 8);
    window->dragBy({-600, 0});
    window->endDrag();
    // The snap replaced the stored 2016 with 752. 752 - 600 = 152 puts the centre at 272, left of
    // the middle; from 2016 the window would have stayed on the right.
    EXPECT_EQ(window->x(), 8);

    // A narrower host: the smaller window, kept inside.
    window->dragBy({0, 2000});
    host.resize(500, 400);
    window->place();
    EXPECT_EQ(window->size(), QSize(200, 64));
    EXPECT_EQ(window->y(), 400 - 64);
}

}  // namespace
}  // namespace zelvora::test

namespace zelvora::test {
namespace {

// The controller pushes one meeting page, however often it is asked, and
// removes it again; without a navigator it does nothing.
TEST(MeetingFloatingController, PushesTheMeetingPageOnceAndRemovesIt) {
    MeetingFloating floating;
    floating.openPage();  // no navigator key yet
    EXPECT_FALSE(floating.pageOpen());

    Navigator nav;
    nav.push(slideRoute(new QWidget));  // the home route below
    NavigatorKey key;
    key.setNavigator(&nav);
    floating.setNavigatorKey(key);
    // This is the process-wide state, so the test resets it at the end.
    MeetingState& state = MeetingState::instance();
    state.enterMeeting(false, false, "123456", "m1", 5, 7001, "周会", 0, "sig");
    const int before = nav.depth();
    floating.openPage();
    floating.openPage();
    floating.open();
    EXPECT_TRUE(floating.pageOpen());
    EXPECT_EQ(nav.depth(), before + 1);
    EXPECT_NE(qobject_cast<meetings::MeetingPage*>(nav.top()), nullptr);
    floating.closePage();
    EXPECT_FALSE(floating.pageOpen());
    // pageOpen turns false at once, but the page leaves the navigator later, so the depth is
    // waited for before opening again.
    ASSERT_TRUE(waitUntil([&] { return nav.depth() == before; })) << "the page stayed";
    floating.openPage();
    EXPECT_EQ(nav.depth(), before + 1) << "a new page after the old one went";
    floating.closePage();
    state.reset();
}

}  // namespace
}  // namespace zelvora::test
