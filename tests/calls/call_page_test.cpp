// The call page, the floating bar and the device picker, offscreen, over a
// call service driven by scripted frames.

#include "calls/call_page.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "call_fixture.h"
#include "calls/call_widgets.h"
#include "calls/device_picker.h"
#include "calls/device_selection.h"
#include "calls/floating_call_bar.h"
#include "dev_server.h"
#include "platform/rtc/rtc_video_view.h"
#include "ui/tokens.h"
#include "ui/widgets/device_row.h"

namespace zelvora::test {
namespace {

using calls::CallRoundButton;
using calls::CallState;

// Adds lookups to the fixture so that a test reads whatever page or bar the service holds at that
// moment. Tests bring a call to a given state with the fixture's to... helpers, act through
// widgets, service events or engine callbacks, then compare widgets, service state and recorded
// engine calls. Effects that may arrive later are polled with waitUntil; those checked without a
// wait must be complete when the triggering call returns.
class CallPageTest : public CallFixture {
public:
    // The cast yields null when the route is missing or is another kind of widget, so a test can
    // use page() both as a presence check and as the way in. The pointer is fetched anew on each
    // call because minimising or ending a call takes the page away.
    calls::CallPage* page() const { return qobject_cast<calls::CallPage*>(service->pageRoute()); }
    calls::FloatingCallBar* bar() const {
        return qobject_cast<calls::FloatingCallBar*>(service->floatingBar());
    }
    // Needs a page to exist. isVisibleTo asks whether a button would show if the page did, so the
    // answer does not depend on the page itself being on screen. Hidden buttons drop out, and the
    // order is that of the page's object tree.
    QStringList labels() const {
        QStringList out;
        for (CallRoundButton* b : page()->findChildren<CallRoundButton*>())
            if (b->isVisibleTo(page())) out.append(b->text());
        return out;
    }
};

TEST_F(CallPageTest, TextsAndControlsByState) {
    struct Case {
        const char* name;
        int callType;
        std::function<void(CallPageTest&)> reach;
        QStringList texts;    // shown among others
        QStringList buttons;  // exactly, in order
        bool videoViews;
    };
    // The call type alone does not decide the controls or the views. An incoming video call has
    // the camera button but no video view yet, while an outgoing one has a view before the peer
    // answers. The device button comes with connecting, and so does the flip button for video.
    const QList<Case> cases{
        {"outgoing video",
         1,
         [](CallPageTest& t) { t.toOutgoing(1); },
         {"鲍勃", "正在呼叫..."},
         {"最小化", "静音", "扬声器", "摄像头", "取消"},
         true},
        {"incoming audio",
         0,
         [](CallPageTest& t) { t.toIncoming(0); },
         {"鲍勃", "邀请你语音通话"},
         {"最小化", "静音", "扬声器", "拒绝", "接听"},
         false},
        {"incoming video",
         1,
         [](CallPageTest& t) { t.toIncoming(1); },
         {"邀请你视频通话"},
         {"最小化", "静音", "扬声器", "摄像头", "拒绝", "接听"},
         false},
        {"accepting audio",
         0,
         [](CallPageTest& t) { t.toAccepting(0); },
         {"接听中..."},
         {"最小化", "静音", "扬声器", "取消"},
         false},
        {"connecting audio",
         0,
         [](CallPageTest& t) { t.toConnecting(0); },
         {"连接中..."},
         {"最小化", "静音", "扬声器", "设备", "挂断"},
         false},
        {"connecting video",
         1,
         [](CallPageTest& t) { t.toConnecting(1); },
         {"等待对方加入…"},
         {"最小化", "静音", "扬声器", "设备", "摄像头", "翻转", "挂断"},
         true},
        {"active audio",
         0,
         [](CallPageTest& t) { t.toActive(0); },
         {"鲍勃", "00:00"},
         {"最小化", "静音", "扬声器", "设备", "挂断"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh service and page, so no state leaks from the row before. Tearing
        // down first keeps the pairs balanced: the framework has already run SetUp before the body
        // and will run TearDown after the last row.
        TearDown();
        SetUp();
        c.reach(*this);
        ASSERT_TRUE(page());
        const QStringList texts = page()->texts();
        // Texts are checked as a subset, so a page may show more than the row lists. The buttons
        // below are compared as a whole list, so an extra, missing or reordered control fails.
        for (const QString& t : c.texts) EXPECT_TRUE(texts.contains(t)) << t.toStdString();
        EXPECT_EQ(labels(), c.buttons);
        const auto views = page()->findChildren<rtc::RtcVideoView*>();
        EXPECT_EQ(!views.isEmpty(), c.videoViews);
        // An audio call must lack the containers as well as the views: an empty preview frame
        // would pass the check above but not this one.
        if (c.callType == 0) {
            EXPECT_FALSE(page()->localPreview());
            EXPECT_FALSE(page()->remoteArea());
        }
    }
}

TEST_F(CallPageTest, AnAudioCallConnectingSaysSoTwice) {
    toConnecting(0);
    // Counts entries equal to the whole text, so a longer text that merely contains it would not
    // add to the two.
    EXPECT_EQ(page()->texts().count(QStringLiteral("连接中...")), 2);
}

TEST_F(CallPageTest, VideoViewsReachTheRoomAndThePeerCameraOffShows) {
    toConnecting(1);
    rtc::RtcVideoView* remote = page()->remoteVideoView();
    rtc::RtcVideoView* local = page()->localVideoView();
    ASSERT_TRUE(remote && local);
    EXPECT_EQ(remote->objectName(), QStringLiteral("remote_video_view"));
    EXPECT_EQ(local->objectName(), QStringLiteral("local_video_view"));
    // The view ids reach the room some time after the page has built its views. Both must be set
    // before they are dereferenced below.
    ASSERT_TRUE(waitUntil(
        [&] { return service->trtc().remoteViewId() && service->trtc().localViewId(); }, 5000));
    EXPECT_EQ(*service->trtc().remoteViewId(), remote->viewId());
    EXPECT_EQ(*service->trtc().localViewId(), local->viewId());
    // The peer enters without any word about video, which makes the call active but leaves the
    // camera-off text showing. Reporting the video as available is what removes it, so the two
    // engine events are fired and checked one after the other.
    engine.fireRemoteUserEnterRoom(QStringLiteral("bob"));
    ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::active; }, 5000));
    EXPECT_TRUE(page()->texts().contains(QStringLiteral("对方已关闭摄像头")));
    engine.fireUserVideoAvailable(QStringLiteral("bob"), true);
    ASSERT_TRUE(waitUntil(
        [&] { return !page()->texts().contains(QStringLiteral("对方已关闭摄像头")); }, 5000));
    // The engine must be given the id of the very view the page shows: with a view id of 7 the
    // recorded call would be startRemoteView(bob,big,7). Any other id would draw the picture
    // somewhere the user cannot see.
    ASSERT_TRUE(waitUntil(
        [&] {
            return engine.callsStartingWith("startRemoteView")
                .contains(QStringLiteral("startRemoteView(bob,big,%1)").arg(remote->viewId()));
        },
        5000));
    // Turning the camera off puts the panel in the preview; on again makes a new view.
    page()->button(QStringLiteral("摄像头"))->click();
    EXPECT_FALSE(page()->localVideoView());
    EXPECT_TRUE(page()->localPreview()->findChild<QWidget*>(QStringLiteral("camera_off_panel")));
    page()->button(QStringLiteral("摄像头"))->click();
    ASSERT_TRUE(page()->localVideoView());
    EXPECT_NE(page()->localVideoView()->viewId(), local->viewId());
}

TEST_F(CallPageTest, TogglesAreCheckableAndFollowTheRoom) {
    toActive(1);
    CallRoundButton* mute = page()->button(QStringLiteral("静音"));
    CallRoundButton* speaker = page()->button(QStringLiteral("扬声器"));
    CallRoundButton* camera = page()->button(QStringLiteral("摄像头"));
    ASSERT_TRUE(mute && speaker && camera);
    // Checked means what the name says: not muted, speaker on, camera on.
    for (CallRoundButton* b : {mute, speaker, camera}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(a);
        EXPECT_TRUE(a->state().checkable) << b->text().toStdString();
        // The comparison yields the expected value for each button: false for the mute button,
        // since the call starts unmuted, and true for speaker and camera, which start on.
        EXPECT_EQ(a->state().checked, b != mute) << b->text().toStdString();
        EXPECT_EQ(a->text(QAccessible::Name), b->text());
    }
    // Space on "静音" mutes: the button is unlit and checked.
    mute->setFocus();
    QTest::keyClick(mute, Qt::Key_Space);
    EXPECT_TRUE(service->trtc().micMuted());
    // Lit and checked run opposite ways on this button: muting turns the light off while the
    // accessible state becomes checked. Tying one to the other would tell a screen reader the
    // reverse of the truth.
    EXPECT_FALSE(mute->isLit());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(mute)->state().checked);
    // Enter on "扬声器".
    QTest::keyClick(speaker, Qt::Key_Return);
    EXPECT_FALSE(service->trtc().speakerOn());
    EXPECT_FALSE(speaker->isChecked());
    // Icon-only controls are named.
    EXPECT_TRUE(page()->button(QStringLiteral("最小化")));
    // Tab walks the controls in order.
    QStringList order;
    QWidget* w = page()->button(QStringLiteral("最小化"));
    w->setFocus();
    // Seven rounds for the seven expected names. Each round notes the focused button before
    // pressing Tab, so the last Tab moves on without being recorded. Focus on any other kind of
    // widget adds nothing, which leaves the list short and fails the comparison.
    for (int i = 0; i < 7; ++i) {
        if (auto* b = qobject_cast<CallRoundButton*>(QApplication::focusWidget()))
            order.append(b->text());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (QStringList{"最小化", "静音", "扬声器", "设备", "摄像头", "翻转", "挂断"}));
}

// A screen reader's toggle does what a click does: the room's switch turns,
// and the checked state says so.
TEST_F(CallPageTest, AccessibleTogglesTurnTheRoomsSwitches) {
    toActive(1);
    auto& trtc = service->trtc();
    struct Case {
        const char* label;
        std::function<bool()> on;  // what the label names is on
        const char* engineCall;    // what the engine is told, or ""
    };
    // Rows start from different values: muted is false, speaker and camera are true. The first
    // toggle therefore expects muteLocalAudio(true) for the microphone but stopLocalPreview() for
    // the camera. The speaker row expects no particular engine call.
    const QList<Case> cases{
        {"静音", [&] { return trtc.micMuted(); }, "muteLocalAudio(true)"},
        {"扬声器", [&] { return trtc.speakerOn(); }, ""},
        {"摄像头", [&] { return trtc.cameraOn(); }, "stopLocalPreview()"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CallRoundButton* b = page()->button(QString::fromUtf8(c.label));
        ASSERT_TRUE(b);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
        ASSERT_TRUE(a && a->actionInterface());
        EXPECT_EQ(a->role(), QAccessible::CheckBox);
        // The value is read rather than assumed, so one loop serves both directions: mute goes
        // false, true, false, while the camera goes true, false, true. Ending where it began
        // leaves the call unchanged for the next row.
        const bool before = c.on();
        EXPECT_EQ(a->state().checked, before);
        // Drops what the engine recorded earlier, such as while joining the room, so a match below
        // can come only from this toggle.
        engine.clearCalls();
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(c.on(), !before) << "the toggle did not turn the switch";
        // Looked up again so that the checks read the button the page holds now, even if the
        // toggle made it rebuild its controls.
        b = page()->button(QString::fromUtf8(c.label));
        ASSERT_TRUE(b);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(b)->state().checked, !before);
        // Tests the first character: an empty string starts with its terminator, so the row
        // without an expected engine call skips this check.
        if (*c.engineCall) {
            EXPECT_TRUE(engine.calls().contains(QString::fromUtf8(c.engineCall)));
        }
        // Press does the same, back again.
        QAccessible::queryAccessibleInterface(b)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
        EXPECT_EQ(c.on(), before);
    }
    // Plain buttons press: hang-up ends the call.
    QAccessibleInterface* hang = QAccessible::queryAccessibleInterface(page()->button("挂断"));
    ASSERT_TRUE(hang && hang->actionInterface());
    EXPECT_EQ(hang->role(), QAccessible::Button);
    hang->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Asks only that the call has left the active state, since hanging up an active call may pass
    // through the ended view before idle.
    EXPECT_NE(service->state(), CallState::active);
}

// The engine could not open the microphone or camera (none, and test
// sources off): the switches show them off; unmuting tries the microphone again.
TEST_F(CallPageTest, AMicrophoneOrCameraTheEngineCouldNotOpenShowsOff) {
    toActive(1);
    auto& trtc = service->trtc();
    ASSERT_FALSE(trtc.micMuted());
    ASSERT_TRUE(trtc.cameraOn());
    engine.fireError(rtc::kErrMicStartFailed, QStringLiteral("no microphone"));
    engine.fireError(rtc::kErrCameraStartFailed, QStringLiteral("no camera"));
    // Both switches are awaited together because the errors are reported one by one and may take
    // effect later than the calls that fire them.
    ASSERT_TRUE(waitUntil([&] { return trtc.micMuted() && !trtc.cameraOn(); }, 5000))
        << "the switches stayed on";
    CallRoundButton* mute = page()->button(QStringLiteral("静音"));
    CallRoundButton* camera = page()->button(QStringLiteral("摄像头"));
    ASSERT_TRUE(mute && camera);
    // The two switches read opposite ways when their device is missing: the mute button is checked
    // because the microphone is off, the camera button unchecked because the camera is off.
    EXPECT_TRUE(mute->isChecked()) << "静音 shows the microphone live";
    EXPECT_FALSE(camera->isChecked()) << "摄像头 shows the camera on";
    EXPECT_FALSE(page()->localVideoView());
    EXPECT_TRUE(page()->localPreview()->findChild<QWidget*>(QStringLiteral("camera_off_panel")));
    engine.clearCalls();
    mute->click();
    // After a failed start there is no running capture to unmute, so the click has to start local
    // audio again. Merely lifting the mute would leave the user silent with a button that says
    // otherwise.
    EXPECT_TRUE(engine.calls().contains(QStringLiteral("startLocalAudio(speech)")))
        << engine.calls().join(", ").toStdString();
    EXPECT_FALSE(trtc.micMuted());
}

TEST_F(CallPageTest, TheEndedViewShowsTheAvatarAlone) {
    toOutgoing();
    // Makes sure the halo was there while calling, so that its absence further down proves it was
    // removed.
    ASSERT_TRUE(page()->findChild<calls::CallAvatarHalo*>());
    service->onCallEvent(event("call_rejected", {{"roomId", 42}}));
    ASSERT_EQ(service->state(), CallState::ended);
    EXPECT_TRUE(page()->texts().contains(QStringLiteral("对方已拒绝")));
    EXPECT_FALSE(page()->findChild<calls::CallAvatarHalo*>());
    const auto* avatar = page()->findChild<calls::CallAvatar*>(QStringLiteral("call_ended_avatar"));
    ASSERT_TRUE(avatar);
    EXPECT_FALSE(avatar->hasGlow());
}

// A keyboard user's focus survives the controls being rebuilt for a new
// state: on the control of the same name, else on the state's main one.
TEST_F(CallPageTest, FocusStaysOnTheControlsAcrossStates) {
    struct Case {
        const char* name;
        const char* focused;
        std::function<void(CallPageTest&)> next;
        const char* expected;
    };
    // The first and last rows lose their focused control, because the next state does not offer
    // it: accepting replaces 接听 with 取消, and connecting replaces 取消 with 挂断. The middle row keeps
    // 静音, which both states have.
    const QList<Case> cases{
        {"accepted by Space on 接听", "接听",
         [](CallPageTest&) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); },
         "取消"},
        {"the same control again", "静音", [](CallPageTest& t) { await(t.service->acceptCall()); },
         "静音"},
        {"into the room", "取消",
         [](CallPageTest& t) {
             t.service->onCallEvent(
                 event("call_accepted", {{"roomId", 42}, {"acceptedDeviceId", "dev-a"}}));
         },
         "挂断"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toIncoming(0);
        // QApplication::focusWidget reports a widget only within the active window, so the window
        // is made active before any focus is set or read.
        QApplication::setActiveWindow(&window);
        // On the receiving side 取消 first appears once the call is being accepted, so this row goes
        // one state further before it can focus its button.
        if (std::string(c.focused) == "取消") {
            await(service->acceptCall());
            ASSERT_EQ(service->state(), CallState::accepting);
        }
        CallRoundButton* start = page()->button(QString::fromUtf8(c.focused));
        ASSERT_TRUE(start);
        start->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), start);
        c.next(*this);
        const auto focusedText = [] {
            auto* now = qobject_cast<CallRoundButton*>(QApplication::focusWidget());
            return now ? now->text() : QString();
        };
        // Polled because focus may settle on the new controls after the state has already changed.
        EXPECT_TRUE(waitUntil([&] { return focusedText() == QString::fromUtf8(c.expected); }, 5000))
            << "focus is on " << focusedText().toStdString();
        // The rows share one fixture here, so the call must be back at idle before the next
        // toIncoming.
        service->hangUp();
        ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::idle; }, 5000));
    }
}

TEST_F(CallPageTest, TheHaloRings) {
    using Halo = calls::CallAvatarHalo;
    struct Case {
        int ring;
        double t;
        double diameter, border, opacity;
    };
    // All rows follow one phase p, the fraction of t plus ring/3: diameter 112 + 56p, border 2.5 -
    // 1.5p, opacity 0.45(1 - p). Ring 1 at t 0.5 has p = 5/6 and is nearly faded out. Ring 2 at t
    // 0.5 reaches 7/6, which wraps to 1/6, so it is a young ring again with opacity 5/6 of 0.45.
    const Case cases[] = {
        {0, 0.0, 112, 2.5, 0.45},
        {1, 0.0, 112 + 56 / 3.0, 2.5 - 1.5 / 3.0, 0.3},
        {2, 0.0, 112 + 112 / 3.0, 2.5 - 1.0, 0.15},
        {0, 0.5, 140, 1.75, 0.225},
        {1, 0.5, 112 + 56 * (0.5 + 1 / 3.0), 2.5 - 1.5 * (0.5 + 1 / 3.0), (0.5 - 1 / 3.0) * 0.45},
        {2, 0.5, 112 + 56 * (1 / 6.0), 2.5 - 1.5 / 6.0, (5 / 6.0) * 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "ring " << c.ring << " t " << c.t);
        const Halo::Ring r = Halo::ringAt(c.ring, c.t);
        // Thirds have no exact binary form, so the values are compared within a tiny tolerance and
        // not for equality.
        EXPECT_NEAR(r.diameter, c.diameter, 1e-9);
        EXPECT_NEAR(r.border, c.border, 1e-9);
        EXPECT_NEAR(r.opacity, c.opacity, 1e-9);
    }
    toIncoming();
    Halo* halo = page()->findChild<Halo*>();
    ASSERT_TRUE(halo);
    EXPECT_TRUE(halo->isRunning());
    // The avatar sits centred on top of the rings, in a box of 180.
    EXPECT_EQ(halo->size(), QSize(scaledWidthPx(180), scaledWidthPx(180)));
    // Searching direct children only matters for the next check: the avatar's geometry is then in
    // the halo's own coordinates and can be compared with its rect. One pixel of slack allows for
    // integer rounding of the centres.
    auto* avatar = halo->findChild<calls::CallAvatar*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(avatar);
    EXPECT_LE((avatar->geometry().center() - halo->rect().center()).manhattanLength(), 1);
}

TEST_F(CallPageTest, OpeningThePageTwicePushesOnce) {
    toOutgoing();
    const int depth = nav->depth();
    service->openCallPage();
    service->openCallPage();
    EXPECT_EQ(nav->depth(), depth);
    // The root route and one call page. Had the two extra opens pushed pages, the user would need
    // several steps back to leave the call.
    EXPECT_EQ(depth, 2);
}

TEST_F(CallPageTest, TheBarClampsItsDrawingAndSnapsAfterADrag) {
    toActive();
    await(service->minimize());
    ASSERT_TRUE(bar());
    EXPECT_FALSE(service->pageOpen());
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(bar()->position(), QPoint(16, 100));
    const QSize size = bar()->barSize();
    EXPECT_EQ(size, QSize(240, 72));  // 1000 wide: a wide layout
    const int W = overlay->width();
    const int H = overlay->height();
    struct Case {
        QPoint position;
        QPoint drawn;
    };
    // Each row gives a stored position and where the bar is drawn for it. With the overlay 1000
    // wide, a stored x of 1010 is drawn at 1000 - 240 = 760, so the whole bar stays visible.
    const Case cases[] = {
        {{-50, -40}, {0, 0}},
        {{W + 10, H + 10}, {W - size.width(), H - size.height()}},
        {{300, 200}, {300, 200}},
    };
    for (const Case& c : cases) {
        bar()->setPosition(c.position);
        EXPECT_EQ(bar()->position(), c.position);  // stored as given
        EXPECT_EQ(bar()->pos(), c.drawn);
    }
    // The bar's middle decides the side. With W at 1000 it starts at x 381, its middle is 501,
    // just past half, and it snaps right to 1000 - 240 - 8 = 752. From x 100 the middle is 220, so
    // it snaps left to 8. The height is kept in both cases.
    bar()->setPosition({W / 2 - size.width() / 2 + 1, 50});
    bar()->endDrag();
    EXPECT_EQ(bar()->position(), QPoint(W - size.width() - 8, 50));
    bar()->setPosition({100, 60});
    bar()->endDrag();
    EXPECT_EQ(bar()->position(), QPoint(8, 60));
    // The duration shows in green; a tap restores the page.
    EXPECT_EQ(bar()->stateColour(), QColor(0x69, 0xF0, 0xAE));
    EXPECT_EQ(bar()->stateText(), calls::formatCallDuration(service->elapsedSeconds()));
    QTest::mouseClick(bar(), Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_TRUE(service->pageOpen());
    EXPECT_FALSE(service->minimized());
    EXPECT_FALSE(bar());
}

TEST_F(CallPageTest, AMinimisedCallThatEndsShowsItsTextInTheBarThenNothingOpens) {
    toActive();
    await(service->minimize());
    ASSERT_TRUE(bar());
    // The guarded pointer turns null if the bar is deleted, so the assertion after the event
    // proves that this same bar survived to show the end text, not that a new one took its place.
    QPointer<calls::FloatingCallBar> shown = bar();
    service->onCallEvent(event("call_ended", {{"roomId", 42}}));
    EXPECT_EQ(service->state(), CallState::ended);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->stateText(), QStringLiteral("对方已挂断"));
    EXPECT_FALSE(shown->hangUpButton()->isVisible());
    EXPECT_EQ(shown->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(shown, Qt::LeftButton, {}, QPoint(20, 20));  // does nothing now
    EXPECT_FALSE(service->pageOpen());
    ASSERT_TRUE(waitUntil([&] { return service->state() == CallState::idle; }, 5000));
    EXPECT_FALSE(service->floatingBar());
    EXPECT_FALSE(service->pageOpen());
    EXPECT_EQ(nav->depth(), 1);
    // Without a text the bar goes at once.
    TearDown();
    SetUp();
    toOutgoing();
    await(service->minimize());
    // Hanging up one's own unanswered call leaves no end text to show. The checks follow without a
    // wait, so idle must be reached and the bar gone by the time hangUp returns.
    service->hangUp();
    EXPECT_EQ(service->state(), CallState::idle);
    EXPECT_FALSE(service->floatingBar());
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(CallPageTest, TheBarSaysTheStateAndItsButtonsAreNamed) {
    toOutgoing();
    await(service->minimize());
    EXPECT_EQ(bar()->stateText(), QStringLiteral("呼叫中..."));
    EXPECT_EQ(bar()->accessibleName(), QStringLiteral("恢复通话"));
    EXPECT_EQ(bar()->hangUpButton()->accessibleName(), QStringLiteral("挂断"));
    bar()->hangUpButton()->setFocus();
    // The button sits on a bar whose own click restores the page, so the key press must reach the
    // button and end the call. Idle shows it did.
    QTest::keyClick(bar()->hangUpButton(), Qt::Key_Return);
    EXPECT_EQ(service->state(), CallState::idle);
}

TEST_F(CallPageTest, TheBarShowsThePeersPictureAndASquareHangUp) {
    DevServer server;
    server.start(0);
    const QColor red(0xE5, 0x39, 0x35);
    // One flat colour through a lossless format: scaling it into the avatar leaves the middle
    // pixel the same, which allows an exact colour comparison.
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    const QString url = server.putObject("avatars/bob.png", png, "image/png");
    await(service->startCall(1, url, QStringLiteral("鲍勃"), QStringLiteral("bob")));
    ack();
    await(service->minimize());
    ASSERT_TRUE(bar());
    // The avatar circle: 50 wide, 8 from the left on a wide layout.
    const QPoint centre(8 + 25, bar()->height() / 2);
    // Grabs the bar anew at each call, because the picture is loaded from the server and appears
    // some time after the bar does.
    const auto shown = [&] { return bar()->grab().toImage().pixelColor(centre); };
    ASSERT_TRUE(waitUntil([&] { return shown() == red; }, 10000))
        << "the avatar shows " << shown().name().toStdString();
    // The hang-up control is a red square of 40, its corners red too.
    CallRoundButton* hangUp = bar()->hangUpButton();
    EXPECT_EQ(hangUp->size(), QSize(40, 40));
    const QImage control = hangUp->grab().toImage();
    // One pixel in from two opposite corners of the 40 pixel square, at 1 and at 40 - 2 = 38. A
    // round button would leave these points unpainted.
    EXPECT_EQ(control.pixelColor(1, 1), QColor(0xF4, 0x43, 0x36));
    EXPECT_EQ(control.pixelColor(38, 38), QColor(0xF4, 0x43, 0x36));
}

TEST_F(CallPageTest, ANameThatLooksLikeMarkupShowsAsItIs) {
    const QString name = QStringLiteral("<a href=\"http://127.0.0.1/x\"><b>鲍勃</b></a>");
    await(service->startCall(1, QString(), name, QStringLiteral("bob")));
    ASSERT_TRUE(page());
    // Looks for a label holding the name unchanged and returns how the first such label treats its
    // text. A missing or altered name gives false too. Plain text has to be set explicitly, since
    // a QLabel by default guesses from the content and would render these tags.
    auto shownAsItIs = [&](QWidget* root) {
        for (QLabel* l : root->findChildren<QLabel*>())
            if (l->text() == name) return l->textFormat() == Qt::PlainText;
        return false;
    };
    EXPECT_TRUE(shownAsItIs(page())) << "while calling";
    service->onCallEvent(event("call_rejected", {{"roomId", 42}}));
    ASSERT_EQ(service->state(), CallState::ended);
    ASSERT_TRUE(page());
    EXPECT_TRUE(shownAsItIs(page())) << "ended";
    for (QLabel* l : page()->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
}

TEST_F(CallPageTest, ThePickerPlacementTable) {
    struct Case {
        double centre;
        int width;
        int left;
    };
    // The panel is 340 wide with a margin of 12, so left is centre - 170, held between 12 and
    // width - 352. Centre 500 gives 330, centre 20 would give -150 and becomes 12, centre 990
    // would give 820 and becomes 648. At width 360 the upper limit is 8, below the margin, and the
    // left margin wins.
    const Case cases[] = {
        {20, 1000, 12},           // left edge
        {990, 1000, 1000 - 352},  // right edge
        {500, 1000, 330},         // centred
        {200, 360, 12},           // narrower than the panel and its margins
    };
    for (const Case& c : cases)
        EXPECT_EQ(calls::devicePickerLeft(c.centre, c.width), c.left) << c.centre;
}

// The panel is one rounded card: what it scrolls never covers its corners.
TEST_F(CallPageTest, ThePickerPanelKeepsItsRoundedCorners) {
    calls::DevicePickerPanel panel(service->trtc().deviceSelection());
    panel.resize(340, 300);
    // The panel is never shown here, so its layout is run by hand to put the sections in place
    // before drawing.
    panel.layout()->activate();
    QImage image(panel.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting from full transparency makes alpha tell whether anything was painted at a point,
    // which is what the corner checks rely on.
    image.fill(Qt::transparent);
    panel.render(&image);
    for (const QPoint corner : {QPoint(1, 1), QPoint(338, 1), QPoint(1, 298), QPoint(338, 298)})
        EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
    // Inside, the card's own colour, also where the sections are.
    const QColor card = image.pixelColor(170, 4);
    EXPECT_EQ(card.alpha(), 255);
    // The middle of the panel must match the card's top edge. A scrolled section that painted a
    // background of its own would differ here.
    EXPECT_EQ(image.pixelColor(170, 150), card);
}

TEST_F(CallPageTest, ThePickerTicksTheCurrentDeviceAndClosesWithTheCall) {
    // The devices are set before the call starts. The microphones come with an empty current
    // device and the camera with c1, so below neither microphone is ticked but the camera is. The
    // middle section gets no devices and shows its empty text.
    engine.devices().setDevices(rtc::RtcDeviceType::microphone,
                                {{"m1", "Built-in", ""}, {"m2", "Headset", ""}}, QString());
    engine.devices().setDevices(rtc::RtcDeviceType::camera, {{"c1", "Front", ""}}, "c1");
    toActive();
    CallRoundButton* devices = page()->button(QStringLiteral("设备"));
    ASSERT_TRUE(devices);
    devices->click();
    auto* layer = overlay->findChild<calls::CallOverlayLayer*>();
    ASSERT_TRUE(layer);
    auto* panel = qobject_cast<calls::DevicePickerPanel*>(layer->panel());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->width(), 340);
    EXPECT_LE(panel->geometry().bottom(), devices->mapTo(&window, QPoint(0, 0)).y() - 12);
    const QList<calls::DeviceSection*> sections = panel->sections();
    ASSERT_EQ(sections.size(), 3);
    QList<ui::DeviceRow*> mics = sections[0]->rows();
    ASSERT_EQ(mics.size(), 2);
    EXPECT_FALSE(mics[0]->isSelected());
    EXPECT_FALSE(mics[1]->isSelected());
    EXPECT_EQ(mics[0]->checkCircle()->width(), 36);
    EXPECT_TRUE(sections[1]->showsEmptyText());
    EXPECT_TRUE(sections[2]->rows().value(0)->isSelected());
    engine.clearCalls();
    // A choice moves the tick; the rows stay the same rows.
    mics[1]->setFocus();
    QTest::keyClick(mics[1], Qt::Key_Space);
    // Compares the row pointers themselves. Rebuilding the rows on a choice would destroy the
    // focused one and throw a keyboard user out of the list.
    EXPECT_EQ(sections[0]->rows(), mics);
    EXPECT_TRUE(mics[1]->isSelected());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(mics[1])->state().checked);
    // Equality with a single entry means the choice reached the engine exactly once. The next
    // check adds that the lists were not fetched again just to move the tick.
    EXPECT_EQ(engine.callsStartingWith("setCurrentDevice"),
              QStringList{"setCurrentDevice(microphone,m2)"});
    EXPECT_EQ(engine.callsStartingWith("getDevicesList"), QStringList{});
    EXPECT_TRUE(overlay->findChild<calls::CallOverlayLayer*>());  // stays open
    // The call ends: the picker closes; the room's lists are empty again.
    QPointer<calls::CallOverlayLayer> alive(layer);
    service->hangUp();
    EXPECT_EQ(service->state(), CallState::idle);
    // Taken off the overlay (and deleted later).
    ASSERT_TRUE(waitUntil([&] { return !alive || !alive->parentWidget(); }, 5000));
    EXPECT_FALSE(overlay->findChild<calls::CallOverlayLayer*>());
    // A new panel over the same selection, built after the call. Its sections are empty although
    // the test never removed the devices from the engine, so the lists last no longer than the
    // call.
    calls::DevicePickerPanel after(service->trtc().deviceSelection());
    for (calls::DeviceSection* s : after.sections()) EXPECT_TRUE(s->showsEmptyText());
}

}  // namespace
}  // namespace zelvora::test
