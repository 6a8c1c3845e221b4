// The meeting lock over the real devserver: the controller's answers and its
// one-request-at-a-time rule, and the host's chip in a real meeting page
// (confirmations, spinner, toasts, screen-reader name and state), a lock that
// survives minimising, and a newcomer turned away while the meeting is locked.
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "meeting_fixture.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_lock_chip.h"
#include "meetings/meeting_lock_controller.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "support/fake_rtc_engine.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Base for both groups of tests: a meeting alice has created, and dave, a further user with his
// own client who has not joined. Tests act through a controller or a page and then ask the server
// separately, so a lock that changed only on the client would show up as a mismatch.
class MeetingLockTest : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        dave = server->addUser("dave", "secret-pass", QStringLiteral("戴夫"));
        daveApi = std::make_unique<ApiClient>(server->baseUrl());
        daveApi->setToken(server->issueToken(dave, "dev-d"));
        meetingId = createAsAlice(QStringLiteral("评审会")).value("meetingId").toString();
        ASSERT_FALSE(meetingId.isEmpty());
    }
    void TearDown() override {
        daveApi.reset();
        MeetingFixture::TearDown();
    }
    // The full path as the server's faults and delays take it: for a meeting "m1",
    // lockPath("unlock") gives "/appserver/api/meeting/m1/unlock". The requestsTo() calls below
    // spell their path without "/appserver".
    QString lockPath(const char* action = "lock") const {
        return QStringLiteral("/appserver/api/meeting/") + meetingId + QLatin1Char('/') +
               QLatin1String(action);
    }
    // Asks as alice, whoever made the request under test. A reply without data.isLocked reads as
    // false.
    bool serverSaysLocked() {
        return await(MeetingService(*api).getMeetingDetail(meetingId))
            .value("data")
            .toObject()
            .value("isLocked")
            .toBool();
    }
    // This is a real join: if the meeting is open, dave is in it afterwards. A reply without a
    // message gives an empty string.
    QString daveJoinMessage() {
        return await(MeetingService(*daveApi).joinMeeting(meetingId)).value("message").toString();
    }

    QString dave;
    std::unique_ptr<ApiClient> daveApi;
    QString meetingId;
};

// Each case puts the server and a new controller into the state opposite to the one requested,
// makes one request, and then checks the answer, the controller and the server. A refused request
// must leave both sides as they were: "an unlock refused" starts locked and ends locked.
TEST_F(MeetingLockTest, TheControllerAnswersNothingOnSuccessElseWhatToShow) {
    struct Case {
        const char* name;
        bool asHost;
        bool lock;
        // Left empty where the server is to answer by itself; the loop tests for that before
        // calling it.
        std::function<void()> fault;
        std::optional<QString> answer;  // nullopt: success
        bool lockedAfter;
    };
    // The refusals are sent with status 200, so only "success" in the body tells them from a lock
    // that worked.
    const QByteArray refusedBare = R"({"success":false})";
    const QByteArray refusedSaying = R"({"success":false,"message":"会议室维护中"})";
    const QList<Case> cases{
        {"a lock", true, true, {}, std::nullopt, true},
        {"a lock refused without a message", true, true,
         [&] { server->failNextRequests(1, 200, lockPath(), refusedBare); },
         QStringLiteral("锁定会议失败"), false},
        {"a lock refused with a message", true, true,
         [&] { server->failNextRequests(1, 200, lockPath(), refusedSaying); },
         QStringLiteral("会议室维护中"), false},
        {"a lock by somebody else than the host",
         false,
         true,
         {},
         QStringLiteral("只有会议创建者可以这样做"),
         false},
        {"an unlock", true, false, {}, std::nullopt, false},
        {"an unlock refused without a message", true, false,
         [&] { server->failNextRequests(1, 200, lockPath("unlock"), refusedBare); },
         QStringLiteral("解锁会议失败"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server's lock as the case needs it before.
        const bool before = !c.lock;
        // Set by alice even in the case where bob acts, since a request by anyone but the host is
        // refused.
        await(before ? MeetingService(*api).lockMeeting(meetingId)
                     : MeetingService(*api).unlockMeeting(meetingId));
        ApiClient& client = c.asHost ? *api : *bobApi;
        // A new controller for each case, so neither the lock state nor the busy flag carries over
        // from the case before.
        MeetingLockController controller([&client]() -> ApiClient& { return client; });
        // Starts the controller level with the server, so that isLocked() after a refusal shows
        // whether the earlier state was kept.
        controller.setLocked(before);
        if (c.fault) c.fault();
        const std::optional<QString> answer =
            await(c.lock ? controller.lock(meetingId) : controller.unlock(meetingId));
        // Clears a fault the request did not use up, which could otherwise hit a later case.
        server->clearFaults();
        if (c.answer) {
            ASSERT_TRUE(answer);
            // Only the beginning has to match, so the answer may carry more text after it.
            EXPECT_TRUE(answer->startsWith(*c.answer)) << answer->toStdString();
        } else {
            // The streamed part is evaluated only when the expectation fails, so an empty answer
            // is not dereferenced on success.
            EXPECT_FALSE(answer) << answer->toStdString();
        }
        EXPECT_EQ(controller.isLocked(), c.lockedAfter);
        EXPECT_EQ(serverSaysLocked(), c.lockedAfter);
        // Holds for refusals too: a flag left set would block the next request.
        EXPECT_FALSE(controller.busy());
    }
}

TEST_F(MeetingLockTest, ASecondRequestWhileOneRunsIsRefusedWithoutARequest) {
    MeetingLockController controller([this]() -> ApiClient& { return *api; });
    // Holds the first lock open long enough for the second toggle to arrive while it runs.
    server->setRequestDelay(300, lockPath());
    // Not awaited yet, but already under way: busy() is true on the next line, before the event
    // loop has turned.
    auto first = controller.toggleLock(meetingId);
    EXPECT_TRUE(controller.busy());
    const std::optional<QString> second = await(controller.toggleLock(meetingId));
    EXPECT_EQ(second, QStringLiteral("操作进行中"));
    EXPECT_EQ(await(std::move(first)), std::nullopt);
    EXPECT_FALSE(controller.busy());
    EXPECT_TRUE(controller.isLocked());
    // One lock and no unlock: the second toggle was neither sent as a repeat nor taken as the
    // opposite request.
    EXPECT_EQ(requestsTo("/api/meeting/" + meetingId + "/lock").size(), 1);
    EXPECT_TRUE(requestsTo("/api/meeting/" + meetingId + "/unlock").isEmpty());
}

// --- the chip in the host's page ---------------------------------------------------------

void pressLockKey(QWidget* w, int key) {
    // Both halves are needed, as a Qt button clicks on the release of Space. sendEvent delivers
    // straight to the widget before returning, whichever widget has the focus.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Adds a real page over a fake RTC engine. The session, the meeting state, the room and the join
// environment are shared by the whole process, so what SetUp changes there TearDown has to put
// back, or the next test would start inside this one's meeting.
class MeetingLockChipTest : public MeetingLockTest {
protected:
    void SetUp() override {
        MeetingLockTest::SetUp();
        if (HasFatalFailure()) return;
        rtc::RtcEngine::setSharedForTesting(&engine);
        // Copied before useAccount() writes to the shared environment; TearDown restores this
        // copy.
        saved = meetingJoinEnvironment();
        useAccount(*api, alice);
        window.resize(900, 700);
        window.show();
        // QApplication::focusWidget() reports a widget only in the active window, and the dialog
        // tests compare it with the cancel button.
        QApplication::setActiveWindow(&window);
        MeetingSession::instance().setToastContext([this] { return &window; });
        // The page is only hidden, so a test can still look up its chip after the session has
        // asked to close. The lambda has no context object, so the connection has to be cut by its
        // handle in TearDown.
        closing =
            QObject::connect(&MeetingSession::instance(), &MeetingSession::closeRequested, [this] {
                if (page) page->hide();
            });
    }
    void TearDown() override {
        QObject::disconnect(closing);
        page.reset();
        // The leave and the room exit run while the test's account and fake engine are still
        // installed; both are replaced only afterwards.
        await(MeetingSession::instance().leaveSequence());
        MeetingTRTC::instance().exitRoom();
        MeetingState::instance().reset();
        meetingJoinEnvironment() = saved;
        // The engine is a member of this fixture, so the shared pointer must not outlive it.
        rtc::RtcEngine::setSharedForTesting(nullptr);
        server->setRequestDelay(0);
        // The current toast is global: one left over would be read by the next test's toastText().
        dismissToast();
        MeetingLockTest::TearDown();
    }
    // The client is captured by reference and has to live until the environment is restored.
    // TearDown does that before the base class lets daveApi go.
    void useAccount(ApiClient& client, const QString& userId) {
        meetingJoinEnvironment().api = [&client]() -> ApiClient& { return client; };
        meetingJoinEnvironment().myUserId = [userId] { return userId; };
    }
    // Joins through the history entry and shows the page, which enters the room.
    void enter() {
        await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
        // Joining alone stops at this status; it is the shown page that takes the meeting on to
        // active.
        ASSERT_EQ(MeetingState::instance().status(), MeetingStatus::joining);
        showPage();
        ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
            << "the room was never entered";
    }
    void showPage() {
        // The new page is built before the assignment destroys an old one, so a test that wants
        // the first page gone beforehand resets it itself.
        page = std::make_unique<MeetingPage>(&window);
        page->resize(900, 700);
        page->show();
    }
    // Looked up afresh on each call, because a test may replace the page. Null means no page or a
    // page without the chip.
    MeetingLockChip* chip() const {
        return page ? page->findChild<MeetingLockChip*>("MeetingLockChip") : nullptr;
    }
    static QAccessibleInterface* reader(QWidget* w) {
        return QAccessible::queryAccessibleInterface(w);
    }
    static ui::AlertDialog* alert() {
        ui::ModalLayer* top = ui::ModalLayer::top();
        return top ? qobject_cast<ui::AlertDialog*>(top->content()) : nullptr;
    }
    QString toastText() const {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    // What the chip shows and says now.
    void expectChip(bool locked, const char* where) {
        SCOPED_TRACE(where);
        MeetingLockChip* c = chip();
        ASSERT_NE(c, nullptr);
        EXPECT_FALSE(c->showsSpinner());
        QAccessibleInterface* r = reader(c);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->role(), QAccessible::Button);
        EXPECT_EQ(r->text(QAccessible::Name),
                  locked ? QStringLiteral("解锁会议") : QStringLiteral("锁定会议"));
        EXPECT_TRUE(r->state().checkable);
        EXPECT_EQ(bool(r->state().checked), locked);
        EXPECT_FALSE(r->state().busy);
        EXPECT_EQ(c->accessibleDescription() == QStringLiteral("已锁定"), locked);
    }

    FakeRtcEngine engine;
    MeetingJoinEnvironment saved;
    QWidget window;
    // Declared after its parent window so that it is destroyed first; otherwise the window would
    // delete the page and this pointer would delete it again.
    std::unique_ptr<MeetingPage> page;
    QMetaObject::Connection closing;
};

TEST_F(MeetingLockChipTest, TheHostLocksAfterConfirmingAndANewcomerIsTurnedAway) {
    enter();
    expectChip(false, "unlocked at first");

    // A cancelled confirmation asks nothing; "取消" is where the keyboard starts.
    chip()->setFocus();
    pressLockKey(chip(), Qt::Key_Return);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->titleLabel()->text(), QStringLiteral("锁定会议"));
    EXPECT_EQ(alert()->messageLabel()->text(),
              QStringLiteral("锁定后，新参与者将无法加入会议。已在会议中的参与者不受影响。"));
    EXPECT_EQ(alert()->confirmButton()->text(), QStringLiteral("锁定"));
    EXPECT_EQ(QApplication::focusWidget(), alert()->cancelButton());
    pressLockKey(alert()->cancelButton(), Qt::Key_Space);
    // The dialog's closing takes turns of the event loop, so the chip is still confirming right
    // after the key.
    ASSERT_TRUE(waitUntil([&] { return !chip()->confirming(); }, 5000));
    EXPECT_EQ(ui::ModalLayer::top(), nullptr);
    EXPECT_TRUE(requestsTo("/api/meeting/" + meetingId + "/lock").isEmpty());
    expectChip(false, "after the cancel");

    // Confirmed: the spinner while the server takes its time, taps ignored.
    server->setRequestDelay(400, lockPath());
    chip()->click();
    ASSERT_NE(alert(), nullptr);
    // A guarded pointer, since the dialog may be closing or already deleted when it is compared
    // below. Either is fine; a different layer on top would mean the second click had opened
    // another confirmation.
    QPointer<ui::ModalLayer> confirmation = ui::ModalLayer::top();
    alert()->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return chip()->showsSpinner(); }, 5000));
    // Nothing is answered before the next turn of the loop: still busy here.
    EXPECT_TRUE(reader(chip())->state().busy);
    EXPECT_EQ(chip()->accessibleDescription(), QStringLiteral("操作进行中"));
    chip()->click();
    EXPECT_TRUE(ui::ModalLayer::top() == nullptr || ui::ModalLayer::top() == confirmation);
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("会议已锁定"); }))
        << toastText().toStdString();
    expectChip(true, "locked");
    EXPECT_TRUE(MeetingState::instance().currentMeeting()->isLocked);
    EXPECT_TRUE(serverSaysLocked());
    EXPECT_EQ(requestsTo("/api/meeting/" + meetingId + "/lock").size(), 1);

    // People in the room stay; a newcomer is turned away.
    EXPECT_EQ(daveJoinMessage(), QStringLiteral("会议已锁定，无法加入"));
    const QJsonObject bobJoin = await(MeetingService(*bobApi).joinMeeting(meetingId));
    EXPECT_EQ(bobJoin.value("message").toString(), QStringLiteral("会议已锁定，无法加入"));
}

TEST_F(MeetingLockChipTest, ALockSurvivesMinimisingAndTheUnlockLetsNewcomersIn) {
    enter();
    chip()->click();
    ASSERT_NE(alert(), nullptr);
    alert()->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("会议已锁定"); }));

    MeetingSession::instance().minimize();
    // Destroys the chip and its controls while the meeting goes on, so the lock the new page shows
    // must come from state kept outside the page.
    page.reset();
    showPage();  // the floating window's restore
    expectChip(true, "restored");

    dismissToast();
    chip()->click();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->titleLabel()->text(), QStringLiteral("解锁会议"));
    EXPECT_EQ(alert()->messageLabel()->text(), QStringLiteral("解锁后，新参与者可以加入会议。"));
    EXPECT_EQ(alert()->confirmButton()->text(), QStringLiteral("解锁"));
    EXPECT_EQ(QApplication::focusWidget(), alert()->cancelButton());
    alert()->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("会议已解锁"); }));
    expectChip(false, "unlocked");
    EXPECT_FALSE(MeetingState::instance().currentMeeting()->isLocked);
    EXPECT_TRUE(await(MeetingService(*daveApi).joinMeeting(meetingId)).value("success").toBool());
}

TEST_F(MeetingLockChipTest, ARefusalSaysSoAndLeavesTheChipAsItWas) {
    enter();
    server->failNextRequests(1, 200, lockPath(), R"({"success":false})");
    chip()->click();
    ASSERT_NE(alert(), nullptr);
    alert()->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return toastText() == QStringLiteral("锁定会议失败"); }))
        << toastText().toStdString();
    expectChip(false, "after the refusal");
    EXPECT_FALSE(MeetingState::instance().currentMeeting()->isLocked);
}

TEST_F(MeetingLockChipTest, AMeetingLockedBeforeTheHostJoinedShowsItsLockAtOnce) {
    // Locked by a direct request before any page exists, so the chip has to learn it from the
    // joined meeting and not from an action of its own.
    ASSERT_TRUE(await(MeetingService(*api).lockMeeting(meetingId)).value("success").toBool());
    enter();
    expectChip(true, "joined locked");
    auto* text = chip();
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->sizeHint().width(), text->sizeHint().height() * 2);  // room for "已锁定"
}

TEST_F(MeetingLockChipTest, LeavingWhileTheRequestRunsShowsNoToast) {
    enter();
    server->setRequestDelay(400, lockPath());
    chip()->click();
    ASSERT_NE(alert(), nullptr);
    alert()->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return chip()->showsSpinner(); }, 5000));
    await(MeetingSession::instance().hostLeave(false));
    // Both conditions matter: no open request is also true before the lock has reached the server,
    // and a non-zero status shows that it was answered.
    ASSERT_TRUE(waitUntil([&] {
        return server->openRequests(lockPath()) == 0 &&
               requestsTo("/api/meeting/" + meetingId + "/lock").value(0).status != 0;
    })) << "the lock was never answered";
    // Gives the client time to handle the late answer; without it the check below could pass
    // merely because a toast had not appeared yet.
    pump(100);
    EXPECT_NE(toastText(), QStringLiteral("会议已锁定"));
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);

    // The meeting stays locked on the server: dave, joining from the app, is told.
    page.reset();
    // The same process now acts as dave, through the same session and state, which the leave has
    // brought back to idle.
    useAccount(*daveApi, dave);
    await(joinFromHistory(&window, QJsonObject{{"id", meetingId}}));
    EXPECT_EQ(toastText(), QStringLiteral("会议已锁定，无法加入"));
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
}

TEST_F(MeetingLockChipTest, OnlyTheHostHasTheChip) {
    // Must come before enter(), which joins with whichever account is installed at that moment.
    useAccount(*bobApi, bob);
    enter();
    // enter() has put up a page, so null here means that the page has no chip.
    EXPECT_EQ(chip(), nullptr);
}

}  // namespace
}  // namespace zelvora::test
