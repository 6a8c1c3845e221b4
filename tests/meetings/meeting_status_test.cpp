// The meeting status notifier as the sync layer's hook, and the in-room chat sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_chat_sheet.h"
#include "meetings/meeting_status_notifier.h"
#include "support/async.h"
#include "sync/sync_hooks.h"
#include "ui/modal_layer.h"

using namespace zelvora;
using namespace zelvora::meetings;
using zelvora::test::pump;
using zelvora::test::waitUntil;

TEST(MeetingStatusNotifierTest, EachEndedMeetingIsAnnouncedOnce) {
    MeetingStatusNotifier notifier;
    QSignalSpy ended(&notifier, &MeetingStatusNotifier::meetingEnded);
    notifier.markEnded("m1");
    notifier.markEnded("m1");
    notifier.markEndedAll({"m2", "m1", "m3", "m2"});
    ASSERT_EQ(ended.count(), 3);
    EXPECT_EQ(ended.at(0).at(0).toString(), "m1");
    EXPECT_EQ(ended.at(1).at(0).toString(), "m2");
    EXPECT_EQ(ended.at(2).at(0).toString(), "m3");
    EXPECT_TRUE(notifier.isEnded("m3"));
    EXPECT_FALSE(notifier.isEnded("m4"));
}

TEST(MeetingStatusNotifierTest, RegisteredAsTheSyncLayersMeetingHook) {
    const auto before = sync::SyncHooks::registered().meetingStatus;
    registerMeetingStatusHook();
    const auto hook = sync::SyncHooks::registered().meetingStatus;
    EXPECT_NE(hook, before);
    EXPECT_FALSE(isMeetingEnded("hooked-1"));
    hook->markEnded("hooked-1");
    hook->markEndedAll({"hooked-2"});
    EXPECT_TRUE(isMeetingEnded("hooked-1"));
    EXPECT_TRUE(isMeetingEnded("hooked-2"));
    sync::SyncHooks::registered().meetingStatus = before;
}

TEST(MeetingChatSheetTest, TakesMoreThanHalfTheWindowAndClosesTheFlagHoweverItCloses) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    MeetingChatService& chat = MeetingChatService::instance();
    for (const char* how : {"drag", "tap", "escape"}) {
        bool done = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await openMeetingChatSheet(&window, 42);
            done = true;
        };
        run();
        EXPECT_TRUE(chat.panelOpen());
        EXPECT_EQ(chat.unreadCount(), 0);
        ui::ModalLayer* layer = ui::ModalLayer::top();
        ASSERT_NE(layer, nullptr);
        auto* sheet = qobject_cast<MeetingChatSheet*>(layer->content());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->height(), 440);  // 0.55 × 800
        EXPECT_EQ(sheet->width(), 1000);
        EXPECT_EQ(sheet->y(), 360);
        EXPECT_EQ(sheet->panel()->meetingId(), 42);
        // It follows a resized window.
        window.resize(1000, 600);
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet->height(), 330);
        window.resize(1000, 800);
        QCoreApplication::processEvents();
        const QByteArray way(how);
        if (way == "drag") {
            QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(500, 10));
            QTest::mouseMove(sheet, QPoint(500, 150));
            QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(500, 300));
        } else if (way == "tap") {
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(500, 100));
        } else {
            QTest::keyClick(layer, Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return done; })) << how;
        EXPECT_FALSE(chat.panelOpen()) << how;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
