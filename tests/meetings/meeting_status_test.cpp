// The meeting status notifier as the sync layer's hook and its status checks
// against the devserver, and the in-room chat sheet.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "meeting_fixture.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_chat_sheet.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_status_notifier.h"
#include "support/async.h"
#include "sync/sync_hooks.h"
#include "ui/modal_layer.h"

using namespace zelvora;
using namespace zelvora::meetings;
using zelvora::test::await;
using zelvora::test::pump;
using zelvora::test::waitUntil;

// Five ids go in and three signals come out: m1 is announced, its repeat dropped, then m2 and m3
// follow from the list. The list's m1 is already known and its second m2 repeats an id from the
// same call.
TEST(MeetingStatusNotifierTest, EachEndedMeetingIsAnnouncedOnce) {
    MeetingStatusNotifier notifier;
    QSignalSpy ended(&notifier, &MeetingStatusNotifier::meetingEnded);
    notifier.markEnded("m1");
    notifier.markEnded("m1");
    notifier.markEndedAll({"m2", "m1", "m3", "m2"});
    // A fatal check, because the at(0) to at(2) reads below need three recorded signals.
    ASSERT_EQ(ended.count(), 3);
    EXPECT_EQ(ended.at(0).at(0).toString(), "m1");
    EXPECT_EQ(ended.at(1).at(0).toString(), "m2");
    EXPECT_EQ(ended.at(2).at(0).toString(), "m3");
    EXPECT_TRUE(notifier.isEnded("m3"));
    // An id the notifier has not heard of reads as not ended.
    EXPECT_FALSE(notifier.isEnded("m4"));
}

TEST(MeetingStatusNotifierTest, RegisteredAsTheSyncLayersMeetingHook) {
    // The hook registry is shared by the whole process. The previous hook is kept and put back at
    // the end so later tests do not meet this one.
    const auto before = sync::SyncHooks::registered().meetingStatus;
    registerMeetingStatusHook();
    const auto hook = sync::SyncHooks::registered().meetingStatus;
    EXPECT_NE(hook, before);
    // isMeetingEnded() takes no notifier, so it reads shared state that this test does not clear.
    // The ids are therefore ones unlikely to be used elsewhere, and this line checks the starting
    // point.
    EXPECT_FALSE(isMeetingEnded("hooked-1"));
    hook->markEnded("hooked-1");
    hook->markEndedAll({"hooked-2"});
    EXPECT_TRUE(isMeetingEnded("hooked-1"));
    EXPECT_TRUE(isMeetingEnded("hooked-2"));
    sync::SyncHooks::registered().meetingStatus = before;
}

// The same sheet is opened three times and closed by a drag, a tap outside and Escape. Whichever
// way is used, the awaiting coroutine must resume and panelOpen() must be false afterwards.
TEST(MeetingChatSheetTest, TakesMoreThanHalfTheWindowAndClosesTheFlagHoweverItCloses) {
    QWidget window;
    window.resize(1000, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    MeetingChatService& chat = MeetingChatService::instance();
    for (const char* how : {"drag", "tap", "escape"}) {
        bool done = false;
        // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's
        // frame. `run` and `done` therefore have to stay in scope until the sheet has closed,
        // which the wait for `done` sees to.
        auto run = [&]() -> QCoro::Task<void> {
            const QString meetingId = QStringLiteral("42");
            co_await openMeetingChatSheet(&window, meetingId);
            done = true;
        };
        // Not awaited: the call returns at the coroutine's first suspension, with the sheet
        // already open. Awaiting it here would block, since the closing steps come further down.
        run();
        EXPECT_TRUE(chat.panelOpen());
        EXPECT_EQ(chat.unreadCount(), 0);
        ui::ModalLayer* layer = ui::ModalLayer::top();
        ASSERT_NE(layer, nullptr);
        auto* sheet = qobject_cast<MeetingChatSheet*>(layer->content());
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->height(), 440);  // 0.55 × 800
        EXPECT_EQ(sheet->width(), 1000);
        // The sheet sits on the bottom edge: 800 − 440 = 360.
        EXPECT_EQ(sheet->y(), 360);
        EXPECT_EQ(sheet->panel()->meetingId(), "42");
        // It follows a resized window.
        window.resize(1000, 600);
        QCoreApplication::processEvents();
        // The share of the height is kept, 0.55 × 600 = 330, rather than the 440 pixels from
        // opening.
        EXPECT_EQ(sheet->height(), 330);
        // Back to the first size, because the positions used for closing are worked out for a
        // sheet whose top is at 360.
        window.resize(1000, 800);
        QCoreApplication::processEvents();
        const QByteArray way(how);
        if (way == "drag") {
            // The points are in the sheet's own coordinates: from y 10 near its top edge down to
            // 300, a pull of 290 out of 440 pixels.
            QTest::mousePress(sheet, Qt::LeftButton, {}, QPoint(500, 10));
            QTest::mouseMove(sheet, QPoint(500, 150));
            QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(500, 300));
        } else if (way == "tap") {
            // Sent to the layer at y 100, which is above the sheet's top at 360 and so outside its
            // content.
            QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(500, 100));
        } else {
            QTest::keyClick(layer, Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return done; })) << how;
        EXPECT_FALSE(chat.panelOpen()) << how;
        // Objects released with deleteLater are destroyed now, so the next round does not start
        // with remains of this one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

namespace {

// Status checks of a notifier of the test's own, asking the devserver as alice.
class MeetingStatusCheckTest : public zelvora::test::MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        // The join environment is global. The whole struct is saved, and TearDown restores it
        // before the base fixture goes, because the new `api` function captures this fixture.
        saved = meetingJoinEnvironment();
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return *api; };
    }
    void TearDown() override {
        meetingJoinEnvironment() = saved;
        MeetingFixture::TearDown();
    }
    // Counts what the server received for this id, so the checks rest on real requests and not on
    // the notifier's own bookkeeping.
    qsizetype detailRequests(const QString& id) const {
        return requestsTo(QStringLiteral("/api/meeting/") + id).size();
    }

    MeetingJoinEnvironment saved;
    // GoogleTest builds a new fixture object for each test, so no earlier check times or ended ids
    // are carried in.
    MeetingStatusNotifier notifier;
};

TEST_F(MeetingStatusCheckTest, OneRequestPerMeetingInFiveWholeMinutesEvenWhenItFailed) {
    const QString running = createAsAlice("周会").value("id").toString();
    ASSERT_FALSE(running.isEmpty());
    constexpr qint64 kSecond = 1000;
    struct Step {
        qint64 atMs;  // since the first check
        bool sends;
    };
    // The request at 0 covers the checks at 0:10 and 4:59, and the one at 5:00 is sent. That one
    // starts a new span: 9:59 is 4:59 after it and stays silent, while 10:00 sends again. Counting
    // whole minutes, 4:59 is still 4.
    const Step steps[] = {{0, true},
                          {10 * kSecond, false},
                          {4 * 60 * kSecond + 59 * kSecond, false},
                          {5 * 60 * kSecond, true},
                          {9 * 60 * kSecond + 59 * kSecond, false},
                          {10 * 60 * kSecond, true}};
    // A meeting that runs, one the server does not know (404) and one whose
    // request is refused outright (500): each a failure but the first.
    for (const QString& id : {running, QStringLiteral("mt-none"), QStringLiteral("mt-refused")}) {
        // Read again for each id, since the round before left the clock ten minutes further on.
        const qint64 start = meetingClock.nowMs();
        qsizetype expected = 0;
        for (const Step& step : steps) {
            meetingClock.setNow(start + step.atMs);
            // The fault is armed for every step, also for those that should send nothing.
            // clearFaults() below removes one that was not used up, so it cannot linger.
            if (id == QLatin1String("mt-refused"))
                server->failNextRequests(1, 500, QStringLiteral("/appserver/api/meeting/") + id);
            await(notifier.checkMeetingStatus(id));
            if (step.sends) ++expected;
            EXPECT_EQ(detailRequests(id), expected) << id.toStdString() << " at " << step.atMs;
            server->clearFaults();
        }
        // A 404 or a 500 says nothing about the meeting, so it must not be marked as ended.
        EXPECT_FALSE(notifier.isEnded(id)) << id.toStdString();
        // Freshness belongs to the exact id; a longer id that begins with it has not been checked.
        EXPECT_FALSE(notifier.statusCheckFresh(id + QStringLiteral("-other")));
    }
}

TEST_F(MeetingStatusCheckTest, OnlyAStatusOtherThanTheNumberZeroEndsAMeeting) {
    QSignalSpy ended(&notifier, &MeetingStatusNotifier::meetingEnded);
    struct Case {
        const char* body;
        bool ends;
    };
    // Zero keeps the meeting running whether written 0 or 0.0, and so does a missing status. The
    // string "0" and false are present but are not the number zero, so they end it. An
    // unsuccessful answer, a list as data, no data or invalid JSON change nothing.
    const Case cases[] = {
        {R"({"success":true,"data":{"status":0}})", false},
        {R"({"success":true,"data":{"status":0.0}})", false},
        {R"({"success":true,"data":{"title":"x"}})", false},
        {R"({"success":true,"data":{"status":2}})", true},
        {R"({"success":true,"data":{"status":1}})", true},
        {R"({"success":true,"data":{"status":"0"}})", true},
        {R"({"success":true,"data":{"status":false}})", true},
        {R"({"success":false,"data":{"status":2}})", false},
        {R"({"success":true,"data":[{"status":2}]})", false},
        {R"({"success":true})", false},
        {R"(not json)", false},
    };
    int n = 0;
    int ends = 0;
    for (const Case& c : cases) {
        // A new id per case, because a second check of the same id within five minutes would send
        // no request.
        const QString id = QStringLiteral("mt-case-%1").arg(++n);
        // Used with status 200 to script a body, not to make the request fail.
        server->failNextRequests(1, 200, QStringLiteral("/appserver/api/meeting/") + id,
                                 QByteArray(c.body));
        await(notifier.checkMeetingStatus(id));
        EXPECT_EQ(detailRequests(id), 1) << c.body;
        EXPECT_EQ(notifier.isEnded(id), c.ends) << c.body;
        if (c.ends) ++ends;
        // The count runs over all cases, so an unchanged total shows that a case sent no signal.
        // It is fatal because last() below needs an entry.
        ASSERT_EQ(ended.count(), ends) << c.body;
        if (c.ends) {
            EXPECT_EQ(ended.last().at(0).toString(), id);
        }
    }
    // The server's own answers: a running meeting stays, an ended one ends.
    const QString meeting = createAsAlice("例会").value("id").toString();
    await(notifier.checkMeetingStatus(meeting));
    EXPECT_FALSE(notifier.isEnded(meeting));
    // The temporary service lives until the end of the full expression, and so for as long as
    // await() runs.
    await(MeetingService(*api).endMeeting(meeting));
    // Moves the clock exactly to the end of the fresh span. Without it the second check would be
    // skipped and the ended meeting would go unnoticed.
    meetingClock.advance(qint64(MeetingStatusNotifier::kStatusCheckMinutes) * 60'000);
    await(notifier.checkMeetingStatus(meeting));
    EXPECT_TRUE(notifier.isEnded(meeting));
    EXPECT_EQ(detailRequests(meeting), 2);
}

}  // namespace
