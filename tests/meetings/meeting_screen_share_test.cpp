// Screen sharing over the fake engine, in a real window: the source sheet's
// lines, the permission and no-source toasts, start and stop at the fixed
// settings, the share view that takes the stage while another participant
// shares, and the sheet used from the keyboard.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include "fake_room_entry.h"
#include "meeting_fixture.h"
#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meeting_video_grid.h"
#include "meetings/remote_share_view.h"
#include "meetings/screen_share_sheet.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_video_view.h"
#include "support/accessibility_check.h"
#include "support/fake_rtc_engine.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;
using rtc::RtcScreenCaptureSource;
using rtc::RtcScreenCaptureSourceType;

// `flag` means two things: the conditional yields the field itself, so one assignment marks a
// screen as the main one, or any other type as minimised. The field not chosen keeps its default.
RtcScreenCaptureSource captureSource(RtcScreenCaptureSourceType type, qint64 id,
                                     const QString& name, bool flag) {
    RtcScreenCaptureSource s;
    s.type = type;
    s.sourceId = id;
    s.sourceName = name;
    (type == RtcScreenCaptureSourceType::screen ? s.isMainScreen : s.isMinimizeWindow) = flag;
    return s;
}

RtcScreenCaptureSource shareScreen(qint64 id, const QString& name, bool main) {
    return captureSource(RtcScreenCaptureSourceType::screen, id, name, main);
}

// With `minimised` left out, a window is eligible for the sheet as long as its name is not blank.
RtcScreenCaptureSource shareWindow(qint64 id, const QString& name, bool minimised = false) {
    return captureSource(RtcScreenCaptureSourceType::window, id, name, minimised);
}

// Reduces the choices to their labels in the same order, so a case can compare content, order and
// count with one list equality.
QStringList choiceLabels(const QList<ScreenShareChoice>& choices) {
    QStringList out;
    for (const ScreenShareChoice& c : choices) out << c.label;
    return out;
}

// Runs screenShareChoices() over a table of source lists, with no room, page or engine involved.
// Each row gives the complete expected label list, so an extra, missing or reordered entry fails
// it.
TEST(ScreenShareChoices, ScreensFirstMainMarkedThenTheFirstTenEligibleWindows) {
    QList<RtcScreenCaptureSource> twelve;
    QStringList firstTen;
    // Ids run from 101 to 112, clear of the small ids used below, and only windows 1 to 10 enter
    // the expected list.
    for (int i = 1; i <= 12; ++i) {
        twelve << shareWindow(100 + i, QStringLiteral("窗口%1").arg(i));
        if (i <= 10) firstTen << QStringLiteral("窗口%1").arg(i);
    }
    // These three stand before the twelve good windows on purpose. If they used up places in the
    // limit of ten, the list would end at 窗口7 instead of 窗口10. The name made of spaces must count
    // as no name.
    QList<RtcScreenCaptureSource> skipped{shareWindow(1, "最小化", true), shareWindow(2, ""),
                                          shareWindow(3, "   ")};
    skipped += twelve;
    struct Case {
        const char* what;
        QList<RtcScreenCaptureSource> sources;
        QStringList labels;
    };
    // In the two-screen row the window is listed first and must still come out last. The main
    // screen is listed second and stays second: it gets the mark but is not moved to the front.
    const QList<Case> cases{
        {"nothing", {}, {}},
        {"12 windows give the first 10", twelve, firstTen},
        {"minimised and nameless windows neither show nor count", skipped, firstTen},
        {"two screens before any window, the main one marked, in the listed order",
         {shareWindow(7, "终端"), shareScreen(0, "HDMI-1", false), shareScreen(1, "eDP-1", true)},
         {"HDMI-1", "eDP-1（主屏幕）", "终端"}},
        {"only minimised windows", {shareWindow(4, "隐藏", true)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QList<ScreenShareChoice> choices = screenShareChoices(c.sources);
        EXPECT_EQ(choiceLabels(choices), c.labels);
        // Ties each label to the source carried with it, which the label list alone cannot show.
        // It is a prefix test because the main screen's label has （主屏幕） after the name.
        for (const ScreenShareChoice& choice : choices)
            EXPECT_TRUE(choice.label.startsWith(choice.source.sourceName));
    }
}

// The permission channel as a test scripts it; counts the questions.
class ScriptedScreenChannel : public ScreenCaptureChannel {
public:
    // Both answers default to allowed, so a test that is not about permission gets to the sheet
    // without setting anything.
    ScreenCapturePermission check = ScreenCapturePermission::allowed;
    ScreenCapturePermission request = ScreenCapturePermission::allowed;
    // Raised when the question is put, before the answer is used. A count above zero shows that
    // the flow began, not that it finished.
    int checks = 0;
    int requests = 0;
    // Answers without awaiting anything, so the channel itself adds no delay to the flow under
    // test.
    QCoro::Task<ScreenCapturePermission> checkPermission() override {
        ++checks;
        co_return check;
    }
    QCoro::Task<ScreenCapturePermission> requestPermission() override {
        ++requests;
        co_return request;
    }
};

// Runs a real room and page against a fake engine and a scripted permission channel, both
// installed as process-wide instances for the length of one test. The page is built on references
// to `state`, `room` and `session`, so it must go before they are reset; a test enters the room
// first and then makes the page.
class MeetingScreenShareTest : public ::testing::Test {
protected:
    // Offers two screens, the main one second, and two eligible windows. Tests pick sheet actions
    // by position in this order, so changing the list changes what at(1) or two presses of Tab
    // select.
    void SetUp() override {
        rtc::RtcEngine::setSharedForTesting(&engine);
        ScreenCaptureChannel::setCurrentForTesting(&channel);
        engine.setScreenSources({shareScreen(0, "HDMI-1", false), shareScreen(1, "eDP-1", true),
                                 shareWindow(0x400001, "周报.txt - 编辑器"),
                                 shareWindow(0x400002, "终端")});
    }
    // Works from the outside in: modal layers, toast and page go before the room and state that
    // the page refers to. The shared engine is cleared last because leaving the room while sharing
    // still has to stop the capture on it.
    void TearDown() override {
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) layer->close();
        dismissToast();
        page.reset();
        room.exitRoom();
        state.reset();
        // Both shared pointers refer to members of this fixture, so they must be cleared before
        // the fixture is destroyed.
        ScreenCaptureChannel::setCurrentForTesting(nullptr);
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }
    void enterRoom(bool anchor = true, bool live = false) { enterFakeRoom(room, anchor, live); }
    // Can be called again within one test: the old page is dropped before the state it refers to
    // is reset and filled anew. Type 0 is used for a conference and type 1 for a live meeting.
    void makePage(int type = 0, bool creator = false) {
        page.reset();
        state.reset();
        state.enterMeeting(creator, false, "123456", "m1", 5, 7001, "周会", type, "sig");
        page = std::make_unique<MeetingPage>(state, room, session);
        page->resize(1000, 720);
        page->show();
        // The keyboard tests read QApplication::focusWidget(), which stays null while no window of
        // the application is active.
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), 5000)) << "the page never got active";
    }
    // Returns null when there is no layer, when the layer has no content, or when the content
    // holds no action sheet, so it also serves as the test for a closed sheet. The search covers
    // descendants only; the sheet lies inside the layer's content.
    static MeetingActionSheet* openSheet() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer && layer->content() ? layer->content()->findChild<MeetingActionSheet*>()
                                         : nullptr;
    }
    // An empty result stands for no toast, or for a current toast that is not a ToastView;
    // qobject_cast passes null through.
    static QString toastText() {
        auto* toast = qobject_cast<ToastView*>(currentToast());
        return toast ? toast->message() : QString();
    }
    // Looked up on each call because makePage() replaces the page, and a pointer kept from an
    // earlier page would dangle. Needs a live page.
    RemoteShareView* shareView() const { return page->findChild<RemoteShareView*>(); }

    FakeRtcEngine engine;
    ScriptedScreenChannel channel;
    MeetingTRTC room;
    MeetingState state;
    MeetingSession session;
    std::unique_ptr<MeetingPage> page;
};

TEST_F(MeetingScreenShareTest, StartAndStopUseTheFixedSettingsOnceEach) {
    // Without a room nothing is listed and nothing starts.
    EXPECT_TRUE(room.getScreenCaptureSources().isEmpty());
    // The engine's call list must stay empty, so the start has to be turned down before anything
    // reaches the engine, not undone afterwards.
    room.startScreenShare(shareScreen(1, "eDP-1", true));
    EXPECT_FALSE(room.isSharingScreen());
    EXPECT_TRUE(engine.calls().isEmpty()) << engine.calls().join(' ').toStdString();

    enterRoom();
    engine.clearCalls();
    EXPECT_EQ(room.getScreenCaptureSources().size(), 4);
    EXPECT_EQ(engine.callsStartingWith("getScreenCaptureSources("),
              QStringList{"getScreenCaptureSources(320x180,32x32)"});

    // Records each change signal. The ignored second start and second stop must not signal, so one
    // start and one stop leave exactly true, false.
    QList<bool> sharing;
    QObject::connect(&room, &MeetingTRTC::isSharingScreenChanged, [&](bool on) { sharing << on; });
    // Googletest allows one stderr capture at a time, so this must be paired with
    // GetCapturedStderr() below before another can begin.
    testing::internal::CaptureStderr();
    room.startScreenShare(shareWindow(0x400002, "终端"));
    room.startScreenShare(shareScreen(1, "eDP-1", true));  // already sharing: ignored
    room.stopScreenShare();
    room.stopScreenShare();  // not sharing: ignored
    const std::string log = testing::internal::GetCapturedStderr();
    // The id is 0x400002 in decimal: 4194304 + 2 = 4194306. A single entry, for the window, shows
    // that the second start did not switch the target to the screen.
    EXPECT_EQ(engine.callsStartingWith("selectScreenCaptureTarget("),
              QStringList{"selectScreenCaptureTarget(window,4194306,终端,0,0,0,0,"
                          "mouse=true/border=true/fast=true/children=false)"});
    // The share goes out on the sub stream, the same kind of stream whose availability announces a
    // remote sharer in the tests below.
    EXPECT_EQ(engine.callsStartingWith("startScreenCapture("),
              QStringList{"startScreenCapture(0,sub,1280x720/15/1600)"});
    EXPECT_EQ(engine.callsStartingWith("stopScreenCapture("), QStringList{"stopScreenCapture()"});
    EXPECT_EQ(sharing, (QList<bool>{true, false}));
    EXPECT_NE(log.find("[MeetingTRTC] 开始屏幕共享 (macos)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[MeetingTRTC] 停止屏幕共享\n"), std::string::npos) << log;

    // Leaving the room while sharing ends the capture and the sharing flag.
    room.startScreenShare(shareScreen(1, "eDP-1", true));
    // Cleared after the start, so the one stop expected below can only come from exitRoom(). The
    // `sharing` list is not cleared and grows to four entries.
    engine.clearCalls();
    room.exitRoom();
    EXPECT_EQ(engine.callsStartingWith("stopScreenCapture("), QStringList{"stopScreenCapture()"});
    EXPECT_FALSE(room.isSharingScreen());
    EXPECT_EQ(sharing, (QList<bool>{true, false, true, false}));
}

TEST_F(MeetingScreenShareTest, TheShareViewStartsOnlyTheSharersStream) {
    enterRoom();
    // No share shown: a view id changes nothing.
    room.setScreenShareViewId(41, "u2");
    EXPECT_TRUE(engine.callsStartingWith("startRemoteView(").isEmpty());

    // From here u2 is the current sharer, and only a view id given for u2 may start a stream.
    engine.fireUserSubStreamAvailable("u2", true);
    ASSERT_TRUE(waitUntil([&] { return room.remoteScreenShare().has_value(); }));
    engine.clearCalls();
    room.setScreenShareViewId(42, "u3");  // somebody else's
    EXPECT_TRUE(engine.calls().isEmpty()) << engine.calls().join(' ').toStdString();
    // The user matches now, so the id is stored with the share and the stream is started on it.
    // The list comparison is ordered and complete: start first, then the render parameters, and
    // nothing else.
    room.setScreenShareViewId(43, "u2");
    EXPECT_EQ(room.remoteScreenShare()->viewId, 43);
    EXPECT_EQ(engine.calls(),
              (QStringList{"startRemoteView(u2,sub,43)",
                           "setRemoteRenderParams(u2,sub,rotation0,fit,autoMirror)"}));
}

// Follows the flow through its branches: check, ask only if the check refused, list the sources
// only once permission is given, then show the sheet or a toast. A failed check or a failed
// question ends it without a word to the user.
TEST_F(MeetingScreenShareTest, PermissionAndSourcesDecideBetweenToastAndSheet) {
    using P = ScreenCapturePermission;
    // `check` and `request` are the scripted answers, `sources` says whether the engine has
    // anything to offer, and the last three fields are the expected outcome.
    struct Case {
        const char* what;
        P check, request;
        bool sources;
        int requests;
        QString toast;  // empty: none
        bool sheet;
    };
    // Some rows script an answer that must not be used. In the first, `request` would refuse, but
    // the check already allowed, so no question may be asked and the sheet still opens.
    const QList<Case> cases{
        {"allowed", P::allowed, P::refused, true, 0, {}, true},
        {"refused, then allowed when asked", P::refused, P::allowed, true, 1, {}, true},
        {"refused twice", P::refused, P::refused, true, 1, kScreenPermissionToast, false},
        {"the check fails: quietly nothing", P::failed, P::allowed, true, 0, {}, false},
        {"asking fails: quietly nothing", P::refused, P::failed, true, 1, {}, false},
        {"nothing to share", P::allowed, P::allowed, false, 0, kNoScreenSourcesToast, false},
    };
    enterRoom();
    makePage();
    // Taken before the loop replaces the engine's list, so each row that wants sources gets the
    // same four back.
    const QList<RtcScreenCaptureSource> sources = room.getScreenCaptureSources();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dismissToast();
        channel.check = c.check;
        channel.request = c.request;
        channel.requests = 0;
        engine.setScreenSources(c.sources ? sources : QList<RtcScreenCaptureSource>{});
        engine.clearCalls();
        page->toggleScreenShare();
        // A quiet ending leaves nothing on screen to wait for, so those rows wait only until the
        // check was made.
        ASSERT_TRUE(waitUntil([&] {
            return openSheet() != nullptr || !toastText().isEmpty() ||
                   (c.toast.isEmpty() && !c.sheet && channel.checks > 0);
        })) << "the flow never ended";
        // For the quiet rows the wait above can end while the flow is still running; this gives a
        // wrong toast, sheet or question time to appear before the checks.
        pump(50);
        EXPECT_EQ(channel.requests, c.requests);
        EXPECT_EQ(toastText(), c.toast);
        MeetingActionSheet* sheet = openSheet();
        ASSERT_EQ(sheet != nullptr, c.sheet);
        // Expects no listing when permission failed or was refused twice, otherwise exactly one.
        // The row with nothing to share also lists once, since only the listing can reveal that it
        // is empty.
        EXPECT_EQ(engine.callsStartingWith("getScreenCaptureSources(").size(),
                  c.check == P::failed || c.request == P::failed ||
                          (c.check == P::refused && c.request == P::refused)
                      ? 0
                      : 1);
        if (sheet) {
            // Accessible names are compared because they hold the full title, while the button
            // text may be cut to fit.
            QStringList shown;
            for (QAbstractButton* b : sheet->actionButtons()) shown << b->accessibleName();
            EXPECT_EQ(shown,
                      (QStringList{"HDMI-1", "eDP-1（主屏幕）", "周报.txt - 编辑器", "终端"}));
            EXPECT_EQ(sheet->cancelButton()->text(), "取消");
            EXPECT_NE(sheet->findChild<QLabel*>(), nullptr);
            EXPECT_EQ(sheet->findChild<QLabel*>()->text(), "选择共享内容");
            // "取消" only closes the sheet.
            sheet->cancelButton()->click();
            // The sheet must be gone before the next row, whose wait would otherwise end at once
            // on the old one.
            ASSERT_TRUE(waitUntil([&] { return openSheet() == nullptr; }));
            pump(50);
            EXPECT_FALSE(room.isSharingScreen());
            EXPECT_TRUE(engine.callsStartingWith("startScreenCapture(").isEmpty());
        }
        // Reset here so that the next quiet row waits for its own check instead of passing on this
        // row's count.
        channel.checks = 0;
    }
}

TEST_F(MeetingScreenShareTest, ChosenSourceIsSharedAndTheShareControlStopsItRestoringTheCamera) {
    enterRoom();
    makePage();
    page->toggleScreenShare();
    ASSERT_TRUE(waitUntil([&] { return openSheet() != nullptr; })) << "no sheet";
    // Screens keep their listed order, so position 1 is eDP-1, the source with id 1.
    openSheet()->actionButtons().at(1)->click();  // the main screen
    ASSERT_TRUE(waitUntil([&] { return room.isSharingScreen(); })) << "the share never started";
    EXPECT_EQ(openSheet(), nullptr) << "the sheet closes first";
    // Keeps the first three comma-separated pieces: type, id and name. With no recorded call,
    // value(0) is an empty string and the comparison fails cleanly.
    EXPECT_EQ(engine.callsStartingWith("selectScreenCaptureTarget(").value(0).section(',', 0, 2),
              "selectScreenCaptureTarget(screen,1,eDP-1");
    // The grid shows the local share tile.
    ASSERT_NE(page->grid(), nullptr);
    EXPECT_TRUE(page->grid()->tiles().contains(page->grid()->shareTile()));

    // The room's camera went off meanwhile, behind the page's switch.
    ASSERT_TRUE(page->cameraOn());
    // Toggling the room directly leaves the page's switch still on. That mismatch is what the stop
    // has to settle.
    room.toggleCamera();
    ASSERT_FALSE(room.cameraOn());
    engine.clearCalls();
    // The results are read without waiting, so the stop has to take effect before this call
    // returns.
    page->toggleScreenShare();  // sharing: stops at once, no sheet, no question
    EXPECT_FALSE(room.isSharingScreen());
    EXPECT_EQ(engine.callsStartingWith("stopScreenCapture("), QStringList{"stopScreenCapture()"});
    EXPECT_EQ(openSheet(), nullptr);
    EXPECT_FALSE(page->cameraOn()) << "the camera switch follows the room after a stop";
    EXPECT_FALSE(page->grid()->tiles().contains(page->grid()->shareTile()));
}

TEST_F(MeetingScreenShareTest, ALongWindowTitleTakesOneLineCutWithAnEllipsis) {
    // With 300 wide characters the title cannot fit across the 1000 pixel page, so the button has
    // to shorten it.
    const QString title = QStringLiteral("季度汇报 - ") + QString(300, QChar(u'长')) + ".pptx";
    engine.setScreenSources({shareScreen(0, "eDP-1", true), shareWindow(9, title)});
    enterRoom();
    makePage();
    page->toggleScreenShare();
    ASSERT_TRUE(waitUntil([&] { return openSheet() != nullptr; })) << "no sheet";
    QAbstractButton* window = openSheet()->actionButtons().at(1);
    // Only the visible text is cut; the full title must stay available to assistive tools and in
    // the tool tip.
    EXPECT_EQ(window->accessibleName(), title);
    EXPECT_EQ(window->toolTip(), title);
    EXPECT_TRUE(window->text().endsWith(QChar(0x2026))) << window->text().toStdString();
    EXPECT_FALSE(window->text().contains('\n'));
    // Measured with the button's own font, so this checks the drawn width and not a character
    // count.
    EXPECT_LE(window->fontMetrics().horizontalAdvance(window->text()), page->width());
    EXPECT_LE(openSheet()->width(), page->width());
}

TEST_F(MeetingScreenShareTest, ALongListScrollsInALowWindowAndFollowsTheKeyboard) {
    QList<RtcScreenCaptureSource> many{shareScreen(0, "HDMI-1", false),
                                       shareScreen(1, "eDP-1", true)};
    // Two screens and twelve windows are offered, but only ten windows are taken, which gives the
    // 12 actions expected below.
    for (int i = 1; i <= 12; ++i) many << shareWindow(100 + i, QStringLiteral("窗口%1").arg(i));
    engine.setScreenSources(many);
    enterRoom();
    makePage();
    page->resize(1000, 420);
    page->toggleScreenShare();
    ASSERT_TRUE(waitUntil([&] { return openSheet() != nullptr; })) << "no sheet";
    MeetingActionSheet* sheet = openSheet();
    ASSERT_EQ(sheet->actionButtons().size(), 12);
    // The layer's content is itself the scroll area, with the sheet inside it.
    auto* scroller = qobject_cast<QScrollArea*>(ui::ModalLayer::top()->content());
    ASSERT_NE(scroller, nullptr);
    EXPECT_LE(scroller->height(), page->height());
    // Without this overflow everything would be in view anyway, and the keyboard walk below would
    // prove nothing.
    EXPECT_GT(sheet->height(), scroller->viewport()->height()) << "the list should scroll here";
    // Tab walks down the list; the focused action stays in view, "取消" included.
    const auto inView = [&](QWidget* w) {
        // Moves the widget's rectangle into viewport coordinates; contains() then requires all of
        // it to be visible, not just a part.
        const QRect r(w->mapTo(scroller->viewport(), QPoint(0, 0)), w->size());
        return scroller->viewport()->rect().contains(r);
    };
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused, sheet->actionButtons().first());
    // Focus starts on the first of 12 actions: 11 presses reach the last and the 12th reaches 取消.
    // The bound keeps a focus order that misses the button from looping forever. The focused
    // widget is read again for each press because the press moves it.
    for (int i = 0; i < 12 && QApplication::focusWidget() != sheet->cancelButton(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sheet->cancelButton());
    EXPECT_TRUE(inView(sheet->cancelButton()));
    QTest::keyClick(sheet->cancelButton(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return openSheet() == nullptr; }));
    EXPECT_FALSE(room.isSharingScreen());
}

TEST_F(MeetingScreenShareTest, SheetWorksFromTheKeyboard) {
    enterRoom();
    makePage();
    struct Case {
        const char* what;
        QList<int> keys;  // after the sheet opened on its first action
        QString shared;   // the source's name; empty: nothing shared
    };
    // Two presses of Tab go from position 0 to position 2, the first window after the two screens.
    // The Escape row expects the sheet to close with nothing shared.
    const QList<Case> cases{
        {"Enter on the first action", {Qt::Key_Return}, "HDMI-1"},
        {"Tab to the third, Space", {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Space}, "周报.txt - 编辑器"},
        {"Escape", {Qt::Key_Escape}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.clearCalls();
        page->toggleScreenShare();
        ASSERT_TRUE(waitUntil([&] { return openSheet() != nullptr; })) << "no sheet";
        MeetingActionSheet* sheet = openSheet();
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
        EXPECT_EQ(QApplication::focusWidget(), sheet->actionButtons().first());
        // One accessibility check is enough, as the rows open the same sheet. Focus is then put
        // back on the first action, so the keys start from there whatever the check did.
        if (c.keys.first() == Qt::Key_Return) {
            const AccessibilityReport report = checkAccessibility(sheet);
            EXPECT_TRUE(report.clean()) << report.describe().toStdString();
            sheet->actionButtons().first()->setFocus(Qt::TabFocusReason);
        }
        // Each key goes to whatever holds focus at that moment, so Space lands on the action that
        // Tab reached.
        for (int key : c.keys) QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        ASSERT_TRUE(waitUntil([&] { return openSheet() == nullptr; })) << "the sheet stayed";
        pump(50);
        EXPECT_EQ(room.isSharingScreen(), !c.shared.isEmpty());
        const QString target = engine.callsStartingWith("selectScreenCaptureTarget(").value(0);
        if (!c.shared.isEmpty()) {
            // The commas on both sides make this match a whole field of the recorded call and not
            // part of a longer name.
            EXPECT_TRUE(target.contains("," + c.shared + ",")) << target.toStdString();
            // Stops the share, because the next row's toggle would otherwise end it instead of
            // opening a sheet.
            page->toggleScreenShare();
        } else {
            EXPECT_TRUE(target.isEmpty()) << target.toStdString();
        }
    }
}

// Checks in three kinds of meeting that a remote share hides the usual stage, follows a change of
// sharer, and brings the same stage back at the end.
TEST_F(MeetingScreenShareTest, ARemoteShareTakesTheStageAndGivesItBack) {
    struct Case {
        const char* what;
        int type;
        bool creator;
        bool anchor;
    };
    const QList<Case> cases{{"conference", 0, false, true},
                            {"live host (own camera on the stage)", 1, true, true},
                            {"live audience", 1, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enterRoom(c.anchor, c.type == 1);
        makePage(c.type, c.creator);
        // A page without a grid is judged by the widget around its waiting label instead.
        QWidget* usual = page->grid() ? static_cast<QWidget*>(page->grid())
                                      : page->waitingLabel()->parentWidget();
        ASSERT_NE(shareView(), nullptr);
        EXPECT_FALSE(shareView()->isVisible());
        EXPECT_TRUE(usual->isVisible());

        // A share before the sharer's name is known shows the user id.
        engine.fireUserSubStreamAvailable("u2", true);
        ASSERT_TRUE(waitUntil([&] { return shareView()->isVisible(); })) << "no share view";
        EXPECT_FALSE(usual->isVisible());
        EXPECT_EQ(shareView()->label()->accessibleName(), "u2 的屏幕");
        EXPECT_TRUE(shareView()->label()->text().endsWith("u2 的屏幕"));
        ASSERT_NE(shareView()->videoView(), nullptr);
        const qint64 firstView = shareView()->videoView()->viewId();
        // The id travels from the page to the room: the share view reports its video view, and
        // only then can the room start the sharer's sub stream on it.
        ASSERT_TRUE(waitUntil([&] { return room.remoteScreenShare()->viewId == firstView; }))
            << "the share view never reported its id";
        EXPECT_TRUE(
            engine.calls().contains(QStringLiteral("startRemoteView(u2,sub,%1)").arg(firstView)));
        // The name contains markup on purpose. The label must show it literally, and must change
        // while the share is already on screen.
        room.mergeDisplayNames({{"u2", "<b>鲍勃</b>"}});
        EXPECT_EQ(shareView()->label()->accessibleName(), "<b>鲍勃</b> 的屏幕");
        EXPECT_EQ(shareView()->label()->textFormat(), Qt::PlainText);

        // A second sharer replaces the first, on a view of its own.
        engine.fireUserSubStreamAvailable("u3", true);
        ASSERT_TRUE(waitUntil([&] { return shareView()->sharerId() == "u3"; }));
        const qint64 secondView = shareView()->videoView()->viewId();
        // A fresh view for each sharer gives the second stream its own id, so it is not started on
        // the view that showed the first.
        EXPECT_NE(secondView, firstView);
        ASSERT_TRUE(waitUntil([&] { return room.remoteScreenShare()->viewId == secondView; }));
        EXPECT_TRUE(
            engine.calls().contains(QStringLiteral("startRemoteView(u3,sub,%1)").arg(secondView)));

        // The share ends: the usual stage returns.
        engine.fireUserSubStreamAvailable("u3", false);
        // Only u3 has been reported as ended, never u2, yet the stage must return to normal: there
        // is no falling back to the earlier sharer.
        ASSERT_TRUE(waitUntil([&] { return !shareView()->isVisible(); })) << "the share stayed";
        EXPECT_TRUE(usual->isVisible());
        EXPECT_EQ(shareView()->videoView(), nullptr);
        EXPECT_TRUE(engine.calls().contains("stopRemoteView(u3,sub)"));
        // Same order as in TearDown(). The room has to be left here because the next row enters it
        // with another role or kind of meeting.
        page.reset();
        room.exitRoom();
        state.reset();
    }
}

}  // namespace
}  // namespace zelvora::test
