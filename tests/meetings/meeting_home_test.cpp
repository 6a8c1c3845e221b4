// The meetings home page against the devserver and its small views.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "meeting_fixture.h"
#include "meetings/meeting_home_page.h"
#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_join.h"
#include "ui/modal_layer.h"

namespace zelvora::test {
namespace {

using namespace zelvora::meetings;

TEST(MeetingHistoryTime, TodayYesterdayAndEarlierDates) {
    const QDateTime now(QDate(2026, 5, 20), QTime(10, 30));
    struct Case {
        QDateTime at;
        const char* text;
    };
    const QList<Case> cases{
        {QDateTime(QDate(2026, 5, 20), QTime(8, 5)), "08:05"},
        {QDateTime(QDate(2026, 5, 19), QTime(23, 59)), "昨天 23:59"},
        {QDateTime(QDate(2025, 3, 3), QTime(9, 7)), "3/3 09:07"},
        {QDateTime(QDate(2026, 4, 3), QTime(12, 0)), "4/3 12:00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatHistoryTime(c.at.toMSecsSinceEpoch(), now), QString::fromUtf8(c.text));
    EXPECT_EQ(formatHistoryTime(0, now), QString());
}

TEST(MeetingHistoryItemTest, TextsChipAndWhoCanBePressed) {
    struct Case {
        QJsonObject entry;
        QString title;
        QString subtitleStart;
        bool inProgress;
    };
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
        EXPECT_EQ(row.isEnabled(), c.inProgress);
        EXPECT_EQ(row.chip()->text(),
                  c.inProgress ? QStringLiteral("进行中") : QStringLiteral("已结束"));
        if (c.inProgress) {
            EXPECT_EQ(row.chip()->color(), QColor(0x22, 0xC5, 0x5E));
        }
    }
}

TEST(MeetingParticipantRowTest, TagStatusAndRemovalOnlyWhenAllowed) {
    int removed = 0;
    MeetingParticipantRow creator({"u1", "爱丽丝", "", true}, true, false, [&] { ++removed; });
    EXPECT_TRUE(creator.showsPersonIcon());
    ASSERT_NE(creator.creatorTag(), nullptr);
    EXPECT_EQ(creator.creatorTag()->text(), QStringLiteral("创建者"));
    EXPECT_TRUE(creator.statusLabel()->text().endsWith(QStringLiteral("在线")));
    EXPECT_EQ(creator.removeButton(), nullptr);
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5),
                            creator.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&creator, &right);
    QTest::mousePress(&creator, Qt::LeftButton, {}, QPoint(5, 5));
    pump(Clock::current().delayMs(MeetingParticipantRow::kLongPressMs) + 200);
    QTest::mouseRelease(&creator, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(removed, 0);

    MeetingParticipantRow other({"u2", "<i>鲍勃</i>", "http://127.0.0.1/a.png", false}, false, true,
                                [&] { ++removed; });
    EXPECT_FALSE(other.showsPersonIcon());
    EXPECT_EQ(other.creatorTag(), nullptr);
    EXPECT_TRUE(other.statusLabel()->text().endsWith(QStringLiteral("离线")));
    EXPECT_EQ(other.nameLabel()->textFormat(), Qt::PlainText);
    ASSERT_NE(other.removeButton(), nullptr);
    other.removeButton()->click();
    QContextMenuEvent right2(QContextMenuEvent::Mouse, QPoint(5, 5),
                             other.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&other, &right2);
    EXPECT_EQ(removed, 2);
}

class MeetingHomePageTest : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        saved = meetingJoinEnvironment();
        meetingJoinEnvironment().api = [this]() -> ApiClient& { return *bobApi; };
        meetingJoinEnvironment().myUserId = [this] { return bob; };
        window.resize(1000, 700);
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override {
        meetingJoinEnvironment() = saved;
        MeetingState::instance().reset();
        MeetingFixture::TearDown();
    }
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
    await(asBob.leaveMeeting(running));
    await(MeetingService(*api).endMeeting(ended));

    MeetingHomePage* page = openPage();
    ASSERT_EQ(page->historyRows().size(), 2);
    EXPECT_EQ(page->historyRows()[0]->titleText(), QStringLiteral("结束的"));
    EXPECT_FALSE(page->historyRows()[0]->inProgress());
    EXPECT_TRUE(page->historyRows()[1]->inProgress());
    EXPECT_EQ(requestsTo("/api/meeting/history").size(), 1);
    const QAccessibleInterface* row = QAccessible::queryAccessibleInterface(page->historyRows()[1]);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("进行的"));

    const int joins = int(requestsTo("/api/meeting/" + ended + "/join").size());
    QTest::mouseClick(page->historyRows()[0], Qt::LeftButton);
    pump(50);
    EXPECT_EQ(requestsTo("/api/meeting/" + ended + "/join").size(), joins);
    QTest::mouseClick(page->historyRows()[1], Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return MeetingState::instance().isRunning(); }));
    EXPECT_EQ(MeetingState::instance().currentMeeting()->id, running);
}

TEST_F(MeetingHomePageTest, EmptyOrFailedHistoryShowsThePlaceholder) {
    for (const QByteArray& body :
         {QByteArray(R"({"success":true})"), QByteArray(R"({"success":true,"data":{"items":5}})"),
          QByteArray(R"({"success":false,"message":"x"})")}) {
        server->failNextRequests(1, 200, "/appserver/api/meeting/history", body);
        MeetingHomePage* page = openPage();
        ASSERT_NE(page->emptyLabel(), nullptr) << body.constData();
        EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("暂无历史会议"));
        EXPECT_TRUE(page->historyRows().isEmpty());
        delete page;
    }
}

TEST_F(MeetingHomePageTest, JoinButtonBusyWhileWaitingAndJoinMeetingOnlyFocuses) {
    MeetingHomePage* page = openPage();
    const int before = int(server->requests().size());
    page->joinMeetingButton()->click();
    EXPECT_TRUE(page->codeField()->hasFocus());
    EXPECT_EQ(page->codeField()->maxLength(), 6);
    EXPECT_EQ(int(server->requests().size()), before);

    QTest::keyClicks(page->codeField(), "999999");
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
    second->joinButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !second->joining() && second->joinButton()->isEnabled(); }));
    EXPECT_EQ(second->joinButton()->text(), QStringLiteral("加入"));
}

TEST_F(MeetingHomePageTest, TheCreateSheetAndTheTitleDialog) {
    MeetingHomePage* page = openPage();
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
    EXPECT_TRUE(requestsTo("/api/meeting/create").isEmpty());
}

}  // namespace
}  // namespace zelvora::test
