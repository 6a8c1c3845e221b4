// The join requests page against the real devserver: alice owns "爬山" and
// reviews requests of users who are not in it yet.

#include <QImage>

#include "group_fixture.h"
#include "groups/join_requests_page.h"
#include "support/accessibility_check.h"

namespace zelvora::test {
namespace {

// Dave and erin have accounts but are not in the group. Tests add their requests on the server, or
// hand frames straight to the page when the server would not send such a shape.
class JoinRequestsTest : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        // The tags in dave's name are deliberate: the cards must show them as written.
        dave = server->addUser("dave", "secret-pass", QStringLiteral("<b>戴夫</b>"));
        erin = server->addUser("erin", "secret-pass", QStringLiteral("艾琳"));
    }
    // Puts a blank page underneath, opens the requests page and waits first for its query, then
    // for the expected number of rows. With 0 expected, the second wait can end before the answer
    // is in.
    groups::JoinRequestsPage* openRequests(qsizetype expected) {
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page = new groups::JoinRequestsPage(*sync, group);
        nav->push(Route{page, RouteTransition::none});
        // EXPECT is used because the ASSERT macros cannot return from a function that yields a
        // value. The page is returned even after a failed wait.
        EXPECT_TRUE(waitSent("get_join_requests"));
        EXPECT_TRUE(waitUntil([&] { return page->requests().size() == expected; }))
            << "expected " << expected << " requests";
        return page;
    }
    template <typename T>
    static T* in(QWidget* card, const char* name) {
        // A missing card gives null instead of a crash, so a caller can test the result.
        return card ? card->findChild<T*>(QLatin1String(name)) : nullptr;
    }
    QString dave, erin;
};

TEST_F(JoinRequestsTest, EmptyListSaysSo) {
    auto* page = openRequests(0);
    pump(100);
    EXPECT_TRUE(page->emptyLabel()->isVisible());
    EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("暂无待审核申请"));
}

TEST_F(JoinRequestsTest, CardsShowNamesPlainAndNotesOnlyWhenGiven) {
    // Both requests exist before the page opens, so the first answer holds them, dave as card 0
    // and erin as card 1.
    server->addJoinRequest(group, dave, QStringLiteral("我想<b>加入</b>"));
    server->addJoinRequest(group, erin, QString());
    auto* page = openRequests(2);
    QWidget* first = page->card(0);
    QWidget* second = page->card(1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(in<QLabel>(first, "applicantName")->text(), QStringLiteral("<b>戴夫</b>"));
    // A QLabel left to itself guesses the format and would render the tags as bold, so the plain
    // format is checked besides the text.
    EXPECT_EQ(in<QLabel>(first, "applicantName")->textFormat(), Qt::PlainText);
    EXPECT_EQ(in<QLabel>(first, "message")->textFormat(), Qt::PlainText);
    // An empty note builds no label at all, not an empty one.
    EXPECT_EQ(in<QLabel>(second, "message"), nullptr);
    EXPECT_EQ(in<QAbstractButton>(second, "approve")->accessibleName(),
              QStringLiteral("同意 艾琳"));
    EXPECT_EQ(in<QAbstractButton>(second, "reject")->accessibleName(), QStringLiteral("拒绝 艾琳"));
    // Each round button carries its white mark (a cross, a tick) on its colour.
    for (const char* name : {"reject", "approve"}) {
        QAbstractButton* button = in<QAbstractButton>(second, name);
        QImage shot(button->size(), QImage::Format_ARGB32);
        shot.fill(Qt::transparent);
        // Empty render flags leave out the window background and the image starts transparent, so
        // light pixels come from the button's own painting.
        button->render(&shot, QPoint(), QRegion(), QWidget::RenderFlags());
        int white = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixelColor(x, y).lightness() > 200 && shot.pixelColor(x, y).alpha() > 200)
                    ++white;
        EXPECT_GT(white, 5) << name << ": no mark on the button";
    }
    const AccessibilityReport report = checkAccessibility(page);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
}

TEST_F(JoinRequestsTest, ApprovalAddsTheApplicantAndTheListRefreshes) {
    server->addJoinRequest(group, dave, QString());
    auto* page = openRequests(1);
    // Dave has to be connected before the approval, as the notice to him is read from this socket.
    WsClient daveSocket(server->wsUrl());
    ASSERT_TRUE(daveSocket.auth(server->issueToken(dave, "dev-d"), "dev-d"));
    auto* approve = in<QAbstractButton>(page->card(0), "approve");
    QTest::mouseClick(approve, Qt::LeftButton);
    QTest::mouseClick(approve, Qt::LeftButton);  // two taps, two frames
    ASSERT_TRUE(waitSent("group_approve_join", 2));
    // The request id alone identifies what is approved; the frame must not name the group.
    for (const QJsonObject& f : aliceSent("group_approve_join")) {
        EXPECT_FALSE(f.value("requestId").toString().isEmpty());
        EXPECT_FALSE(f.contains("conversationId"));
    }
    const auto approved = daveSocket.take("group_join_approved");
    ASSERT_TRUE(approved.has_value());
    EXPECT_EQ(approved->value("data").toObject().value("conversationId").toString(), group);
    // The row goes away through the refreshed list, which takes a round trip, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return page->requests().isEmpty(); }));
    EXPECT_TRUE(page->emptyLabel()->isVisible());
}

TEST_F(JoinRequestsTest, AnswersOfOtherGroupsOrOddShapesChangeNothing) {
    server->addJoinRequest(group, dave, QString());
    auto* page = openRequests(1);
    const QJsonObject one{{"requestId", "r9"}, {"applicantName", "X"}};
    struct Case {
        const char* what;
        QJsonObject frame;
    };
    // An answer is taken whole or not at all: a single element of another group, or one that is no
    // object, discards the list.
    const QList<Case> cases{
        {"another group",
         {{"type", "join_requests_response"},
          {"conversationId", "other"},
          {"data", QJsonArray{one}}}},
        {"an element of another group",
         {{"type", "join_requests_response"},
          {"data", QJsonArray{QJsonObject{{"requestId", "r9"}, {"conversationId", "other"}}}}}},
        {"a number in the list",
         {{"type", "join_requests_response"}, {"data", QJsonArray{one, 5}}}},
        {"data not a list", {{"type", "join_requests_response"}, {"data", one}}},
    };
    for (const Case& c : cases) {
        page->onGroupEvent(c.frame);
        EXPECT_EQ(page->requests().size(), 1) << c.what;
    }
    // No id at all still counts.
    page->onGroupEvent({{"type", "join_requests_response"}, {"data", QJsonArray{one, one}}});
    // Both rows carry the id r9 and both are kept; the page does not merge equal ids.
    EXPECT_EQ(page->requests().size(), 2);
}

TEST_F(JoinRequestsTest, AnotherAdminsRejectionRefetchesAndIdlessRowsCannotBeAnswered) {
    auto* page = openRequests(0);
    // Opening the page has already sent get_join_requests. Clearing the records makes the next
    // wait depend on a new query.
    server->clearRecords();
    // The refetch happens although the frame names another group, so the id is not checked for
    // this type.
    page->onGroupEvent({{"type", "group_reject_join_success"},
                        {"data", QJsonObject{{"conversationId", "other"}}}});
    EXPECT_TRUE(waitSent("get_join_requests"));
    page->onGroupEvent({{"type", "join_requests_response"},
                        {"data", QJsonArray{QJsonObject{{"applicantName", "无号"}}}}});
    auto* approve = in<QAbstractButton>(page->card(0), "approve");
    ASSERT_NE(approve, nullptr);
    EXPECT_FALSE(approve->isEnabled());
    // Calls the page directly, past the disabled button, to show that an empty id is stopped here
    // as well.
    page->approve(QString());
    // A frame that must not come cannot be waited for, so a wrongly sent one is given time to
    // arrive.
    pump(100);
    EXPECT_TRUE(aliceSent("group_approve_join").isEmpty());
}

}  // namespace
}  // namespace zelvora::test
