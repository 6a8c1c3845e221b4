// The conference video grid over the fake engine: columns and tile shape by
// window class, tile order, recycled remote tiles, names and placeholders.
#include "meetings/meeting_video_grid.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QJsonObject>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

#include "meeting_fixture.h"
#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_room_services.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_video_view.h"
#include "support/fake_rtc_engine.h"
#include "ui/modal_layer.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;
using ui::LayoutMode;

TEST(MeetingGridLayout, ColumnsAndAspectByWindowClassAndTileCount) {
    struct Case {
        LayoutMode mode;
        int tiles, columns;
    };
    // The cases sit on the edges of the rule. Mobile has one column for a lone tile and two
    // otherwise. Tablet has two columns up to two tiles, then three. Desktop goes from two to
    // three at the third tile and to four at the seventh.
    for (const Case& c : {Case{LayoutMode::mobile, 1, 1}, Case{LayoutMode::mobile, 2, 2},
                          Case{LayoutMode::mobile, 9, 2}, Case{LayoutMode::tablet, 1, 2},
                          Case{LayoutMode::tablet, 2, 2}, Case{LayoutMode::tablet, 3, 3},
                          Case{LayoutMode::tablet, 12, 3}, Case{LayoutMode::desktop, 1, 2},
                          Case{LayoutMode::desktop, 2, 2}, Case{LayoutMode::desktop, 3, 3},
                          Case{LayoutMode::desktop, 6, 3}, Case{LayoutMode::desktop, 7, 4}}) {
        EXPECT_EQ(meetingGridColumns(c.mode, c.tiles), c.columns)
            << static_cast<int>(c.mode) << " with " << c.tiles;
    }
    // A lone tile is wider than high; with more than one they are square.
    EXPECT_DOUBLE_EQ(meetingTileAspect(1), 4.0 / 3.0);
    EXPECT_DOUBLE_EQ(meetingTileAspect(2), 1.0);
}

TEST(MeetingGridLayout, RemoteNameFallsBackToTheIdsLastFourCharacters) {
    const QHash<QString, QString> names{{"known", "小明"}};
    struct Case {
        QString id, name;
    };
    // "abcdef7890" keeps its last four characters, 7890. An id of four or fewer is used whole, so
    // "abc" is neither padded nor cut.
    for (const Case& c : {Case{"known", "小明"}, Case{"abcdef7890", "用户7890"},
                          Case{"abc", "用户abc"}, Case{"wxyz", "用户wxyz"}}) {
        EXPECT_EQ(meetingTileName(names, c.id), c.name) << c.id.toStdString();
    }
}

// The grid is built over the room and follows it. Tests fire engine events, the room takes them
// in, and the grid adds, fills or drops tiles. The grid is created by makeGrid() so that each test
// can choose its width.
class MeetingVideoGridTest : public ::testing::Test {
protected:
    void SetUp() override { rtc::RtcEngine::setSharedForTesting(&engine); }
    void TearDown() override {
        // The grid goes first, while the room and the engine it works with still exist.
        grid.reset();
        room.exitRoom();
        rtc::RtcEngine::setSharedForTesting(nullptr);
    }
    void enter() {
        int entered = 0;
        // The counter is a local variable, so the callback is cleared once the entry has been
        // seen.
        room.onEntered = [&] { ++entered; };
        await(room.enterRoom(true, false, 5, 7001, "me", "sig"));
        ASSERT_TRUE(waitUntil([&] { return entered == 1; }, 10'000)) << "never entered";
        room.onEntered = nullptr;
    }
    // The width decides the layout: the tests use 1000 for a wide window and 400 for a narrow one.
    // It is shown because tile views report their ids once they are visible.
    void makeGrid(int width) {
        grid = std::make_unique<MeetingVideoGrid>(room);
        grid->resize(width, 600);
        grid->show();
    }

    FakeRtcEngine engine;
    MeetingTRTC room;
    std::unique_ptr<MeetingVideoGrid> grid;
};

TEST_F(MeetingVideoGridTest, TilesFollowTheRoomInOrderAndKeepTheirViews) {
    enter();
    makeGrid(1000);
    // Before anyone else enters, the own camera is the one tile.
    ASSERT_EQ(grid->tiles().size(), 1);
    EXPECT_EQ(grid->columns(), 2);
    // A lone tile is 4:3 and takes one of two columns.
    EXPECT_EQ(grid->localTile()->width(), 500);
    // Half of the 1000 pixels is 500, and at 4:3 that gives 500 × 3 / 4 = 375.
    EXPECT_EQ(grid->localTile()->height(), 375);

    engine.fireRemoteUserEnterRoom("user-0001");
    engine.fireRemoteUserEnterRoom("user-0002");
    ASSERT_TRUE(waitUntil([&] { return grid->tiles().size() == 3; }))
        << "remote tiles never appeared";
    EXPECT_EQ(grid->columns(), 3);
    // The pointer is kept to check later that this very tile survives changes in the room.
    MeetingVideoTile* first = grid->remoteTile("user-0001");
    ASSERT_NE(first, nullptr);
    // The local tile comes first, then the remote users in the order they entered.
    EXPECT_EQ(grid->tiles()[1], first);
    EXPECT_EQ(grid->tiles()[2], grid->remoteTile("user-0002"));
    EXPECT_EQ(first->width(), first->height());
    // The tile's view reports to the room once shown.
    ASSERT_TRUE(waitUntil([&] {
        return room.participants().value("user-0001").viewId.has_value();
    })) << "the remote view never reported its id";
    // The room must hold the id of the view in this tile, as that is where it starts the user's
    // video.
    EXPECT_EQ(*room.participants().value("user-0001").viewId, first->view()->viewId());
    EXPECT_TRUE(first->placeholderShown());
    // No name is known yet, so the last four characters of "user-0001" stand in.
    EXPECT_EQ(first->placeholderName(), "用户0001");

    room.mergeDisplayNames({{"user-0001", "小明"}});
    // Checked without waiting: merged names reach existing tiles within the call.
    EXPECT_EQ(first->placeholderName(), "小明");
    engine.fireUserVideoAvailable("user-0001", true);
    ASSERT_TRUE(waitUntil([&] { return !first->placeholderShown(); }))
        << "the placeholder stayed over a live video";

    // The second user leaves: the first keeps the same tile and view.
    const qint64 firstView = first->view()->viewId();
    engine.fireRemoteUserLeaveRoom("user-0002", 0);
    ASSERT_TRUE(waitUntil([&] { return grid->tiles().size() == 2; }))
        << "the tile of a user who left stayed";
    // The same tile and the same view id, not an equal new tile. A rebuilt view would have a new
    // id, and the room would still be showing the video on the old one.
    EXPECT_EQ(grid->remoteTile("user-0001"), first);
    EXPECT_EQ(first->view()->viewId(), firstView);
    EXPECT_EQ(grid->remoteTile("user-0002"), nullptr);
}

TEST_F(MeetingVideoGridTest, ALiveHostSeesOnlyTheOwnCamera) {
    enter();
    makeGrid(1000);
    // Set before the viewer enters, so no remote tile should be made in the first place.
    grid->setLive(true);
    engine.fireRemoteUserEnterRoom("viewer-1");
    // Waits for the room to know the viewer. Otherwise the missing tile might just mean that the
    // event had not arrived.
    ASSERT_TRUE(waitUntil([&] { return room.participants().contains("viewer-1"); }));
    EXPECT_EQ(grid->tiles(), QList<QWidget*>{grid->localTile()});
    EXPECT_EQ(grid->remoteTile("viewer-1"), nullptr);
    // With no other tile to share with, the own camera fills the whole grid instead of taking a
    // 4:3 cell.
    EXPECT_EQ(grid->localTile()->geometry(), grid->rect());
}

TEST_F(MeetingVideoGridTest, LocalPlaceholderFollowsTheCamera) {
    enter();
    makeGrid(400);
    EXPECT_EQ(grid->columns(), 1);
    // Read from the room instead of assumed, so the test checks that the placeholder is the
    // opposite of the camera in both states.
    const bool on = room.cameraOn();
    EXPECT_EQ(grid->localTile()->placeholderShown(), !on);
    room.toggleCamera();
    EXPECT_EQ(grid->localTile()->placeholderShown(), on);
    EXPECT_EQ(grid->localTile()->placeholderName(), "我");
    // The view reports its id some time after it is shown, so this is waited for.
    ASSERT_TRUE(waitUntil([&] { return room.localViewId().has_value(); }))
        << "the local view never reported its id";
    EXPECT_EQ(*room.localViewId(), grid->localTile()->view()->viewId());
}

TEST_F(MeetingVideoGridTest, HoverActionsForHostAndParticipant) {
    enter();
    QList<QJsonObject> sent;
    // The service is shared and the sender refers to a local list. It is therefore removed at the
    // end of the test, before that list goes.
    MuteControlService::instance().setSender([&](const QJsonObject& frame) {
        sent.append(frame);
        return true;
    });
    // Both roles run over the same room. The host has a microphone and a listen button, the
    // participant just the listen button.
    for (const bool host : {true, false}) {
        makeGrid(1000);
        // Set before the user enters, so the tile is made with the role already known.
        grid->setHost(host, "m1");
        engine.fireRemoteUserEnterRoom("user-0001");
        ASSERT_TRUE(waitUntil([&] { return grid->remoteTile("user-0001") != nullptr; }));
        MeetingVideoTile* tile = grid->remoteTile("user-0001");
        ASSERT_NE(tile->overlay(), nullptr);
        EXPECT_FALSE(tile->overlay()->isVisible());
        // Hovering is set directly, which keeps the test independent of where the real pointer is.
        tile->setHovered(true);
        EXPECT_TRUE(tile->overlay()->isVisible());
        auto* mic = tile->overlay()->findChild<QPushButton*>("hostMic");
        auto* listen = tile->overlay()->findChild<QPushButton*>("listen");
        ASSERT_NE(listen, nullptr);
        // findChild() gives null for a button that was not made, so this checks that a participant
        // has none, not merely a hidden one.
        EXPECT_EQ(mic != nullptr, host);
        if (mic) {
            EXPECT_EQ(mic->text(), "关闭麦克风");
            mic->click();
            // The host's click is the one place where a frame is sent, and it comes in the first
            // round, so the total is one.
            ASSERT_EQ(sent.size(), 1);
            EXPECT_EQ(sent[0].value("type").toString(), "mute_control");
            EXPECT_EQ(sent[0].value("action").toString(), "mute_user");
            EXPECT_EQ(sent[0].value("targetUserId").toString(), "user-0001");
            EXPECT_EQ(sent[0].value("meetingId").toString(), "m1");
            // Unchanged until the room's frame comes back.
            EXPECT_EQ(mic->text(), "关闭麦克风");
        }
        EXPECT_EQ(listen->text(), "不听 TA 说话");
        // Listening is a local choice kept in the room. Unlike the microphone button, its label
        // changes at once, without a frame coming back.
        listen->click();
        EXPECT_TRUE(room.locallyMutedUsers().contains("user-0001"));
        EXPECT_EQ(listen->text(), "恢复听 TA");
        listen->click();
        EXPECT_FALSE(room.locallyMutedUsers().contains("user-0001"));
        EXPECT_EQ(listen->text(), "不听 TA 说话");
        tile->setHovered(false);
        EXPECT_FALSE(tile->overlay()->isVisible());
        // The user leaves before the grid is dropped, so the next round's entry is a new one and
        // makes a new tile.
        engine.fireRemoteUserLeaveRoom("user-0001", 0);
        ASSERT_TRUE(waitUntil([&] { return grid->remoteTile("user-0001") == nullptr; }));
        grid.reset();
    }
    MuteControlService::instance().setSender(nullptr);
    // Clears what the shared service gathered here, so later tests start from nothing.
    MuteControlService::instance().reset();
}

// A narrow window's long press (and the keyboard on any window) opens the
// participant sheet: its items decided when it opens, each doing what the
// hover button of the same label does.
TEST_F(MeetingVideoGridTest, TileSheetByLongPressAndKeyboard) {
    enter();
    QList<QJsonObject> sent;
    MuteControlService::instance().setSender([&](const QJsonObject& frame) {
        sent.append(frame);
        return true;
    });
    // Gives null when no layer is open or the top one holds something else, so it serves for both
    // the opening and the closing waits.
    auto openSheet = [] {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer ? qobject_cast<MeetingActionSheet*>(layer->content()) : nullptr;
    };
    // The labels are listed in the order of the sheet. The steps below rely on it: listen is last,
    // and for a host the microphone is first.
    auto labels = [](MeetingActionSheet* sheet) {
        QStringList out;
        for (QAbstractButton* b : sheet->actionButtons()) out << b->text();
        return out;
    };
    struct Case {
        const char* what;
        bool host;
        int width;
        bool byKeyboard;
        QStringList items;
        bool byReader = false;  // the tile's accessible action, no pointer, no focus
    };
    // Both roles are tried with a long press in a narrow window and with the keyboard in a wide
    // one. The last case goes through the accessible action. In each of them the items depend on
    // the role alone, not on the way in.
    const QList<Case> cases{
        {"host, narrow, long press", true, 400, false, {"关闭麦克风", "不听 TA 说话"}},
        {"participant, narrow, long press", false, 400, false, {"不听 TA 说话"}},
        {"host, wide, keyboard", true, 1000, true, {"关闭麦克风", "不听 TA 说话"}},
        {"participant, wide, keyboard", false, 1000, true, {"不听 TA 说话"}},
        {"host, wide, screen reader", true, 1000, false, {"关闭麦克风", "不听 TA 说话"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        makeGrid(c.width);
        // Keyboard focus needs an active window; without it the key events might not find the tile
        // focused.
        QApplication::setActiveWindow(grid.get());
        grid->setHost(c.host, "m1");
        engine.fireRemoteUserEnterRoom("user-0001");
        ASSERT_TRUE(waitUntil([&] { return grid->remoteTile("user-0001") != nullptr; }));
        room.mergeDisplayNames({{"user-0001", "小明"}});
        MeetingVideoTile* tile = grid->remoteTile("user-0001");
        // Opens the sheet in the way the case asks for and reports whether it appeared. A tile
        // without an accessible action interface counts as a failure.
        auto request = [&] {
            if (c.byReader) {
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
                if (!a || !a->actionInterface()) return false;
                a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
            } else if (c.byKeyboard) {
                tile->setFocus(Qt::TabFocusReason);
                QTest::keyClick(tile, Qt::Key_Return);
            } else {
                // Just the press: the sheet opens while the button is still held, so the release
                // has to come after the wait. The callers do that.
                QTest::mousePress(tile, Qt::LeftButton, {}, tile->rect().center());
            }
            return waitUntil([&] { return openSheet() != nullptr; }, 10'000);
        };
        ASSERT_TRUE(request()) << "no participant sheet";
        // The keyboard and the screen reader made no press, so for them there is nothing to
        // release.
        if (!c.byKeyboard && !c.byReader)
            QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
        MeetingActionSheet* sheet = openSheet();
        EXPECT_EQ(labels(sheet), c.items);
        // The sheet's heading carries the merged name, so it is clear whom the items concern.
        EXPECT_EQ(sheet->findChild<QLabel*>()->text(), "小明");
        // "取消" does nothing; Enter works the sheet as Space does.
        if (c.byKeyboard) {
            // Enter is sent to the focused button itself, to check that it triggers the button
            // without a click.
            sheet->cancelButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(sheet->cancelButton(), Qt::Key_Return);
        } else {
            sheet->cancelButton()->click();
        }
        // The sheet must be gone before the next request, or openSheet() would find the old one.
        ASSERT_TRUE(waitUntil([&] { return openSheet() == nullptr; }));
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_FALSE(room.locallyMutedUsers().contains("user-0001"));

        // The listen item, then the same sheet again says the other way round.
        ASSERT_TRUE(request());
        if (!c.byKeyboard && !c.byReader)
            QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
        // The last item is the listen item for both roles, as a participant's sheet has no other.
        openSheet()->actionButtons().last()->click();
        ASSERT_TRUE(waitUntil([&] { return room.locallyMutedUsers().contains("user-0001"); }))
            << "不听 TA 说话 did nothing";
        ASSERT_TRUE(request());
        if (!c.byKeyboard && !c.byReader)
            QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
        // The items are read from the room when the sheet opens, so after the mute the same place
        // offers the opposite.
        EXPECT_EQ(labels(openSheet()).last(), "恢复听 TA");
        // Undoes the mute as well, so the following case starts with nobody muted.
        openSheet()->actionButtons().last()->click();
        ASSERT_TRUE(waitUntil([&] { return !room.locallyMutedUsers().contains("user-0001"); }));

        if (c.host) {
            ASSERT_TRUE(request());
            if (!c.byKeyboard && !c.byReader)
                QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
            // For a host the first item is the microphone. Its click asks through the service's
            // sender and changes nothing locally.
            openSheet()->actionButtons().first()->click();
            ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; })) << "no mute request";
            EXPECT_EQ(sent[0].value("action").toString(), "mute_user");
            EXPECT_EQ(sent[0].value("targetUserId").toString(), "user-0001");
            EXPECT_EQ(sent[0].value("meetingId").toString(), "m1");
            // Still "关闭麦克风" until the room's frame comes back.
            ASSERT_TRUE(request());
            if (!c.byKeyboard && !c.byReader)
                QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
            // The request alone does not switch the label: no frame came back, so the sheet opened
            // afresh offers the same item.
            EXPECT_EQ(labels(openSheet()).first(), "关闭麦克风");
            // Closed before the grid is dropped, so no modal layer is left for the next case.
            openSheet()->cancelButton()->click();
            ASSERT_TRUE(waitUntil([&] { return openSheet() == nullptr; }));
        }
        engine.fireRemoteUserLeaveRoom("user-0001", 0);
        ASSERT_TRUE(waitUntil([&] { return grid->remoteTile("user-0001") == nullptr; }));
        grid.reset();
    }
    MuteControlService::instance().setSender(nullptr);
    MuteControlService::instance().reset();
}

// First a long hold in a wide window, which must do nothing, then what a tile tells assistive
// tools as names and video arrive.
TEST_F(MeetingVideoGridTest, AWidePressIsNoLongPressAndTilesReadTheirNameAndCamera) {
    enter();
    makeGrid(1000);
    engine.fireRemoteUserEnterRoom("user-0001");
    ASSERT_TRUE(waitUntil([&] { return grid->remoteTile("user-0001") != nullptr; }));
    MeetingVideoTile* tile = grid->remoteTile("user-0001");
    QTest::mousePress(tile, Qt::LeftButton, {}, tile->rect().center());
    // Held 200 ms beyond the platform's own long-press interval. A shorter hold would open nothing
    // in a narrow window either and prove nothing.
    pump(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 200);
    QTest::mouseRelease(tile, Qt::LeftButton, {}, tile->rect().center());
    EXPECT_EQ(ui::ModalLayer::top(), nullptr) << "a wide window opened the sheet on a hold";

    // A screen reader hears who each tile is and whether the camera shows.
    EXPECT_EQ(tile->accessibleName(), "用户0001");
    // The user has entered but has sent no video, so the description says that the camera is off.
    EXPECT_EQ(tile->accessibleDescription(), "摄像头已关闭");
    room.mergeDisplayNames({{"user-0001", "小明"}});
    engine.fireUserVideoAvailable("user-0001", true);
    // The description changes with the engine's event and is waited for; the name merged above is
    // already in place by then.
    ASSERT_TRUE(waitUntil([&] { return tile->accessibleDescription() == "摄像头已开启"; }));
    EXPECT_EQ(tile->accessibleName(), "小明");
    EXPECT_EQ(grid->localTile()->accessibleName(), "我");
    // Tab must reach a remote tile, since its sheet can be opened from the keyboard, while the
    // local tile is skipped. The policy is tested as a bit, so a wider one that includes Tab
    // passes too.
    EXPECT_TRUE(tile->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(grid->localTile()->focusPolicy() & Qt::TabFocus);
}

}  // namespace
}  // namespace zelvora::test
