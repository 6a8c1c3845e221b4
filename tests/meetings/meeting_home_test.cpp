// The meetings home page against the devserver and its small views.
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "meeting_fixture.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_home_page.h"
#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_trtc.h"
#include "platform/rtc/rtc_engine.h"
#include "support/fake_rtc_engine.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

// Exercises the meetings home page and its row widgets, from time formatting up to whole join,
// create and return flows against a local server. The small tests build a widget from literal data
// and read its accessors. The page tests point the shared join environment at bob's client, open a
// page, wait for its history to load and compare the rows with the requests the server recorded.
// The return tests add a fake room engine, so that a meeting can really be entered and left again,
// and count the history reloads this causes. The environment, the meeting state, the session and
// the engine pointer outlive a test, so TearDown puts them back before the members they refer to
// are gone.
TEST(MeetingHistoryTime, TodayYesterdayAndEarlierDates) {
    // The current time is passed in, so the result does not depend on the day the test runs. It
    // and the cases are local times, as the formatted text is.
    const QDateTime now(QDate(2026, 5, 20), QTime(10, 30));
    struct Case {
        QDateTime at;
        const char* text;
    };
    // Yesterday goes by the calendar, not by 24 hours: 23:59 on the 19th is just 10 h 31 min
    // before now and still gets the prefix. Earlier dates drop the year, even for 2025, and leave
    // month and day unpadded, while hours and minutes keep two digits.
    const QList<Case> cases{
        {QDateTime(QDate(2026, 5, 20), QTime(8, 5)), "08:05"},
        {QDateTime(QDate(2026, 5, 19), QTime(23, 59)), "昨天 23:59"},
        {QDateTime(QDate(2025, 3, 3), QTime(9, 7)), "3/3 09:07"},
        {QDateTime(QDate(2026, 4, 3), QTime(12, 0)), "4/3 12:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatHistoryTime(c.at.toMSecsSinceEpoch(), now), QString::fromUtf8(c.text));
    // Zero stands for no time and gives an empty string, not a date in 1970.
    EXPECT_EQ(formatHistoryTime(0, now), QString());
}

TEST(MeetingHistoryItemTest, TextsChipAndWhoCanBePressed) {
    struct Case {
        QJsonObject entry;
        QString title;
        QString subtitleStart;
        bool inProgress;
    };
    // The second entry lacks title, count and status. It must fall back to the untitled text, zero
    // people and ended, so a missing status must not be read as 0, which is the running state. The
    // third shows that markup in a title is kept as plain characters.
    const QList<Case> cases{
        {{{"title", "周会"}, {"creatorName", "爱丽丝"}, {"participantCount", 3}, {"status", 0}},
         "周会",
         "爱丽丝  3人参与  ",
         true},
        {{{"creatorName", "鲍勃"}}, "未命名会议", "鲍勃  0人参与  ", false},
        {{{"title", "<b>x</b>"}, {"status", 1}}, "<b>x</b>", "  0人参与  ", false},
    };
    for (const Case& c : cases) {
        MeetingHistoryItem row(c.entry);
        EXPECT_EQ(row.titleText(), c.title);
        EXPECT_EQ(row.subtitleText(), c.subtitleStart);  // createdAt 0: the spaces stay
        EXPECT_EQ(row.inProgress(), c.inProgress);
        // Qt gives a disabled widget no mouse input, so this flag is what keeps an ended row from
        // being pressed.
        EXPECT_EQ(row.isEnabled(), c.inProgress);
        EXPECT_EQ(row.chip()->text(),
                  c.inProgress ? QStringLiteral("进行中") : QStringLiteral("已结束"));
        if (c.inProgress) {
            EXPECT_EQ(row.chip()->color(), QColor(0x22, 0xC5, 0x5E));
        }
    }
}

// The flag inside the participant decides the creator tag. Of the two flags after it, the first
// chooses online or offline and the second whether the row offers removal at all.
TEST(MeetingParticipantRowTest, TagStatusAndRemovalOnlyWhenAllowed) {
    int removed = 0;
    MeetingParticipantRow creator({"u1", "爱丽丝", "", true}, true, false, [&] { ++removed; });
    EXPECT_TRUE(creator.showsPersonIcon());
    ASSERT_NE(creator.creatorTag(), nullptr);
    EXPECT_EQ(creator.creatorTag()->text(), QStringLiteral("创建者"));
    EXPECT_TRUE(creator.statusLabel()->text().endsWith(QStringLiteral("在线")));
    // Without permission there is no button, and the two hidden ways to remove, right click and
    // long press, must not reach the callback either.
    EXPECT_EQ(creator.removeButton(), nullptr);
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5),
                            creator.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&creator, &right);
    QTest::mousePress(&creator, Qt::LeftButton, {}, QPoint(5, 5));
    // The hold is taken through the current clock, so it lasts as long as the row's own timer
    // under that clock. The extra 200 ms let a wrongly armed timer fire before the count is
    // checked.
    pump(Clock::current().delayMs(MeetingParticipantRow::kLongPressMs) + 200);
    QTest::mouseRelease(&creator, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(removed, 0);

    MeetingParticipantRow other({"u2", "<i>鲍勃</i>", "http://127.0.0.1/a.png", false}, false, true,
                                [&] { ++removed; });
    // This participant has a picture address, while the creator's was empty and fell back to the
    // person icon.
    EXPECT_FALSE(other.showsPersonIcon());
    EXPECT_EQ(other.creatorTag(), nullptr);
    EXPECT_TRUE(other.statusLabel()->text().endsWith(QStringLiteral("离线")));
    // Plain text format keeps a name such as <i>鲍勃</i> from being rendered as markup.
    EXPECT_EQ(other.nameLabel()->textFormat(), Qt::PlainText);
    ASSERT_NE(other.removeButton(), nullptr);
    other.removeButton()->click();
    QContextMenuEvent right2(QContextMenuEvent::Mouse, QPoint(5, 5),
                             other.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&other, &right2);
    // One removal comes from the button and one from the right click. Both run the callback before
    // the call returns, so no waiting is needed.
    EXPECT_EQ(removed, 2);
}

TEST(MeetingParticipantRowTest, DrawsTheParticipantsPicture) {
    DevServer server;
    server.start(0);
    // One solid colour survives scaling and cropping, and PNG is lossless, so a single pixel can
    // be compared for exact equality.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(0xE5, 0x39, 0x35));
    // The buffer writes straight into this array, so the encoded bytes are there as soon as save
    // returns.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "PNG"));
    const QString url = server.putObject("avatars/bob.png", png, "image/png");

    MeetingParticipantRow row({"u2", "鲍勃", url, false}, true, false, {});
    row.resize(320, 56);
    row.show();
    // The row is 56 high and the picture 40 wide at its left edge, so its middle is at x 20, y 28.
    const QPoint centre(20, 28);
    // Each call renders the row afresh, so polling notices the picture once the asynchronous load
    // has arrived.
    const auto shown = [&] { return row.grab().toImage().pixelColor(centre); };
    ASSERT_TRUE(waitUntil([&] { return shown() == QColor(0xE5, 0x39, 0x35); }, 10000))
        << "the avatar square shows " << shown().name().toStdString();
    // The name keeps its gap from the picture.
    EXPECT_GE(row.nameLabel()->mapTo(&row, QPoint()).x(), 40 + 12);
}

// Gives each page test a visible window and makes the page act as bob, while alice's client stays
// free to prepare meetings on the server.
class MeetingHomePageTest : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        // The copy is taken before the first change, since TearDown can put back just what was
        // saved here.
        saved = meetingJoinEnvironment();
        // The functions capture this fixture and look up bobApi when called, so they must be out
        // of the shared environment before the fixture is destroyed.
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return *bobApi; };
        meetingJoinEnvironment().myUserId = [this] { return bob; };
        window.resize(1000, 700);
        window.show();
        // A field reports focus only inside the active window, and several tests check hasFocus.
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override {
        meetingJoinEnvironment() = saved;
        // The state is a singleton: a meeting left in it by one test would count as running in the
        // next.
        MeetingState::instance().reset();
        MeetingFixture::TearDown();
    }
    // Returns once the first history load is over, so a request count taken afterwards already
    // includes it. The window owns the page and deletes it with the fixture, unless the test
    // deletes it earlier.
    MeetingHomePage* openPage() {
        auto* page = new MeetingHomePage(&window);
        page->resize(window.size());
        page->show();
        EXPECT_TRUE(waitUntil([&] { return !page->loadingHistory(); }));
        return page;
    }
    MeetingJoinEnvironment saved;
    QWidget window;
};

TEST_F(MeetingHomePageTest, HistoryLoadsOnceAndAnEndedRowDoesNotJoin) {
    const QString running = createAsAlice("进行的").value("meetingId").toString();
    const QString ended = createAsAlice("结束的").value("meetingId").toString();
    MeetingService asBob(*bobApi);
    ASSERT_TRUE(await(asBob.joinMeeting(running)).value("success").toBool());
    ASSERT_TRUE(await(asBob.joinMeeting(ended)).value("success").toBool());
    // Bob leaves but the meeting goes on with alice in it, so his history must still show it as
    // running.
    await(asBob.leaveMeeting(running));
    await(MeetingService(*api).endMeeting(ended));

    MeetingHomePage* page = openPage();
    ASSERT_EQ(page->historyRows().size(), 2);
    // The meeting created and joined later comes first, so the ended one is at index 0.
    EXPECT_EQ(page->historyRows()[0]->titleText(), QStringLiteral("结束的"));
    EXPECT_FALSE(page->historyRows()[0]->inProgress());
    EXPECT_TRUE(page->historyRows()[1]->inProgress());
    // Opening the page costs exactly one history request.
    EXPECT_EQ(requestsTo("/api/meeting/history").size(), 1);
    const QAccessibleInterface* row = QAccessible::queryAccessibleInterface(page->historyRows()[1]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("进行的"));

    // Bob already joined this meeting above, so the click is judged against that count and not
    // against zero.
    const int joins = int(requestsTo("/api/meeting/" + ended + "/join").size());
    QTest::mouseClick(page->historyRows()[0], Qt::LeftButton);
    // Leaves time for a wrongly sent join to reach the server before the count is compared.
    pump(50);
    EXPECT_EQ(requestsTo("/api/meeting/" + ended + "/join").size(), joins);
    QTest::mouseClick(page->historyRows()[1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isRunning(); }));
    EXPECT_EQ(MeetingState::instance().currentMeeting()->id, running);
}

TEST_F(MeetingHomePageTest, EmptyOrFailedHistoryShowsThePlaceholder) {
    // Three answers without usable rows: no data at all, items that are no array, and a refusal.
    // Each comes with status 200, so the page has to judge by the body.
    for (const QByteArray& body :
         {QByteArray(R"({"success":true})"), QByteArray(R"({"success":true,"data":{"items":5}})"),
          QByteArray(R"({"success":false,"message":"x"})")}) {
        server->failNextRequests(1, 200, "/appserver/api/meeting/history", body);
        MeetingHomePage* page = openPage();
        ASSERT_NE(page->emptyLabel(), nullptr) << body.constData();
        EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("暂无历史会议"));
        EXPECT_TRUE(page->historyRows().isEmpty());
        // The window would otherwise keep this page beneath the one the next round opens.
        delete page;
    }
}

TEST_F(MeetingHomePageTest, JoinButtonBusyWhileWaitingAndJoinMeetingOnlyFocuses) {
    MeetingHomePage* page = openPage();
    // Counts requests of every kind, so that a click which should just move the focus is shown to
    // send nothing.
    const int before = int(server->requests().size());
    page->joinMeetingButton()->click();
    EXPECT_TRUE(page->codeField()->hasFocus());
    EXPECT_EQ(page->codeField()->maxLength(), 6);
    EXPECT_EQ(int(server->requests().size()), before);

    QTest::keyClicks(page->codeField(), "999999");
    // The stalled request is never answered, which holds the page in its busy state long enough to
    // look at it.
    server->stallNextRequests(1, "/appserver/api/meeting/join-by-code");
    page->joinButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page->joining(); }, 5000));
    EXPECT_FALSE(page->joinButton()->isEnabled());
    EXPECT_TRUE(page->joinButton()->text().isEmpty());
    delete page;  // the answer that never comes finds no page
    MeetingHomePage* second = openPage();
    server->failNextRequests(1, 200, "/appserver/api/meeting/join-by-code",
                             R"({"success":false,"message":"会议不存在"})");
    QTest::keyClicks(second->codeField(), "123456");
    // Counts by the end of the path, and includes the stalled request of the first page. That is
    // why the checks below compare with a starting value.
    const auto joinRequests = [&] {
        int n = 0;
        for (const RecordedRequest& r : server->requests())
            n += r.path.endsWith(QStringLiteral("/api/meeting/join-by-code"));
        return n;
    };
    const int joinsBefore = joinRequests();
    // Enter in the field joins as the button does.
    QTest::keyClick(second->codeField(), Qt::Key_Return);
    // The request must be seen first. The page is not joining before it starts either, so the next
    // wait alone could pass at once without a join.
    ASSERT_TRUE(waitUntil([&] { return joinRequests() == joinsBefore + 1; }))
        << "Enter in the code field sent no join";
    ASSERT_TRUE(waitUntil([&] { return !second->joining() && second->joinButton()->isEnabled(); }));
    // After a refusal the label, empty while busy, has to come back along with the enabled state.
    EXPECT_EQ(second->joinButton()->text(), QStringLiteral("加入"));
}

TEST_F(MeetingHomePageTest, TheCreateSheetAndTheTitleDialog) {
    MeetingHomePage* page = openPage();
    // The panel's parent is made wide so that the panel's own maximum width is what limits it.
    page->panel()->parentWidget()->resize(1000, 600);
    pump(20);
    EXPECT_LE(page->panel()->width(), MeetingHomePage::kPanelMaxWidth);
    page->createButton()->click();
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 5000));
    auto* sheet = qobject_cast<MeetingActionSheet*>(ui::ModalLayer::top()->content());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->actionButtons().size(), 2);
    EXPECT_EQ(sheet->actionButtons()[1]->text(), QStringLiteral("新建直播"));
    sheet->actionButtons()[1]->click();
    // The sheet may still be on top, or nothing at all, while one layer gives way to the next, so
    // the wait asks for the type of the content and not just for a layer.
    ASSERT_TRUE(waitUntil(
        [] {
            return ui::ModalLayer::top() &&
                   qobject_cast<MeetingTitleDialog*>(ui::ModalLayer::top()->content());
        },
        5000));
    auto* dialog = qobject_cast<MeetingTitleDialog*>(ui::ModalLayer::top()->content());
    EXPECT_EQ(dialog->titleLabel()->text(), QStringLiteral("新建直播"));
    EXPECT_EQ(dialog->field()->maxLength(), 50);
    EXPECT_TRUE(dialog->field()->hasFocus());
    dialog->cancelButton()->click();
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }, 5000));
    // Cancelling the title must end the flow before anything is created on the server.
    EXPECT_TRUE(requestsTo("/api/meeting/create").isEmpty());
}

// The page stays open while the user is in a meeting (the fake engine stands
// for the room); coming back from it, the list shows the meeting as it is now.
class MeetingHomeReturnTest : public MeetingHomePageTest {
protected:
    void SetUp() override {
        MeetingHomePageTest::SetUp();
        rtc::RtcEngine::setSharedForTesting(&engine);
        // An empty string means no password and lets the creation go on. Returning nullopt instead
        // would cancel it.
        meetingJoinEnvironment().askNewPassword =
            [](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return QString(); };
        // Toasts raised by the session need a widget to appear over, and this test has its own
        // window in place of the navigator's.
        MeetingSession::instance().setToastContext([this] { return &window; });
    }
    // The meeting is left first, while the engine and the join environment it may need are still
    // in place. The engine pointer is cleared before the base class restores the rest, because the
    // engine is a member of this fixture.
    void TearDown() override {
        await(MeetingSession::instance().leaveSequence());
        MeetingTRTC::instance().exitRoom();
        MeetingSession::instance().setToastContext([] { return navigatorKey().context(); });
        rtc::RtcEngine::setSharedForTesting(nullptr);
        dismissToast();
        MeetingHomePageTest::TearDown();
    }
    // The number grows over the whole test, so callers compare it with an earlier reading.
    int historyRequests() const { return int(requestsTo("/api/meeting/history").size()); }
    // The meeting the page's join or create put in the state, once the room is entered.
    QString enterStartedMeeting() {
        EXPECT_TRUE(waitUntil([] { return MeetingState::instance().isRunning(); }))
            << "the page started no meeting";
        // A failed EXPECT does not stop the function, so the empty case is handled here and
        // callers see an empty id.
        if (!MeetingState::instance().currentMeeting()) return {};
        const QString id = MeetingState::instance().currentMeeting()->id;
        // The page's flow brings the state as far as joining. Starting the session enters the room
        // over the fake engine and makes it active.
        await(MeetingSession::instance().start());
        EXPECT_TRUE(waitUntil([] { return MeetingState::instance().isActive(); }))
            << "the room was never entered";
        return id;
    }
    QString joinByCode(MeetingHomePage* page, const QString& code) {
        // Key clicks add to the text already there and the field holds six characters, so an old
        // code would crowd out the new one.
        page->codeField()->clear();
        QTest::keyClicks(page->codeField(), code);
        page->joinButton()->click();
        return enterStartedMeeting();
    }
    // Alice: "创建会议", "新建会议", a title, "确认".
    QString createAsAliceFromPage(MeetingHomePage* page, const QString& title) {
        // From here on the page acts as alice. The loop that calls this sets the environment back
        // to bob at the start of each round.
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return *api; };
        meetingJoinEnvironment().myUserId = [this] { return alice; };
        page->createButton()->click();
        EXPECT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 5000));
        auto* sheet = ui::ModalLayer::top()
                          ? qobject_cast<MeetingActionSheet*>(ui::ModalLayer::top()->content())
                          : nullptr;
        if (!sheet) return {};
        sheet->actionButtons()[0]->click();
        MeetingTitleDialog* dialog = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                // Read again on each poll, because the sheet can still be the top layer after its
                // button was clicked.
                dialog = ui::ModalLayer::top()
                             ? qobject_cast<MeetingTitleDialog*>(ui::ModalLayer::top()->content())
                             : nullptr;
                return dialog != nullptr;
            },
            5000));
        if (!dialog) return {};
        dialog->field()->insert(title);  // typed text; key clicks know only ASCII
        dialog->confirmButton()->click();
        return enterStartedMeeting();
    }

    FakeRtcEngine engine;
};

TEST_F(MeetingHomeReturnTest, TheListShowsTheMeetingJustLeftWithoutReopening) {
    enum class Road { leave, hostEnd, minimiseThenHangUp, endedByHost };
    struct Case {
        const char* name;
        const char* title;
        Road road;
        bool inProgress;  // the row of the meeting once back
        int returns;      // times the user comes back to the page
    };
    // The meeting stays in progress where bob merely leaves it, since alice is still in.
    // Minimising is a return of its own, so that road counts two: one for the minimise and one for
    // the hang-up.
    const QList<Case> cases{
        {"bob joins by code and leaves", "离开", Road::leave, true, 1},
        {"alice creates a meeting and ends it", "结束", Road::hostEnd, false, 1},
        {"bob minimises, then hangs up in the floating window", "挂断", Road::minimiseThenHangUp,
         true, 2},
        {"the host ends the meeting bob is in", "被结束", Road::endedByHost, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return *bobApi; };
        meetingJoinEnvironment().myUserId = [this] { return bob; };
        const QString title = QString::fromUtf8(c.title);
        // When alice creates through the page there is nothing to prepare, and the code below is
        // not read.
        const QJsonObject made = c.road == Road::hostEnd ? QJsonObject() : createAsAlice(title);
        // Read before the page opens, so its first load is the 1 in the sums below.
        const int before = historyRequests();
        MeetingHomePage* page = openPage();
        // Attached after the first load, so the spy counts reloads alone.
        QSignalSpy loaded(page, &MeetingHomePage::historyLoaded);
        const QString id = c.road == Road::hostEnd
                               ? createAsAliceFromPage(page, title)
                               : joinByCode(page, made.value("meetingCode").toString());
        ASSERT_FALSE(id.isEmpty());
        EXPECT_EQ(historyRequests(), before + 1) << "reloaded while still in the meeting";
        // The rows date from before the join, so the new meeting cannot be among them until a
        // reload.
        for (const MeetingHistoryItem* row : page->historyRows())
            EXPECT_NE(row->entry().value("id").toString(), id);

        switch (c.road) {
            case Road::leave:
                await(MeetingSession::instance().leave(page));
                break;
            case Road::hostEnd:
                await(MeetingSession::instance().hostLeave(true));
                break;
            case Road::minimiseThenHangUp: {
                MeetingSession::instance().minimize();
                // The first reload must be finished before the hang-up. Two returns that overlap
                // are handled differently, as the next test shows.
                ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }))
                    << "no reload on the way back from the minimised meeting";
                ASSERT_FALSE(page->historyRows().isEmpty());
                EXPECT_EQ(page->historyRows()[0]->entry().value("id").toString(), id);
                EXPECT_TRUE(page->historyRows()[0]->inProgress());
                MeetingFloating::instance().close();
                break;
            }
            case Road::endedByHost:
                // Ending the meeting over REST does not reach the fake engine, so the room's own
                // notice is fired by hand after it.
                await(MeetingService(*api).endMeeting(id));
                engine.fireExitRoom(2);  // the room tells it on its own turn
                ASSERT_TRUE(waitUntil(
                    [] { return MeetingState::instance().status() == MeetingStatus::idle; }));
                break;
        }
        EXPECT_EQ(MeetingState::instance().status(), MeetingStatus::idle);
        ASSERT_TRUE(waitUntil([&] { return loaded.count() == c.returns; }))
            << "the list was not reloaded after the meeting";
        // For the minimised road this is before + 1 + 2, for the others before + 1 + 1. A higher
        // number would mean that one return was answered with several requests.
        EXPECT_EQ(historyRequests(), before + 1 + c.returns);
        ASSERT_FALSE(page->historyRows().isEmpty());
        const MeetingHistoryItem* top = page->historyRows()[0];
        EXPECT_EQ(top->entry().value("id").toString(), id);
        EXPECT_EQ(top->titleText(), title);
        EXPECT_EQ(top->inProgress(), c.inProgress);
        EXPECT_EQ(page->emptyLabel(), nullptr);
        EXPECT_FALSE(page->loadingHistory());
        // A page left alive would reload on the next round's return as well and spoil its request
        // count.
        delete page;
        dismissToast();
    }
}

TEST_F(MeetingHomeReturnTest, ASecondReturnDuringAReloadAsksOnceMoreAndShowsTheNewerAnswer) {
    const QJsonObject made = createAsAlice("两次回来");
    MeetingHomePage* page = openPage();
    // Read after the page has loaded, so the counts below hold nothing but reloads.
    const int before = historyRequests();
    QSignalSpy loaded(page, &MeetingHomePage::historyLoaded);
    const QString id = joinByCode(page, made.value("meetingCode").toString());
    ASSERT_FALSE(id.isEmpty());

    // The reload of the minimise is held by the server while the user hangs up,
    // and its answer (an empty list) is older than what the hang-up's reload reads.
    const QString history = QStringLiteral("/appserver/api/meeting/history");
    // Despite its name the call can script a successful answer: the next history request gets an
    // empty list.
    server->failNextRequests(1, 200, history, R"({"success":true,"data":{"items":[]}})");
    server->setRequestDelay(3000, history);
    MeetingSession::instance().minimize();
    ASSERT_TRUE(waitUntil([&] { return server->openRequests(history) == 1; }))
        << "the minimise did not reload";
    // The held request is already with the server, so clearing the delay lets the follow-up be
    // answered at once.
    server->setRequestDelay(0, history);
    // The list changes only once the held answer is in: it must not be shown after a newer one.
    int heldOpenAtFirstLoad = -1;
    QObject::connect(page, &MeetingHomePage::historyLoaded, page, [&] {
        // Records how many history requests were open at the first signal and ignores later ones.
        // -1 means no signal has come yet.
        if (heldOpenAtFirstLoad < 0) heldOpenAtFirstLoad = server->openRequests(history);
    });
    MeetingFloating::instance().close();
    // The second close finds the meeting already left and must not add a request of its own.
    MeetingFloating::instance().close();
    ASSERT_TRUE(waitUntil([&] { return loaded.count() == 1; }))
        << "the reload after the hang-up never came";
    EXPECT_EQ(heldOpenAtFirstLoad, 0) << "a list was shown while an older answer was due";
    // One request for the minimise and one for everything that happened while it was open.
    EXPECT_EQ(historyRequests(), before + 2);
    EXPECT_EQ(page->emptyLabel(), nullptr) << "the older answer was shown";
    ASSERT_FALSE(page->historyRows().isEmpty());
    EXPECT_EQ(page->historyRows()[0]->entry().value("id").toString(), id);
    // The reload starts no other: the list is quiet until the next return.
    pump(100);
    EXPECT_EQ(historyRequests(), before + 2);
    // The held answer is dropped without a signal, so the two requests lead to one load.
    EXPECT_EQ(loaded.count(), 1);
}

}  // namespace
}  // namespace zelvora::test
