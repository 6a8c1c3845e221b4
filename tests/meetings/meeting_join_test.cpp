// The meeting state and the join flows against the devserver: password
// prompts and retries, refusals, creating, the second-meeting guard, answers
// that cannot start a room, and the two password dialogs.
#include "meetings/meeting_join.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <deque>

#include "calls/call_service.h"
#include "meeting_fixture.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_password_dialogs.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Runs the meeting state, the join and create flows and the password dialogs, the flows against a
// local server with scripted answers in place of prompts. TestHome stands in for the home page: it
// supplies a widget, a code and a title, and records the busy changes and title questions the
// flows make. A test sets these fields, awaits a flow and then reads MeetingState, the toast on
// screen, the count of open requests and what the server recorded. The real password dialogs are
// tested on their own at the end, in a plain window without a server.
class TestHome : public MeetingHomeHost {
public:
    QWidget* hostWidget() override { return &widget; }
    QString codeFieldText() const override { return code; }
    void setJoining(bool joining) override { joiningChanges.append(joining); }
    QCoro::Task<std::optional<QString>> askTitle(int type) override {
        titleTypes.append(type);
        const std::optional<QString> answer = title;  // co_return moves from what it is given
        co_return answer;
    }
    QWidget widget;
    QString code;
    std::optional<QString> title;
    QList<bool> joiningChanges;
    QList<int> titleTypes;
};

// Replaces the shared join environment with bob's client and with prompts that answer from fields
// of the fixture, so no dialog has to be clicked.
class MeetingJoinTest : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        saved = meetingJoinEnvironment();
        MeetingJoinEnvironment& env = meetingJoinEnvironment();
        env.api = [this]() -> ApiClient& { return *bobApi; };
        env.myUserId = [this] { return bob; };
        // Notes whether the prompt was told of a wrong password, then hands out the next queued
        // one. An empty queue answers nullopt, which is a cancel, so a flow that keeps asking
        // still comes to an end.
        env.askPassword = [this](QWidget*, bool wrong) -> QCoro::Task<std::optional<QString>> {
            prompts.append(wrong);
            std::optional<QString> next;
            if (!passwords.empty()) {
                next = passwords.front();
                passwords.pop_front();
            }
            co_return next;
        };
        env.askNewPassword = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = newPassword;
            co_return answer;
        };
        opens = 0;
        // The sender is a singleton and the lambda has no context object to end the connection
        // with, so the handle is kept and TearDown disconnects it before this fixture goes.
        openConnection = QObject::connect(&MeetingFloating::instance(),
                                          &MeetingFloating::openRequested, [this] { ++opens; });
        home.widget.resize(600, 600);
        home.widget.show();
        MeetingState::instance().reset();
    }
    void TearDown() override {
        QObject::disconnect(openConnection);
        meetingJoinEnvironment() = saved;
        MeetingState::instance().reset();
        dismissToast();
        MeetingFixture::TearDown();
    }
    // Gives an empty string both when no toast is shown and when the current one is not a
    // ToastView.
    QString toastText() const {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    // Counts joins by id and by code together, and each password retry as a request of its own.
    int joinRequests() const {
        int n = 0;
        for (const RecordedRequest& r : meetingRequests())
            if (r.path.endsWith("/join") || r.path.endsWith("/join-by-code")) ++n;
        return n;
    }

    MeetingJoinEnvironment saved;
    TestHome home;
    QList<bool> prompts;
    std::deque<QString> passwords;
    // An empty string creates a meeting without a password, and nullopt cancels the creation.
    std::optional<QString> newPassword = QString();
    int opens = 0;
    QMetaObject::Connection openConnection;
};

TEST(MeetingStateTest, ActiveOnlyFromJoiningAndTheTickerCountsFromThere) {
    ManualClock clock(1'700'000'000'000, 50);
    // The clock is shared by the whole process and this one is a local, so the last line takes it
    // out again before it is destroyed.
    Clock::setCurrent(&clock);
    MeetingState state;
    QSignalSpy status(&state, &MeetingState::statusChanged);
    state.setActive();  // idle: nothing
    EXPECT_EQ(state.status(), MeetingStatus::idle);
    // A reset of an idle state must not open a way to active either.
    state.reset();
    state.setActive();
    EXPECT_EQ(state.status(), MeetingStatus::idle);
    EXPECT_FALSE(state.tickerRunning());

    state.enterMeeting(false, false, "123456", "m1", 5, 7001, "T", 0, "sig");
    EXPECT_EQ(state.status(), MeetingStatus::joining);
    state.setActive();
    EXPECT_TRUE(state.isActive());
    EXPECT_EQ(state.elapsedSeconds(), 0);  // the first second comes one tick later
    ASSERT_TRUE(waitUntil([&] { return state.elapsedSeconds() >= 2; }, 10'000));
    // Another meeting replaces the first without touching the count.
    const int elapsed = state.elapsedSeconds();
    // The state itself does not clear the count when a meeting replaces another. A flow that
    // should start again at zero has to leave the first meeting before it enters the next.
    state.enterMeeting(true, true, "654321", "m2", 6, 7001, "U", 1, "sig2");
    EXPECT_EQ(state.status(), MeetingStatus::joining);
    EXPECT_EQ(state.currentMeeting()->id, QStringLiteral("m2"));
    // At least, not equal, because a tick may fall between the two readings.
    EXPECT_GE(state.elapsedSeconds(), elapsed);
    state.setMinimized(true);
    EXPECT_TRUE(state.minimized());
    state.reset();
    EXPECT_EQ(state.elapsedSeconds(), 0);
    EXPECT_FALSE(state.minimized());
    EXPECT_FALSE(state.currentMeeting().has_value());
    EXPECT_FALSE(state.tickerRunning());
    // Gives a ticker that was not really stopped time to raise the count.
    pump(200);
    EXPECT_EQ(state.elapsedSeconds(), 0);
    state.setMinimized(true);  // not running: stays false
    EXPECT_FALSE(state.minimized());
    EXPECT_EQ(MeetingState::statusText(MeetingStatus::joining),
              QStringLiteral("MeetingStatus.joining"));
    Clock::setCurrent(nullptr);
}

TEST_F(MeetingJoinTest, WrongPasswordsBringThePromptBackUntilCancelled) {
    const QJsonObject data = createAsAlice("密码会", 0, "8080");
    // The spaces around the code must be trimmed, or the server would not find the meeting.
    home.code = QStringLiteral("  ") + data.value("meetingCode").toString() + QStringLiteral(" ");
    passwords = {"1", "2"};  // two wrong answers, then cancel
    await(joinFromCodeField(&home));
    // The first join goes out without a password, so the first prompt reports no mistake. The
    // answers "1" and "2" are then refused and bring it back with the wrong flag set.
    EXPECT_EQ(prompts, (QList<bool>{false, true, true}));
    // One join without a password, one with "1" and one with "2". The cancel sends nothing.
    EXPECT_EQ(joinRequests(), 3);
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
    EXPECT_TRUE(toastText().isEmpty()) << qPrintable(toastText());
    // The home is busy during each request and free again while the prompt is open, which makes
    // three pairs for three requests.
    EXPECT_EQ(home.joiningChanges, (QList<bool>{true, false, true, false, true, false}));

    // The right one enters the meeting and shows it.
    prompts.clear();
    passwords = {"8080"};
    await(joinFromCodeField(&home));
    // A new flow starts with a clean prompt and does not carry over the mistakes of the last one.
    EXPECT_EQ(prompts, (QList<bool>{false}));
    ASSERT_EQ(MeetingState::instance().status(), MeetingStatus::joining);
    const MeetingInfo info = *MeetingState::instance().currentMeeting();
    EXPECT_EQ(info.id, data.value("meetingId").toString());
    EXPECT_FALSE(info.isCreator);
    EXPECT_FALSE(info.userSig.isEmpty());
    // The cancelled flow asked for no meeting view, so this one open belongs to the successful
    // join.
    EXPECT_EQ(opens, 1);
}

TEST_F(MeetingJoinTest, RefusalsToastTheirMessageAndBlanksSendNothing) {
    struct Case {
        const char* what;
        QByteArray body;  // scripted answer of the join, 200
        QString toast;
        int prompts;
    };
    // Code 32001, here as a number, brings up the password prompt in place of a toast. The empty
    // queue cancels it, so no toast follows. Other refusals show the server's message, or a fixed
    // text when there is none.
    const QList<Case> cases{
        {"numeric 32001", R"({"success":false,"code":32001,"message":"x"})", {}, 1},
        {"other code", R"({"success":false,"code":"40000","message":"会议不存在"})",
         QStringLiteral("会议不存在"), 0},
        {"no message", R"({"success":false})", QStringLiteral("加入失败"), 0},
    };
    for (const Case& c : cases) {
        prompts.clear();
        dismissToast();
        server->failNextRequests(1, 200, "/appserver/api/meeting/m-x/join", c.body);
        await(joinFromHistory(&home.widget, QJsonObject{{"id", "m-x"}}));
        EXPECT_EQ(prompts.size(), c.prompts) << c.what;
        EXPECT_EQ(toastText(), c.toast) << c.what;
    }
    // Nothing from here to the end of the test may reach the server.
    const int before = int(meetingRequests().size());
    home.code = QStringLiteral("   ");
    await(joinFromCodeField(&home));
    EXPECT_EQ(toastText(), QStringLiteral("请输入会议码或房间号"));
    // An entry without an id cannot name a meeting, so the flow stops before its request.
    await(joinFromHistory(&home.widget, QJsonObject{}));
    // Create: an empty title, a cancelled title, a cancelled password.
    home.title = QString();
    await(createFromHome(&home, 0));
    home.title.reset();
    await(createFromHome(&home, 1));
    home.title = QStringLiteral("新会");
    newPassword.reset();
    await(createFromHome(&home, 0));
    // The title was asked for three times, with the type passed through unchanged. The last round
    // got past the title and stopped at the cancelled password.
    EXPECT_EQ(home.titleTypes, (QList<int>{0, 1, 0}));
    EXPECT_EQ(meetingRequests().size(), before);
}

TEST_F(MeetingJoinTest, CreateEntersAsCreatorAndRefusalsSayCreateFailed) {
    home.title = QStringLiteral("直播间");
    newPassword = QString();
    meetingJoinEnvironment().api = [this]() -> ApiClient& { return *api; };
    // An empty user id shows that the creator flag checked below comes from creating the meeting
    // and not from comparing ids.
    meetingJoinEnvironment().myUserId = [] { return QString(); };  // never read for create
    await(createFromHome(&home, 1));
    ASSERT_EQ(MeetingState::instance().status(), MeetingStatus::joining);
    EXPECT_TRUE(MeetingState::instance().currentMeeting()->isCreator);
    EXPECT_EQ(MeetingState::instance().currentMeeting()->type, 1);
    const QList<RecordedRequest> creates = requestsTo("/api/meeting/create");
    ASSERT_EQ(creates.size(), 1);
    QStringList keys = bodyOf(creates[0]).keys();
    keys.sort();
    // An empty password is left out of the body, not sent as an empty string.
    EXPECT_EQ(keys, (QStringList{"title", "type"}));

    // Without the reset the state would still hold the first meeting, and the idle check after the
    // refusal could not pass.
    MeetingState::instance().reset();
    server->failNextRequests(1, 200, "/appserver/api/meeting/create", R"({"success":false})");
    await(createFromHome(&home, 0));
    EXPECT_EQ(home.titleTypes, (QList<int>{1, 0}));
    EXPECT_EQ(requestsTo("/api/meeting/create").size(), 2);
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
    EXPECT_EQ(toastText(), QStringLiteral("创建失败"));
    // This list records the prompt for joining, which creating a meeting does not use.
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(MeetingJoinTest, ASecondMeetingLeavesTheFirstAndTheSameOneIsOnlyShown) {
    const QString first = createAsAlice("第一个").value("meetingId").toString();
    const QString second = createAsAlice("第二个").value("meetingId").toString();
    await(joinFromHistory(&home.widget, QJsonObject{{"id", first}}));
    ASSERT_EQ(MeetingState::instance().currentMeeting()->id, first);
    // No room engine runs in this test, so the step from joining to active is made by hand.
    MeetingState::instance().setActive();
    EXPECT_EQ(opens, 1);

    // The same meeting: shown again, no request, still counting.
    const int joins = joinRequests();
    // The id is compared with the current meeting before a request goes out. A second join here
    // would throw the running meeting back to joining.
    await(joinFromHistory(&home.widget, QJsonObject{{"id", first}}));
    EXPECT_EQ(joinRequests(), joins);
    EXPECT_EQ(opens, 2);
    EXPECT_TRUE(MeetingState::instance().isActive());

    // Another one: joined first, and only then is the first left on the
    // server; the count starts again.
    await(joinFromCard(&home.widget, QJsonObject{{"meetingId", second}}));
    // The leave can reach the server after the flow has returned, so it is waited for.
    ASSERT_TRUE(waitUntil([&] {
        return requestsTo("/api/meeting/" + first + "/leave").size() == 1;
    })) << "the first meeting was never left";
    // Keeps the last path segment of the two requests of interest, in the order the server saw
    // them. Leaving first would lose both meetings if the second join were refused.
    QStringList order;
    for (const RecordedRequest& r : meetingRequests())
        if (r.path.endsWith(second + "/join") || r.path.endsWith(first + "/leave"))
            order << r.path.section('/', -1);
    EXPECT_EQ(order, (QStringList{"join", "leave"}));
    EXPECT_EQ(MeetingState::instance().currentMeeting()->id, second);
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::joining);
    EXPECT_EQ(MeetingState::instance().elapsedSeconds(), 0);
    // Asks the server as alice, which shows that bob is really gone from the first meeting and not
    // just from the local state.
    const QJsonArray inFirst =
        await(MeetingService(*api).getParticipants(first)).value("data").toArray();
    EXPECT_EQ(inFirst.size(), 1);  // alice alone
}

// A second join that does not succeed leaves the user in the meeting he is in.
TEST_F(MeetingJoinTest, ASecondJoinThatFailsKeepsTheFirstMeeting) {
    const QString first = createAsAlice("第一个").value("meetingId").toString();
    const QJsonObject guarded = createAsAlice("有密码", 0, "8080");
    const QString locked = createAsAlice("锁定的").value("meetingId").toString();
    // A locked meeting is refused by the server itself, so this case needs no scripted answer.
    ASSERT_TRUE(await(MeetingService(*api).lockMeeting(locked)).value("success").toBool());
    await(joinFromHistory(&home.widget, QJsonObject{{"id", first}}));
    ASSERT_EQ(MeetingState::instance().currentMeeting()->id, first);
    MeetingState::instance().setActive();
    struct Case {
        const char* name;
        std::function<void()> join;
    };
    // Each round tries to get from the running meeting into another one and fails at a different
    // point: unknown id, unknown code, locked, cancelled prompt, refused creation.
    const QList<Case> cases{
        {"a history row of no meeting",
         [&] {
             await(joinFromHistory(&home.widget, QJsonObject{{"id", "mt-none"}}));
         }},
        {"a wrong code",
         [&] {
             home.code = QStringLiteral("000000");
             await(joinFromCodeField(&home));
         }},
        {"a locked meeting's card",
         [&] {
             await(joinFromCard(&home.widget, QJsonObject{{"meetingId", locked}}));
         }},
        {"a cancelled password prompt",
         [&] {
             // With the queue empty the prompt answers nullopt, so the flow ends after its first
             // refusal.
             passwords.clear();
             home.code = guarded.value("meetingCode").toString();
             await(joinFromCodeField(&home));
         }},
        {"a failed create",
         [&] {
             home.title = QStringLiteral("新的");
             server->failNextRequests(1, 200, "/appserver/api/meeting/create",
                                      R"({"success":false,"message":"创建不了"})");
             await(createFromHome(&home, 0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dismissToast();
        c.join();
        ASSERT_TRUE(MeetingState::instance().currentMeeting().has_value());
        EXPECT_EQ(MeetingState::instance().currentMeeting()->id, first);
        // Still active, not joining: the failed attempt must not have entered the state at all.
        EXPECT_TRUE(MeetingState::instance().isActive());
    }
    // Over all five rounds just the guarded meeting asked for a password, and once.
    EXPECT_EQ(prompts, (QList<bool>{false}));
    // A leave sent in the background would show up within this time.
    pump(200);
    EXPECT_TRUE(requestsTo("/api/meeting/" + first + "/leave").isEmpty());
}

// A call holds the room engine: no meeting is joined or created meanwhile.
TEST_F(MeetingJoinTest, NoMeetingWhileACallRuns) {
    const QJsonObject meeting = createAsAlice("通话中");
    const QString id = meeting.value("meetingId").toString();
    CallService phone;
    // The call has no real signalling to talk to, so its outgoing messages are dropped.
    phone.setSignalling([](const QJsonObject&) {});
    phone.setUserId(bob);
    // Lets the join flows ask this local call service whether a call holds the room.
    meetingJoinEnvironment().callRunning = [&phone] { return callHoldsRoom(phone); };
    // A call that merely rings is enough: it need not be answered to block a meeting.
    phone.onCallEvent(QJsonObject{{"type", "incoming_call"},
                                  {"data", QJsonObject{{"roomId", 42},
                                                       {"callType", 0},
                                                       {"callerId", carol},
                                                       {"callerName", "卡罗尔"},
                                                       {"userSig", "sig"},
                                                       {"sdkAppId", 7001}}}});
    ASSERT_TRUE(waitUntil([&] { return phone.state() == calls::CallState::incoming; }))
        << "the call never rang";
    home.code = meeting.value("meetingCode").toString();
    home.title = QStringLiteral("新的");
    const int before = int(meetingRequests().size());
    // The four ways into a meeting. Each has to check for a call itself, before its first request.
    const QList<std::function<void()>> joins{
        [&] {
            await(joinFromCard(&home.widget, QJsonObject{{"meetingId", id}}));
        },
        [&] {
            await(joinFromHistory(&home.widget, QJsonObject{{"id", id}}));
        },
        [&] { await(joinFromCodeField(&home)); },
        [&] { await(createFromHome(&home, 0)); },
    };
    for (int i = 0; i < joins.size(); ++i) {
        SCOPED_TRACE(i);
        dismissToast();
        joins[i]();
        EXPECT_EQ(toastText(), QStringLiteral("通话进行中，无法加入会议"));
        EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
    }
    // The guard stands in front of the network, so the refused attempts leave no trace on the
    // server.
    EXPECT_EQ(meetingRequests().size(), before);
    EXPECT_EQ(opens, 0);
    // Once the call is over the same join goes through.
    phone.rejectIncoming();
    ASSERT_EQ(phone.state(), calls::CallState::idle);
    await(joinFromHistory(&home.widget, QJsonObject{{"id", id}}));
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::joining);
}

TEST_F(MeetingJoinTest, AnAnswerThatCannotStartARoomSaysSoAndLeaves) {
    // The server reports success each time, but one value the room needs is missing. The flow has
    // to check them before it enters the state.
    for (const char* missing : {"userSig", "roomId", "sdkAppId"}) {
        QJsonObject data{{"meetingId", "m-odd"},
                         {"roomId", 5},
                         {"sdkAppId", 7001},
                         {"userSig", "s"},
                         {"creatorId", "x"}};
        data.remove(QLatin1String(missing));
        server->failNextRequests(
            1, 200, "/appserver/api/meeting/m-odd/join",
            QJsonDocument(QJsonObject{{"success", true}, {"data", data}}).toJson());
        dismissToast();
        await(joinFromHistory(&home.widget, QJsonObject{{"id", "m-odd"}}));
        EXPECT_EQ(toastText(), QStringLiteral("加入失败")) << missing;
        EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle) << missing;
    }
    // The server already counts bob as a participant after a successful answer, so each of the
    // three rounds must send a leave to undo that.
    EXPECT_TRUE(waitUntil([&] { return requestsTo("/api/meeting/m-odd/leave").size() == 3; }));
    EXPECT_EQ(opens, 0);
}

TEST_F(MeetingJoinTest, AViewGoneWhileWaitingEndsTheFlowQuietly) {
    const QString id = createAsAlice("走开").value("meetingId").toString();
    auto* card = new QWidget;
    // The coroutine runs up to its first wait right here, so the card is deleted while the answer
    // is still due.
    auto flow = joinFromCard(card, QJsonObject{{"meetingId", id}});
    delete card;
    // The task can be moved but not copied, so it is handed over to await.
    await(std::move(flow));
    // The flow has to notice that its widget is gone when it resumes. Entering the meeting then
    // would start one with no view to show it from.
    EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
    EXPECT_EQ(opens, 0);
    // A card shown as ended says so and sends nothing.
    const int before = int(meetingRequests().size());
    // The last argument marks the card as ended, and that is checked before the id is used,
    // although the meeting still runs on the server.
    await(joinFromCard(&home.widget, QJsonObject{{"meetingId", id}}, true));
    EXPECT_EQ(toastText(), QStringLiteral("会议已结束"));
    EXPECT_EQ(meetingRequests().size(), before);
}

// --- the dialogs ---------------------------------------------------------------------------

// Text as an input method commits it (any characters, as a user's typing).
void typeInto(QLineEdit* field, const QString& text) {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(field, &commit);
}

// Needs no server or user, since the dialogs just check text and return it. The active window is
// there for the focus checks.
class MeetingPasswordDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    // Waits for a layer and returns its content as the wanted card, or null when nothing opened or
    // another kind of card is on top. Callers assert on the pointer.
    template <typename Card>
    Card* openCard() {
        EXPECT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 5000));
        return ui::ModalLayer::top() ? qobject_cast<Card*>(ui::ModalLayer::top()->content())
                                     : nullptr;
    }
    QWidget window;
};

TEST_F(MeetingPasswordDialogTest, SetPasswordChecksItsFieldOnlyWhileSwitchedOn) {
    struct Case {
        bool on;
        QString typed;
        QString error;                  // "" : closes
        std::optional<QString> result;  // when it closes
    };
    // With the switch off the text is ignored, and the result is an empty string, not a cancel.
    // Three spaces count as blank, not as too short. The full-width digits are digits to Unicode
    // but must be refused, as ASCII digits alone pass. 4 and 8 digits are the shortest and longest
    // accepted.
    const QList<Case> cases{
        {false, "12", {}, QString()},
        {true, "123", "密码至少4位", {}},
        {true, "abcd", "密码只能是数字", {}},
        {true, "   ", "请输入密码", {}},
        {true, QString::fromUtf8("１２３４"), "密码只能是数字", {}},
        {true, "1234", {}, QStringLiteral("1234")},
        {true, "12345678", {}, QStringLiteral("12345678")},
    };
    for (const Case& c : cases) {
        // The outer optional tells whether the dialog has closed, the inner one whether it was
        // confirmed: nullopt inside means cancelled.
        std::optional<std::optional<QString>> result;
        // The coroutine reads its captures through this lambda object, so the lambda is named and
        // kept in scope until the dialog has closed.
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await SetMeetingPasswordDialog::open(&window);
        };
        run();
        auto* card = openCard<SetMeetingPasswordDialog>();
        ASSERT_NE(card, nullptr);
        // The field keeps its text while the switch is off.
        card->passwordSwitch()->setChecked(true);
        EXPECT_TRUE(card->field()->hasFocus());
        typeInto(card->field(), c.typed);
        card->passwordSwitch()->setChecked(c.on);
        card->confirmButton()->click();
        // A dialog that closed by mistake gets the time to deliver its result before it is
        // checked.
        pump(20);
        if (!c.error.isEmpty()) {
            EXPECT_FALSE(result.has_value()) << qPrintable(c.typed);
            EXPECT_EQ(card->errorLabel()->text(), c.error);
            EXPECT_TRUE(card->errorLabel()->isVisible());
            // Off and on: the error goes, the text stays.
            card->passwordSwitch()->setChecked(false);
            card->passwordSwitch()->setChecked(true);
            EXPECT_FALSE(card->errorLabel()->isVisible());
            // The field holds at most 8 characters. The refused inputs have 3 or 4, so they must
            // still be there in full.
            EXPECT_EQ(card->field()->text(), c.typed.left(8));
            card->cancelButton()->click();
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 5000));
            // Closed by the cancel button: the outer value is set and the inner one is empty.
            EXPECT_FALSE(result->has_value());
        } else {
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 5000)) << qPrintable(c.typed);
            EXPECT_EQ(*result, c.result);
        }
    }
}

TEST_F(MeetingPasswordDialogTest, JoinPasswordShowsTheWrongPasswordLineUntilTyping) {
    std::optional<std::optional<QString>> result;
    auto run = [&]() -> QCoro::Task<void> {
        // Opened as after a refused password, so the error line is there from the start.
        result = co_await MeetingPasswordDialog::open(&window, true);
    };
    run();
    auto* card = openCard<MeetingPasswordDialog>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->titleLabel()->text(), QStringLiteral("输入会议密码"));
    EXPECT_EQ(card->errorLabel()->text(), QStringLiteral("密码错误，请重新输入"));
    EXPECT_EQ(card->field()->maxLength(), 8);
    EXPECT_EQ(card->field()->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(card->field()->hasFocus());
    // One key press is enough to hide the error, whatever the text then is.
    QTest::keyClick(card->field(), Qt::Key_A);
    EXPECT_FALSE(card->errorLabel()->isVisible());
    card->field()->clear();
    // Return on an empty field replaces the error and keeps the dialog open, just as an empty
    // confirmation should.
    QTest::keyClick(card->field(), Qt::Key_Return);
    EXPECT_EQ(card->errorLabel()->text(), QStringLiteral("请输入会议密码"));
    EXPECT_FALSE(result.has_value());
    // A tap outside does not close it.
    QTest::mouseClick(ui::ModalLayer::top(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_FALSE(result.has_value());
    QTest::keyClicks(card->field(), " ab12 ");
    QTest::keyClick(card->field(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 5000));
    // The spaces are trimmed. Letters pass here, unlike when a password is set, as this dialog
    // leaves the judgement to the server.
    EXPECT_EQ(*result, std::optional<QString>(QStringLiteral("ab12")));
}

}  // namespace
}  // namespace zelvora::test
