// Beauty settings in a real preferences file and the beauty panel over the
// fake engine: reading with defaults and the range, the first use, a drag
// step by step, "恢复默认", a foreign style, the panel without a room, the
// audience at entry, and the panel used from the keyboard.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "fake_room_entry.h"
#include "meeting_fixture.h"
#include "meetings/beauty_panel.h"
#include "meetings/beauty_settings.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/preferences.h"
#include "platform/rtc/rtc_engine.h"
#include "support/accessibility_check.h"
#include "support/fake_rtc_engine.h"
#include "ui/modal_layer.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Drives the beauty panel and the meeting room against a fake engine and compares up to three
// views of the same four values: what the controls show, which
// "setBeautyStyle(style,level,whiteness,ruddy)" calls the engine recorded, and what a second
// reader finds in the preferences file. The fixture hands one Preferences object to the room, and
// the panel is built on that room, so a change made in a control travels to both the file and the
// engine. Loading is asynchronous, so a test waits for loaded() before it touches a control. Tests
// clear the recorded calls just before the step they measure, because entering a room as an anchor
// makes a beauty call of its own.
const QString kBeautyPrefix = QStringLiteral("zelvora_4242_");

class MeetingBeautyTest : public ::testing::Test {
protected:
    // The room gets its preferences and the fake engine becomes the shared one before a test
    // enters a room, since entry already reads the settings and calls the engine.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefs = std::make_unique<Preferences>(dir.filePath("prefs.ini"), kBeautyPrefix);
        room.setBeautyPreferences(prefs.get());
        rtc::RtcEngine::setSharedForTesting(&engine);
    }
    // The order matters: the panel was built on the room and goes first, the room leaves while the
    // fake engine is still the shared one, and the shared pointer is cleared before the engine
    // member is destroyed.
    void TearDown() override {
        panel.reset();
        room.exitRoom();
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }
    // The defaults describe an ordinary conference with the user as anchor; live with anchor false
    // is the audience case.
    void enter(bool anchor = true, bool live = false) { enterFakeRoom(room, anchor, live); }
    // The panel shown and active, once it has read the settings.
    void openPanel() {
        panel = std::make_unique<BeautyPanel>(room);
        EXPECT_FALSE(panel->loaded());
        panel->show();
        // Focus and key handling depend on an active window, so activation is requested and
        // awaited before a test goes on.
        QApplication::setActiveWindow(panel.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get(), 5000));
        ASSERT_TRUE(waitUntil([&] { return panel->loaded(); })) << "never loaded";
    }
    // What the panel shows: the chosen segments and the three sliders and values.
    void expectShown(int chosenSegment, int level, int whiteness, int ruddy) {
        // A chosenSegment of -1 equals neither style 0 nor style 1, so it demands that both
        // segments are unchecked.
        for (int style = 0; style < 2; ++style)
            EXPECT_EQ(panel->styleSegment(style)->isChecked(), style == chosenSegment) << style;
        const std::pair<QSlider*, int> rows[] = {{panel->levelSlider(), level},
                                                 {panel->whitenessSlider(), whiteness},
                                                 {panel->ruddySlider(), ruddy}};
        for (const auto& [slider, v] : rows) {
            EXPECT_EQ(slider->value(), v) << slider->accessibleName().toStdString();
            EXPECT_EQ(panel->valueLabel(slider)->text(), QString::number(v));
        }
    }
    // The values as another reader of the same file finds them, once written.
    BeautySettings savedInFile(const BeautySettings& expected) {
        // Each try opens a new Preferences on the file, so values merely held in memory by prefs
        // can't satisfy the wait. The last values read are returned even after the 10 s run out,
        // which lets the caller's EXPECT_EQ print what was really in the file.
        BeautySettings seen;
        waitUntil(
            [&] {
                seen = BeautySettings::read(Preferences(prefs->filePath(), kBeautyPrefix));
                return seen == expected;
            },
            10'000);
        return seen;
    }
    // Writes the raw numbers with no range check, so tests can plant values such as a level of 50.
    // It doesn't sync; a test that needs the file written at once calls prefs->sync() itself.
    void store(int style, int level, int whiteness, int ruddy) {
        prefs->setValue(BeautySettings::kStyleKey, style);
        prefs->setValue(BeautySettings::kLevelKey, level);
        prefs->setValue(BeautySettings::kWhitenessKey, whiteness);
        prefs->setValue(BeautySettings::kRuddyKey, ruddy);
    }

    // Members are destroyed from the last to the first, so the panel and the room go before the
    // engine, the preferences and the directory they work with. Keep this order when adding
    // members.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    FakeRtcEngine engine;
    MeetingTRTC room;
    std::unique_ptr<BeautyPanel> panel;
};

TEST_F(MeetingBeautyTest, ReadingFillsDefaultsAndKeepsLevelsInRange) {
    struct Case {
        const char* what;
        QList<QVariant> stored;  // style, level, whiteness, ruddy; invalid: missing
        BeautySettings read;
    };
    const QVariant none;
    // Levels are clamped to 0..9, so 50 reads as 9, -3 as 0 and 10 as 9, while the style passes
    // through unclamped. Text that is no whole number, "2.5" included, gives that key's default
    // and leaves the other keys alone.
    const QList<Case> cases{
        {"nothing stored", {none, none, none, none}, {1, 6, 3, 2}},
        {"all stored", {0, 9, 0, 4}, {0, 9, 0, 4}},
        {"levels above and below the range", {1, 50, -3, 10}, {1, 9, 0, 9}},
        {"a foreign style is kept (it counts as natural)", {5, 6, 3, 2}, {5, 6, 3, 2}},
        {"unreadable values read as defaults", {"x", "lots", none, "2.5"}, {1, 6, 3, 2}},
    };
    const QStringList keys{BeautySettings::kStyleKey, BeautySettings::kLevelKey,
                           BeautySettings::kWhitenessKey, BeautySettings::kRuddyKey};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index ties stored values to keys, so both lists must keep the order style, level,
        // whiteness, ruddy. Missing values are removed explicitly because all cases share one
        // file: without that, the whiteness of 3 from the case before would still be there in the
        // last one.
        for (int i = 0; i < 4; ++i) {
            if (c.stored.at(i).isValid())
                prefs->setValue(keys.at(i), c.stored.at(i));
            else
                prefs->remove(keys.at(i));
        }
        // The check reads through a separate Preferences object, so the values have to be in the
        // file first.
        prefs->sync();
        EXPECT_EQ(BeautySettings::read(Preferences(prefs->filePath(), kBeautyPrefix)), c.read);
    }
    // Pins the literal key names: a renamed key would leave the settings in existing files unread.
    EXPECT_EQ(QStringList({"beauty_style", "beauty_level", "beauty_whiteness", "beauty_ruddy"}),
              keys);
}

TEST_F(MeetingBeautyTest, FirstUseShowsAndAppliesTheDefaults) {
    enter();
    // Entering as an anchor has already applied the settings once; clearing here leaves just the
    // call made by the panel's own load.
    engine.clearCalls();
    // Built by hand instead of through openPanel(), which waits for loading to finish and would
    // skip the spinner state checked next.
    panel = std::make_unique<BeautyPanel>(room);
    panel->show();
    // A spinner area until the settings are read, and nothing else.
    EXPECT_TRUE(panel->loadingArea()->isVisible());
    EXPECT_EQ(panel->loadingArea()->height(), 200);
    EXPECT_FALSE(panel->resetButton()->isVisible());
    // Capturing starts before the wait because the log line is written while the settings load.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(waitUntil([&] { return panel->loaded(); })) << "never loaded";
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(panel->loadingArea()->isVisible());
    EXPECT_TRUE(panel->resetButton()->isVisible());
    expectShown(1, 6, 3, 2);
    EXPECT_EQ(panel->styleSegment(1)->text(), "自然");
    EXPECT_EQ(panel->styleSegment(0)->text(), "光滑");
    EXPECT_EQ(engine.callsStartingWith("setBeautyStyle("), QStringList{"setBeautyStyle(1,6,3,2)"});
    EXPECT_NE(log.find("[MeetingTRTC] 美颜设置: style=1, beauty=6, whiteness=3, ruddy=2\n"),
              std::string::npos)
        << log;
    // Collects the text of every label inside the panel, so the captions are checked without
    // depending on where each one sits.
    const QStringList texts = [&] {
        QStringList out;
        for (QLabel* l : panel->findChildren<QLabel*>()) out << l->text();
        return out;
    }();
    for (const char* text : {"美颜设置", "美颜风格", "磨皮", "美白", "红润"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(panel->resetButton()->text(), "恢复默认");
}

TEST_F(MeetingBeautyTest, EachChangeIsAppliedAndSavedStepByStepAndResetRestoresAll) {
    enter();
    openPanel();
    engine.clearCalls();
    // A drag from 6 to 8 passes 7.
    panel->levelSlider()->setSliderDown(true);
    panel->levelSlider()->setValue(7);
    // Read while the slider is still held down: the value is saved at each step, not on release.
    EXPECT_EQ(prefs->getInt(BeautySettings::kLevelKey), 7);
    panel->levelSlider()->setValue(8);
    panel->levelSlider()->setSliderDown(false);
    // Two steps make two calls, and releasing the slider adds no third.
    EXPECT_EQ(engine.callsStartingWith("setBeautyStyle("),
              (QStringList{"setBeautyStyle(1,7,3,2)", "setBeautyStyle(1,8,3,2)"}));
    EXPECT_EQ(savedInFile({1, 8, 3, 2}), (BeautySettings{1, 8, 3, 2}));
    expectShown(1, 8, 3, 2);

    panel->styleSegment(0)->click();
    panel->whitenessSlider()->setValue(0);
    panel->ruddySlider()->setValue(9);
    expectShown(0, 8, 0, 9);
    // Each call carries all four values, so the last one alone shows that the three changes added
    // up: style 0, level 8 kept from the drag, whiteness 0, ruddy 9.
    EXPECT_EQ(engine.callsStartingWith("setBeautyStyle(").constLast(), "setBeautyStyle(0,8,0,9)");
    EXPECT_EQ(savedInFile({0, 8, 0, 9}), (BeautySettings{0, 8, 0, 9}));

    // The chosen segment again changes nothing and stays chosen.
    engine.clearCalls();
    panel->styleSegment(0)->click();
    EXPECT_TRUE(engine.calls().isEmpty());
    expectShown(0, 8, 0, 9);

    panel->resetButton()->click();
    expectShown(1, 6, 3, 2);
    // Style, level, whiteness and ruddy all differ from the defaults here, yet the reset reaches
    // the engine as one call and not as one per control.
    EXPECT_EQ(engine.callsStartingWith("setBeautyStyle("), QStringList{"setBeautyStyle(1,6,3,2)"});
    EXPECT_EQ(savedInFile(BeautySettings::defaults()), BeautySettings::defaults());
}

TEST_F(MeetingBeautyTest, StoredValuesOutsideTheControlsAreShownAndAppliedSafely) {
    struct Case {
        const char* what;
        int style, level;
        int segment;  // -1: none chosen
        QString applied;
    };
    // What is shown and what is applied can differ. Style 5 checks no segment but goes to the
    // engine as 1, whereas a level of 50 is 9 in both places.
    const QList<Case> cases{
        {"style 5 is natural, and no segment is chosen", 5, 4, -1, "setBeautyStyle(1,4,3,2)"},
        {"a level of 50 is 9", 0, 50, 0, "setBeautyStyle(0,9,3,2)"},
    };
    enter();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.style, c.level, 3, 2);
        engine.clearCalls();
        testing::internal::CaptureStderr();
        openPanel();
        const std::string log = testing::internal::GetCapturedStderr();
        // The min repeats the upper limit for the expected slider value: 4 stays 4 and 50 becomes
        // 9.
        expectShown(c.segment, std::min(c.level, 9), 3, 2);
        EXPECT_EQ(engine.callsStartingWith("setBeautyStyle("), QStringList{c.applied});
        // The log names the stored style, not the applied one: for the first case it says
        // "style=5," although the engine got 1.
        EXPECT_NE(log.find(QStringLiteral("style=%1,").arg(c.style).toStdString()),
                  std::string::npos)
            << log;
        // The old panel is gone before the next case stores its values, so the next openPanel()
        // has to load them afresh.
        panel.reset();
    }
}

TEST_F(MeetingBeautyTest, WithoutARoomThePanelStillSaves) {
    // No enter() comes first, so the engine must record no call at all, neither from loading nor
    // from the change.
    openPanel();
    panel->ruddySlider()->setValue(5);
    EXPECT_TRUE(engine.calls().isEmpty()) << engine.calls().join(' ').toStdString();
    EXPECT_EQ(savedInFile({1, 6, 3, 5}), (BeautySettings{1, 6, 3, 5}));
}

TEST_F(MeetingBeautyTest, SavedSettingsReachAnAnchorAtEntryAndNeverTheAudience) {
    // All four values differ from the defaults 1, 6, 3, 2, so a call with the defaults can't pass
    // for the saved settings.
    store(0, 8, 1, 0);
    prefs->sync();
    struct Case {
        const char* what;
        bool anchor, live;
        QStringList calls;
    };
    const QList<Case> cases{
        {"conference", true, false, {"setBeautyStyle(0,8,1,0)"}},
        {"live host", true, true, {"setBeautyStyle(0,8,1,0)"}},
        {"live audience", false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before entering, because here the calls made by the entry itself are what is
        // measured.
        engine.clearCalls();
        enter(c.anchor, c.live);
        EXPECT_EQ(engine.callsStartingWith("setBeautyStyle("), c.calls);
        // Leaves the room so that the next case is a real entry with its own role and mode.
        room.exitRoom();
    }
}

TEST_F(MeetingBeautyTest, SegmentsSlidersAndResetWorkFromTheKeyboard) {
    enter();
    openPanel();
    engine.clearCalls();
    QSlider* level = panel->levelSlider();
    level->setFocus(Qt::TabFocusReason);
    // Each arrow key moves a slider by one: the level goes 6, 7, 8 and the whiteness 3, 2. Every
    // key press makes its own engine call.
    QTest::keyClick(level, Qt::Key_Right);
    QTest::keyClick(level, Qt::Key_Right);
    QTest::keyClick(panel->whitenessSlider(), Qt::Key_Left);
    panel->styleSegment(0)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel->styleSegment(0), Qt::Key_Space);
    expectShown(0, 8, 2, 2);
    EXPECT_EQ(engine.callsStartingWith("setBeautyStyle("),
              (QStringList{"setBeautyStyle(1,7,3,2)", "setBeautyStyle(1,8,3,2)",
                           "setBeautyStyle(1,8,2,2)", "setBeautyStyle(0,8,2,2)"}));
    panel->resetButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(panel->resetButton(), Qt::Key_Space);
    expectShown(1, 6, 3, 2);
    // Tab reaches every control; each has a name, the segments a checked state.
    const AccessibilityReport report = checkAccessibility(panel.get());
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    // Names the six controls one by one, so a control missing from the tab order is reported by
    // itself.
    for (QWidget* w :
         QList<QWidget*>{panel->styleSegment(0), panel->styleSegment(1), level,
                         panel->whitenessSlider(), panel->ruddySlider(), panel->resetButton()})
        EXPECT_TRUE(report.tabOrder.contains(w)) << describeWidget(w).toStdString();
}

TEST_F(MeetingBeautyTest, ThePageOpensThePanelAsABottomSheet) {
    enter();
    // State and session are declared before the page that refers to them, so the page is destroyed
    // first.
    MeetingState state;
    MeetingSession session;
    state.enterMeeting(false, false, "123456", "m1", 5, 7001, "周会", 0, "sig");
    MeetingPage page(state, room, session);
    page.resize(900, 700);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, 5000));
    page.openBeautyPanel();
    ui::ModalLayer* layer = ui::ModalLayer::top();
    ASSERT_NE(layer, nullptr);
    // The cast gives null unless the top layer's content really is a BeautyPanel, which proves
    // that the page opened this panel and no other sheet.
    auto* shown = qobject_cast<BeautyPanel*>(layer->content());
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shown->loaded(); }));
    EXPECT_TRUE(layer->content()->isVisible());
    // The sheet is closed and the meeting state reset while the page still exists.
    layer->close();
    state.reset();
}

}  // namespace
}  // namespace zelvora::test
