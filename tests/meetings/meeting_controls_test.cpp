// The meeting page's controls over the fake engine, in a real window: the
// bars by role, the "更多" sheet's buttons in their order, each closing the
// sheet before it acts, the device picker with the room's devices, and the
// sheet and the bars used from the keyboard.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "calls/device_picker.h"
#include "meeting_fixture.h"
#include "meeting_page_fixture.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "render/page_factories.h"
#include "support/accessibility_check.h"
#include "support/fake_rtc_engine.h"
#include "ui/modal_layer.h"
#include "ui/widgets/device_row.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// The forward picker's stand-in: the user goes back without a pick.
QCoro::Task<std::optional<QJsonObject>> noConversationPicked(QWidget*) {
    co_return std::nullopt;
}

QStringList labelsOf(const QList<MeetingSheetButton*>& buttons) {
    QStringList out;
    for (const MeetingSheetButton* b : buttons) out << b->text();
    return out;
}

class MeetingControlsTest : public MeetingPageFixture {
protected:
    void SetUp() override {
        MeetingPageFixture::SetUp();
        engine.devices().setDevices(
            rtc::RtcDeviceType::camera,
            {{"cam-front", "前置摄像头", ""}, {"cam-usb", "USB 摄像头", ""}}, "cam-front");
        engine.devices().setDevices(rtc::RtcDeviceType::microphone, {{"mic-1", "内置麦克风", ""}},
                                    "mic-1");
        savedPages = render::pageFactories();
        render::PageFactories pages = savedPages;
        pages.conversationPicker = noConversationPicked;
        render::setPageFactories(std::move(pages));
    }
    void TearDown() override {
        render::setPageFactories(savedPages);
        MeetingPageFixture::TearDown();
    }
    // The page in a window of its own, shown and active.
    void makePage(int type, bool creator, QSize size = {1000, 720}) {
        page.reset();
        state.reset();
        state.enterMeeting(creator, false, "123456", "m1", 5, 7001, "周会", type, "sig");
        page = std::make_unique<MeetingPage>(state, room, session);
        page->resize(size);
        page->show();
        QApplication::setActiveWindow(page.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), 5000)) << "the page never got active";
    }
    // The sheet open now, or nullptr.
    static MeetingMoreSheet* openSheet() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<MeetingMoreSheet*>(layer->content()) : nullptr;
    }
    MeetingMoreSheet* pressMore() {
        MeetingBarButton* more = page->barButton("更多");
        if (more == nullptr) return nullptr;
        more->click();
        return openSheet();
    }
    render::PageFactories savedPages;
};

TEST_F(MeetingControlsTest, BarsAndSheetByMeetingKindAndRole) {
    enterRoom();
    const QStringList conference{"聊天", "翻转", "表情", "美颜", "分享", "参与者", "设备"};
    const QStringList live{"聊天", "翻转", "表情", "美颜", "分享", "参与者", "连麦", "设备"};
    struct Case {
        const char* what;
        int type;
        bool creator;
        QStringList bar;
        QStringList sheet;  // empty: no "更多"
    };
    const QList<Case> cases{
        {"conference participant",
         0,
         false,
         {"麦克风", "摄像头", "共享", "更多", "结束"},
         conference},
        {"conference host", 0, true, {"麦克风", "摄像头", "共享", "更多", "结束"}, conference},
        {"live host", 1, true, {"麦克风", "摄像头", "共享", "更多", "结束"}, live},
        {"live audience", 1, false, {"聊天", "连麦", "表情", "离开"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makePage(c.type, c.creator);
        QStringList shown;
        for (auto* b :
             page->findChild<QWidget*>("meetingBottomBar")->findChildren<MeetingBarButton*>())
            shown << b->text();
        EXPECT_EQ(shown, c.bar);
        // No bar button is ever shown active in the audience bar.
        if (c.sheet.isEmpty()) {
            for (const QString& label : c.bar) EXPECT_FALSE(page->barButton(label)->isActive());
            continue;
        }
        MeetingMoreSheet* sheet = pressMore();
        ASSERT_NE(sheet, nullptr) << "更多 opened no sheet";
        EXPECT_EQ(labelsOf(sheet->buttons()), c.sheet);
        // The buttons wrap inside the card, in reading order.
        const QList<MeetingSheetButton*> buttons = sheet->buttons();
        for (int i = 1; i < buttons.size(); ++i) {
            const QPoint a = buttons[i - 1]->pos(), b = buttons[i]->pos();
            EXPECT_TRUE(b.y() > a.y() || (b.y() == a.y() && b.x() > a.x()))
                << buttons[i]->text().toStdString() << " out of order";
            EXPECT_TRUE(sheet->rect().contains(buttons[i]->geometry()))
                << buttons[i]->text().toStdString() << " outside the sheet";
        }
        ui::ModalLayer::of(sheet)->close();
        EXPECT_EQ(openSheet(), nullptr);
    }
}

TEST_F(MeetingControlsTest, EachSheetButtonClosesTheSheetBeforeItActs) {
    enterRoom();
    makePage(1, true);
    // Every button, the live host's eight: the sheet is closed once it is pressed.
    for (const QString& label :
         QStringList{"聊天", "翻转", "表情", "美颜", "分享", "参与者", "连麦", "设备"}) {
        SCOPED_TRACE(label.toStdString());
        MeetingMoreSheet* sheet = pressMore();
        ASSERT_NE(sheet, nullptr);
        QPointer<ui::ModalLayer> layer(ui::ModalLayer::of(sheet));
        ASSERT_TRUE(layer);
        // What had happened when the sheet reported itself closed.
        qsizetype switchesAtClose = -1;
        qsizetype pickersAtClose = -1;
        QObject::connect(layer, &ui::ModalLayer::finished, [&] {
            switchesAtClose = engine.callsStartingWith("switchCamera(").size();
            pickersAtClose = page->window()->findChildren<calls::CallOverlayLayer*>().size();
        });
        const qsizetype switchesBefore = engine.callsStartingWith("switchCamera(").size();
        MeetingSheetButton* button = nullptr;
        for (MeetingSheetButton* b : sheet->buttons())
            if (b->text() == label) button = b;
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(layer.isNull() || layer->isClosed()) << "the sheet stayed open";
        EXPECT_EQ(switchesAtClose, switchesBefore);
        EXPECT_EQ(pickersAtClose, 0);
        if (label == "翻转") {
            EXPECT_EQ(engine.callsStartingWith("switchCamera(").size(), switchesBefore + 1);
        }
        if (label == "设备") {
            EXPECT_EQ(page->window()->findChildren<calls::CallOverlayLayer*>().size(), 1);
        }
        // Whatever the button opened goes before the next round.
        while (ui::ModalLayer* open = ui::ModalLayer::top()) open->close();
        for (auto* picker : page->window()->findChildren<calls::CallOverlayLayer*>())
            picker->close();
        QCoreApplication::processEvents();
    }
}

TEST_F(MeetingControlsTest, FlipSwitchesTheCameraAndDevicesOpenTheRoomsPicker) {
    enterRoom();
    makePage(0, false);
    engine.clearCalls();
    MeetingMoreSheet* sheet = pressMore();
    ASSERT_NE(sheet, nullptr);
    sheet->buttons().at(1)->click();  // "翻转"
    EXPECT_EQ(engine.callsStartingWith("switchCamera(").size(), 1)
        << engine.calls().join('\n').toStdString();

    sheet = pressMore();
    ASSERT_NE(sheet, nullptr);
    sheet->buttons().last()->click();  // "设备"
    ASSERT_TRUE(waitUntil([&] {
        return !page->window()->findChildren<calls::CallOverlayLayer*>().isEmpty();
    })) << "设备 opened no device picker";
    auto* layer = page->window()->findChildren<calls::CallOverlayLayer*>().first();
    auto* panel = qobject_cast<calls::DevicePickerPanel*>(layer->panel());
    ASSERT_NE(panel, nullptr);
    // The room's own devices, the one in use ticked.
    const QList<calls::DeviceSection*> sections = panel->sections();
    ASSERT_EQ(sections.size(), 3);
    QStringList cameras;
    for (ui::DeviceRow* row : sections[2]->rows())
        cameras << row->accessibleName() + (row->isSelected() ? "*" : "");
    EXPECT_EQ(sections[0]->rows().size(), 1);
    EXPECT_TRUE(sections[1]->showsEmptyText());
    ASSERT_EQ(sections[2]->rows().size(), 2);
    EXPECT_TRUE(sections[2]->rows()[0]->isSelected());
    sections[2]->rows()[1]->click();
    EXPECT_EQ(room.deviceSelection().currentId(rtc::RtcDeviceType::camera), "cam-usb");
    // Above the "更多" button it came from, inside the window.
    const QRect more(page->barButton("更多")->mapTo(page.get(), QPoint(0, 0)),
                     page->barButton("更多")->size());
    const QRect placed(panel->mapTo(page.get(), QPoint(0, 0)), panel->size());
    EXPECT_LE(placed.bottom(), more.top());
    EXPECT_TRUE(page->rect().contains(placed));
    layer->close();
}

TEST_F(MeetingControlsTest, SheetWorksFromTheKeyboard) {
    enterRoom();
    makePage(0, false);
    MeetingBarButton* more = page->barButton("更多");
    more->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(more->hasFocus());
    QTest::keyClick(more, Qt::Key_Return);
    MeetingMoreSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr) << "Enter on 更多 opened nothing";
    const QList<MeetingSheetButton*> buttons = sheet->buttons();
    auto focused = [] { return qobject_cast<MeetingSheetButton*>(QApplication::focusWidget()); };
    ASSERT_EQ(focused(), buttons.first()) << "the keyboard is not in the sheet";

    // Arrows walk the grid; Tab goes round the sheet and never leaves it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(focused(), buttons[1]);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(focused(), buttons[0]);
    const int columns = sheet->columns();
    if (columns < buttons.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(focused(), buttons[columns]);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        EXPECT_EQ(focused(), buttons[0]);
    }
    for (int i = 0; i < buttons.size(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(focused(), buttons[0]) << "Tab left the sheet";

    // Escape closes it and gives the keyboard back to 更多.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return openSheet() == nullptr; })) << "Escape kept the sheet";
    EXPECT_EQ(QApplication::focusWidget(), more);

    // Space on "翻转" acts, and the sheet is gone.
    engine.clearCalls();
    QTest::keyClick(more, Qt::Key_Space);
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr) << "Space on 更多 opened nothing";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return openSheet() == nullptr; }));
    EXPECT_EQ(engine.callsStartingWith("switchCamera(").size(), 1);
}

TEST_F(MeetingControlsTest, EveryControlIsNamedReachableAndTellsItsState) {
    enterRoom();
    for (const auto& [type, creator] : QList<std::pair<int, bool>>{{0, false}, {1, false}}) {
        SCOPED_TRACE(type);
        makePage(type, creator);
        const AccessibilityReport report = checkAccessibility(page.get());
        EXPECT_TRUE(report.clean()) << report.describe().toStdString();
    }
    // The switches say whether they are on.
    makePage(0, false);
    MeetingBarButton* mic = page->barButton("麦克风");
    MeetingBarButton* camera = page->barButton("摄像头");
    MeetingBarButton* share = page->barButton("共享");
    ASSERT_TRUE(mic && camera && share);
    for (MeetingBarButton* b : {mic, camera, share})
        EXPECT_TRUE(b->isCheckable()) << b->text().toStdString();
    EXPECT_TRUE(mic->isChecked());
    mic->click();
    EXPECT_FALSE(mic->isChecked());
    mic->click();
    EXPECT_TRUE(mic->isChecked());
    // Muted by the host: shown off, and a press does not turn it on.
    MuteControlService::instance().setMutedByHost(true);
    EXPECT_FALSE(mic->isChecked());
    mic->click();
    EXPECT_FALSE(mic->isChecked());
    MuteControlService::instance().setMutedByHost(false);
    EXPECT_TRUE(mic->isChecked());
    EXPECT_EQ(camera->isChecked(), page->cameraOn());
    EXPECT_FALSE(share->isChecked());
    // Enter presses a bar button as Space does.
    camera->setFocus(Qt::TabFocusReason);
    const bool cameraWas = page->cameraOn();
    QTest::keyClick(camera, Qt::Key_Return);
    EXPECT_EQ(page->cameraOn(), !cameraWas);
    EXPECT_EQ(camera->isChecked(), !cameraWas);
}

// A screen reader's toggle on a switch does what a click does: the room's
// microphone and camera turn, and checked says so; "更多" and the sheet's
// buttons press.
TEST_F(MeetingControlsTest, AssistiveTechnologyTurnsTheSwitchesAsAClickDoes) {
    enterRoom();
    makePage(0, false);
    const auto act = [](QWidget* w, const QString& action) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a && a->actionInterface()) << describeWidget(w).toStdString();
        ASSERT_TRUE(a->actionInterface()->actionNames().contains(action))
            << describeWidget(w).toStdString();
        a->actionInterface()->doAction(action);
    };
    const auto checked = [](QWidget* w) {
        return QAccessible::queryAccessibleInterface(w)->state().checked;
    };
    MeetingBarButton* mic = page->barButton("麦克风");
    MeetingBarButton* camera = page->barButton("摄像头");
    ASSERT_TRUE(mic && camera);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(mic)->role(), QAccessible::CheckBox);
    ASSERT_TRUE(checked(mic));
    engine.clearCalls();
    act(mic, QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(room.micMuted()) << "the toggle left the microphone on";
    EXPECT_FALSE(checked(mic));
    EXPECT_TRUE(engine.calls().contains("muteLocalAudio(true)"));
    act(mic, QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(room.micMuted());
    EXPECT_TRUE(checked(mic));
    ASSERT_TRUE(checked(camera));
    act(camera, QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(room.cameraOn());
    EXPECT_FALSE(checked(camera));
    act(camera, QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(room.cameraOn());
    // Muted by the host, the toggle changes nothing, as a click does not.
    MuteControlService::instance().setMutedByHost(true);
    act(mic, QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(room.micMuted());
    EXPECT_FALSE(checked(mic));
    MuteControlService::instance().setMutedByHost(false);

    MeetingBarButton* more = page->barButton("更多");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(more)->role(), QAccessible::Button);
    act(more, QAccessibleActionInterface::pressAction());
    MeetingMoreSheet* sheet = openSheet();
    ASSERT_NE(sheet, nullptr) << "pressing 更多 opened no sheet";
    MeetingSheetButton* flip = sheet->buttons().at(1);
    ASSERT_EQ(flip->text(), "翻转");
    engine.clearCalls();
    act(flip, QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(waitUntil([] { return openSheet() == nullptr; })) << "the sheet stayed";
    EXPECT_EQ(engine.callsStartingWith("switchCamera(").size(), 1)
        << engine.calls().join(", ").toStdString();
}

// The engine could not open the microphone or camera (none, and test
// sources off): both switches show off; turning the microphone on tries it
// again, and it goes off again when there is still none.
TEST_F(MeetingControlsTest, AMicrophoneOrCameraTheEngineCouldNotOpenShowsOff) {
    enterRoom();
    makePage(0, false);
    MeetingBarButton* mic = page->barButton("麦克风");
    MeetingBarButton* camera = page->barButton("摄像头");
    ASSERT_TRUE(mic && camera);
    ASSERT_TRUE(mic->isChecked());
    ASSERT_TRUE(camera->isChecked());
    engine.fireError(rtc::kErrMicStartFailed, QStringLiteral("no microphone"));
    engine.fireError(rtc::kErrCameraStartFailed, QStringLiteral("no camera"));
    ASSERT_TRUE(waitUntil([&] { return !mic->isChecked() && !camera->isChecked(); }, 5000))
        << "the switches stayed on";
    EXPECT_TRUE(room.micMuted());
    EXPECT_FALSE(room.cameraOn());
    EXPECT_FALSE(page->cameraOn());
    engine.clearCalls();
    mic->click();
    EXPECT_TRUE(engine.calls().contains("startLocalAudio(speech)"))
        << engine.calls().join(", ").toStdString();
    EXPECT_TRUE(mic->isChecked());
    engine.fireError(rtc::kErrMicStartFailed, QStringLiteral("no microphone"));
    EXPECT_TRUE(waitUntil([&] { return !mic->isChecked(); }, 5000)) << "still none, shown on";
}

TEST_F(MeetingControlsTest, TabGoesHeaderTilesThenBar) {
    enterRoom();
    makePage(0, true);
    // Tiles that come after the bar was built still come before it.
    engine.fireRemoteUserEnterRoom("user-0001");
    engine.fireRemoteUserEnterRoom("user-0002");
    ASSERT_TRUE(waitUntil([&] { return page->grid()->remoteTile("user-0002") != nullptr; }));
    QCoreApplication::processEvents();
    const AccessibilityReport report = checkAccessibility(page.get());
    const QList<QPointer<QWidget>> order = report.tabOrderFrom(page->minimizeButton());
    auto at = [&](QWidget* w) { return order.indexOf(QPointer<QWidget>(w)); };
    const qsizetype first = at(page->grid()->remoteTile("user-0001"));
    const qsizetype second = at(page->grid()->remoteTile("user-0002"));
    const qsizetype mic = at(page->barButton("麦克风"));
    const qsizetype end = at(page->barButton("结束"));
    ASSERT_GE(first, 0) << "Tab never reaches the first tile";
    EXPECT_LT(at(page->minimizeButton()), first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, mic);
    EXPECT_LT(mic, end);
    // A tile's name and the keyboard's way to its actions.
    EXPECT_EQ(page->grid()->remoteTile("user-0001")->accessibleName(), "用户0001");
}

TEST_F(MeetingControlsTest, ShareSwitchFollowsTheRoomAndItsEndRestoresTheCameraSwitch) {
    enterRoom();
    rtc::RtcScreenCaptureSource screen;
    screen.type = rtc::RtcScreenCaptureSourceType::screen;
    screen.sourceId = 0;
    screen.isMainScreen = true;
    screen.sourceName = "screen";
    // The share ends from the bar, or by the room itself (the engine stopped it).
    for (const bool fromBar : {true, false}) {
        SCOPED_TRACE(fromBar ? "from the bar" : "by the room");
        makePage(0, false);
        MeetingBarButton* share = page->barButton("共享");
        MeetingBarButton* camera = page->barButton("摄像头");
        ASSERT_TRUE(share && camera);
        ASSERT_TRUE(page->cameraOn());
        // The room's camera goes off behind the page's back (as the share may take it).
        room.toggleCamera();
        ASSERT_FALSE(room.cameraOn());
        room.startScreenShare(screen);
        ASSERT_TRUE(room.isSharingScreen());
        EXPECT_TRUE(share->isChecked());
        EXPECT_TRUE(share->isActive());
        if (fromBar)
            share->click();
        else
            room.stopScreenShare();
        EXPECT_FALSE(room.isSharingScreen());
        EXPECT_FALSE(share->isChecked());
        EXPECT_FALSE(page->cameraOn()) << "the camera switch kept its own idea";
        EXPECT_FALSE(camera->isChecked());
        room.toggleCamera();  // back on for the next round
    }
}

}  // namespace
}  // namespace zelvora::test
