// Creating a group, the owner transfer and invitation pickers, against the
// real devserver with alice's real socket, sync layer and store file.

#include <QComboBox>
#include <QListWidget>

#include "group_fixture.h"
#include "groups/create_group_page.h"
#include "groups/group_pick_list.h"
#include "groups/group_pickers.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "support/accessibility_check.h"
#include "support/stand_ins/chat_page_stand_in.h"
#include "ui/chat_page_factory.h"

namespace zelvora::test {
namespace {

// Covers group creation, owner transfer and invitation, from ticks and clicks to the frames the
// server records, the toasts shown and what a second client, bob's, receives. SetUp adds dave and
// two friendships to the fixture's group. friendMaps feeds the create page directly and, once
// saved to the store, the invitation sheet. Both use the same pick list, so tick works on either,
// and the last test runs one animation check on both surfaces.
class GroupMembershipTest : public GroupFixture {
protected:
    void SetUp() override {
        // The base comes first: it provides the server and the users that the following lines
        // refer to.
        GroupFixture::SetUp();
        // dave's display name is "alice", so a search for that name has a friend to find, and rows
        // have to be told apart by id.
        dave = server->addUser("dave", "secret-pass", QStringLiteral("alice"));
        server->addFriendship(alice, carol);
        server->addFriendship(alice, dave);
    }
    // The entries come in two shapes, "userId" with "displayName" and "id" with "name". dave has
    // the second, so a test that ticks him also covers the fallback keys.
    QVariantList friendMaps() const {
        return {QVariantMap{{"userId", bob}, {"displayName", QStringLiteral("鲍勃")}},
                QVariantMap{{"userId", carol}, {"displayName", QStringLiteral("陈思思")}},
                QVariantMap{{"id", dave}, {"name", QStringLiteral("alice")}}};
    }
    groups::CreateGroupPage* openCreatePage() {
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page = new groups::CreateGroupPage(*sync, friendMaps());
        nav->push(Route{page, RouteTransition::none});
        return page;
    }
    // Ticks the row whose id is `id`.
    static void tick(groups::PickListModel* model, const QString& id) {
        // This toggles, so a second call for the same id takes the tick away. toggle must return
        // true, which also fails the test if the row cannot be ticked.
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r).data(groups::PickListModel::IdRole).toString() == id) {
                ASSERT_TRUE(model->toggle(r)) << id.toStdString();
                return;
            }
        // A fatal failure leaves this helper only; the calling test goes on with its next line.
        FAIL() << "no row " << id.toStdString();
    }
    QString dave;
};

// The name, the join mode and the search are the kit's rounded fields, tall
// enough to hit, not stock square boxes.
TEST_F(GroupMembershipTest, CreateFormUsesRoundedFields) {
    groups::CreateGroupPage* page = openCreatePage();
    for (const char* name : {"groupName", "joinMode", "search"}) {
        SCOPED_TRACE(name);
        auto* field = page->findChild<QWidget*>(QLatin1String(name));
        ASSERT_NE(field, nullptr);
        EXPECT_GE(field->minimumHeight(), 40);
        // The style sheet is compared as text, so even a blank after the colon would fail here.
        EXPECT_TRUE(field->styleSheet().contains(QStringLiteral("border-radius:10px")));
    }
}

// Each click leaves one thing missing: first a name of blanks with bob ticked, then a proper name
// with nobody ticked. Each must give its own toast.
TEST_F(GroupMembershipTest, CreateRefusesBlankNameAndEmptySelection) {
    auto* page = openCreatePage();
    EXPECT_EQ(page->createButton()->text(), QStringLiteral("创建 (0)"));
    page->nameField()->setText(QStringLiteral("   "));
    tick(page->model(), bob);
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("请输入群名称")));
    page->nameField()->setText(QStringLiteral("读书会"));
    tick(page->model(), bob);  // unticked again
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("请至少选择一个成员")));
    // A frame sent by mistake needs time to arrive; without the pause the empty record would prove
    // little.
    pump(100);
    EXPECT_TRUE(aliceSent("create_group").isEmpty());
}

TEST_F(GroupMembershipTest, SearchKeepsOrderAndCaptionCountsCandidates) {
    auto* page = openCreatePage();
    EXPECT_EQ(page->caption()->text(), QStringLiteral("选择成员 (3)"));
    struct Case {
        QString search;
        QStringList ids;
    };
    // Blanks around the search are trimmed, so three of them show everybody, and "ALICE" finds
    // dave whatever the case. The caption counts the rows left by the search, not the whole friend
    // list.
    const QList<Case> cases{{QStringLiteral("   "), {bob, carol, dave}},
                            {QStringLiteral("ALICE"), {dave}},
                            {QStringLiteral(" 陈 "), {carol}},
                            {bob, {}}};  // ids are not searched
    for (const Case& c : cases) {
        page->searchField()->setText(c.search);
        QStringList shown;
        for (int r = 0; r < page->model()->rowCount(); ++r)
            shown.append(page->model()->index(r).data(groups::PickListModel::IdRole).toString());
        EXPECT_EQ(shown, c.ids) << c.search.toStdString();
        EXPECT_EQ(page->caption()->text(), QStringLiteral("选择成员 (%1)").arg(c.ids.size()));
    }
}

TEST_F(GroupMembershipTest, CreateSendsOnceInTickOrderAndOpensTheChat) {
    // Supplies the chat page the success opens, and stays in scope until the test ends so that it
    // is in place when that happens.
    const StandInChatPages chatPages;
    auto* page = openCreatePage();
    page->nameField()->setText(QStringLiteral("  周末读书会 "));
    page->joinModeBox()->setCurrentIndex(2);
    // carol is ticked, then bob, then carol is unticked and ticked again. That moves her to the
    // end, so the frame must list bob before carol.
    tick(page->model(), carol);
    tick(page->model(), bob);
    tick(page->model(), carol);
    tick(page->model(), carol);
    EXPECT_EQ(page->createButton()->text(), QStringLiteral("创建 (2)"));
    QTest::mouseClick(page->createButton(), Qt::LeftButton);
    // The first click leaves the page waiting for its answer, so the second must send nothing. The
    // count of frames after the answer checks that.
    QTest::mouseClick(page->createButton(), Qt::LeftButton);  // a double click
    ASSERT_TRUE(waitSent("create_group"));
    const QJsonObject frame = aliceSent("create_group").first();
    // The blanks typed around the name are trimmed before sending.
    EXPECT_EQ(frame.value("name").toString(), QStringLiteral("周末读书会"));
    EXPECT_EQ(frame.value("memberIds").toArray(), (QJsonArray{bob, carol}));
    EXPECT_EQ(frame.value("joinMode").toInt(), 2);
    EXPECT_EQ(frame.value("maxMembers").toInt(), 5000);
    EXPECT_FALSE(frame.contains("conversationId"));
    // bob hears the group; alice's page goes and the chat opens.
    ASSERT_TRUE(bobClient().take("group_created").has_value());
    ASSERT_TRUE(waitUntil([&] { return toasts.shown.contains(QStringLiteral("群聊创建成功")); }));
    // Lets the change of pages settle and gives a second frame time to show up.
    pump(100);
    EXPECT_EQ(aliceSent("create_group").size(), 1);
    const QString key = ui::viewKeyOf(nav->top());
    EXPECT_TRUE(key.startsWith(QStringLiteral("chat_g"))) << key.toStdString();
    // Three would mean that the create page was still lying under the chat.
    EXPECT_EQ(nav->depth(), 2);  // the base page and the chat
}

TEST_F(GroupMembershipTest, SuccessWithoutIdClosesAndToastsOnly) {
    auto* page = openCreatePage();
    // The page may be deleted once it is popped, so it is watched through a QPointer and not read
    // through the raw pointer.
    QPointer<QWidget> alive(page);
    // The handler is called directly with a frame that names no group. There is no chat to open,
    // but the page must still close and the user still hear of the success.
    page->onCreateGroupSuccess(QJsonObject{{"type", "create_group_success"}});
    pump(50);
    EXPECT_TRUE(alive.isNull() || nav->top() != alive);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("群聊创建成功")));
}

// No answer comes while frames are stalled, so the end of the wait is the one thing that can free
// the button.
TEST_F(GroupMembershipTest, CreateButtonRestsUntilTheWaitEnds) {
    // The second argument speeds up the waits by 1000, which keeps the test short.
    ManualClock clock(1'700'000'000'000, 1000);  // 10 s become 10 ms
    Clock::setCurrent(&clock);
    auto* page = openCreatePage();
    page->nameField()->setText(QStringLiteral("群"));
    tick(page->model(), bob);
    server->setStallFrames(true);
    page->create();
    EXPECT_TRUE(page->isBusy());
    EXPECT_FALSE(page->createButton()->isEnabled());
    EXPECT_TRUE(page->createButton()->accessibleName().contains(QStringLiteral("正在创建")));
    EXPECT_TRUE(waitUntil([&] { return !page->isBusy(); })) << "the button never came back";
    EXPECT_TRUE(page->createButton()->isEnabled());
    // The clock is a local, so the global pointer must be reset before it goes out of scope. The
    // checks above do not leave the test early, so this line is reached.
    Clock::setCurrent(nullptr);
}

TEST_F(GroupMembershipTest, CreatePageReadsWell) {
    auto* page = openCreatePage();
    EXPECT_EQ(page->nameField()->accessibleName(), QStringLiteral("群名称"));
    EXPECT_EQ(page->searchField()->accessibleName(), QStringLiteral("搜索联系人"));
    // The same index is read before and after the toggle, which relies on a tick changing the row
    // in place and not resetting the model.
    const QModelIndex first = page->model()->index(0);
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    page->model()->toggle(0);
    EXPECT_EQ(first.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    const AccessibilityReport report = checkAccessibility(page);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();
}

// ---- pickers -------------------------------------------------------------------------

TEST_F(GroupMembershipTest, TransferWithNobodyElseOnlyToasts) {
    // A group with alice as its single member leaves no candidate once the owner is taken out, so
    // a toast comes in place of the sheet.
    const QString alone = server->addGroup(QStringLiteral("独"), alice, {});
    QVariantMap map = groupChatMap();
    map["id"] = alone;
    auto* page = openPage(map);
    groups::showTransferOwnerPicker(*page, *sync);
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("暂无可转让成员")));
    EXPECT_EQ(topLayer(), nullptr);
}

// Choosing a candidate does not send yet: a question opens on top of the sheet, and the frame goes
// out after the answer is yes.
TEST_F(GroupMembershipTest, TransferAsksThenSends) {
    EXPECT_EQ(groups::transferOwnerQuestion(QStringLiteral("鲍勃")),
              QStringLiteral("确定要将群主转让给 \"鲍勃\" 吗？此操作不可撤销。"));
    auto* page = openPage(groupChatMap());
    groups::showTransferOwnerPicker(*page, *sync);
    ui::ModalLayer* sheet = topLayer();
    ASSERT_NE(sheet, nullptr);
    auto* list = sheet->findChild<QListWidget*>(QStringLiteral("candidates"));
    ASSERT_NE(list, nullptr);
    QStringList names;
    for (int i = 0; i < list->count(); ++i) names.append(list->item(i)->text());
    // alice, the present owner, is missing from the candidates.
    EXPECT_EQ(names, (QStringList{QStringLiteral("鲍勃"), QStringLiteral("陈思思")}));
    Q_EMIT list->itemActivated(list->item(0));
    ui::ModalLayer* confirm = nullptr;
    // The sheet may still be the top layer for a while, so the wait is for a layer that is not the
    // sheet.
    ASSERT_TRUE(waitUntil([&] {
        confirm = topLayer();
        return confirm && confirm != sheet;
    }));
    auto* dialog = confirm->findChild<ui::AlertDialog*>();
    ASSERT_NE(dialog, nullptr);
    Q_EMIT dialog->answered(true);
    ASSERT_TRUE(waitSent("group_transfer_owner"));
    EXPECT_EQ(aliceSent("group_transfer_owner").first().value("newOwnerId").toString(), bob);
    EXPECT_TRUE(bobClient().take("group_transfer_owner_success").has_value());
    EXPECT_TRUE(waitUntil([&] { return toasts.shown.contains(QStringLiteral("群主已转让")); }));
}

TEST_F(GroupMembershipTest, InvitePickerGreysMembersAndSendsInTickOrder) {
    // The friends are in the store before the picker opens, so it has rows to list.
    await(db->auxiliary().saveFriends(friendMaps()));
    auto* page = openPage(groupChatMap());
    // The picker is a task that runs on after this call returns, so the sheet has to be waited
    // for.
    sync->fireAndForget(groups::showInviteMemberPicker(*page, *sync));
    ui::ModalLayer* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = topLayer()) != nullptr; })) << "no sheet";
    auto* list = sheet->findChild<groups::PickListView*>(QStringLiteral("friends"));
    auto* confirm = sheet->findChild<QPushButton*>(QStringLiteral("confirm"));
    ASSERT_TRUE(list && confirm);
    groups::PickListModel* model = list->pickModel();
    EXPECT_EQ(confirm->text(), QStringLiteral("确定 (0)"));
    EXPECT_FALSE(confirm->isEnabled());
    // bob and carol are members: inert and announced so.
    for (int r = 0; r < model->rowCount(); ++r) {
        const QString id = model->index(r).data(groups::PickListModel::IdRole).toString();
        const bool member = id == bob || id == carol;
        EXPECT_EQ(model->isInert(r), member) << id.toStdString();
        if (member) {
            // Without flags a row can be neither selected nor activated, by mouse or keyboard; the
            // text for screen readers has to say why.
            EXPECT_EQ(model->flags(model->index(r)), Qt::NoItemFlags);
            EXPECT_TRUE(model->index(r)
                            .data(Qt::AccessibleTextRole)
                            .toString()
                            .contains(QStringLiteral("已在群中")));
        }
    }
    // dave is the one friend outside the group, and his map has "id" in place of "userId", so the
    // frame below also shows that his id was read.
    tick(model, dave);  // listed under its "id"
    EXPECT_EQ(confirm->text(), QStringLiteral("确定 (1)"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitSent("group_invite"));
    EXPECT_EQ(aliceSent("group_invite").first().value("memberIds").toArray(), (QJsonArray{dave}));
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("已邀请 1 人")));
    // A member already in the group hears of the arrival, so the server carried the invitation out
    // and did not merely receive it.
    EXPECT_TRUE(bobClient().take("group_member_joined").has_value());
}

TEST_F(GroupMembershipTest, InviteWithoutSocketToastsAndSendsNothing) {
    await(db->auxiliary().saveFriends(friendMaps()));
    auto* page = openPage(groupChatMap());
    sync->fireAndForget(groups::showInviteMemberPicker(*page, *sync));
    ui::ModalLayer* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = topLayer()) != nullptr; }));
    auto* list = sheet->findChild<groups::PickListView*>(QStringLiteral("friends"));
    tick(list->pickModel(), dave);
    // The connection goes after the sheet is open and dave is ticked, so it is the confirming
    // click that has to notice. hasChannel is polled so that the click does not come too early.
    ws->disconnect();
    ASSERT_TRUE(waitUntil([&] { return !ws->hasChannel(); }));
    QTest::mouseClick(sheet->findChild<QPushButton*>(QStringLiteral("confirm")), Qt::LeftButton);
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("网络连接失败，请检查网络后重试")));
    // The toast about invited people must not appear when no frame could leave.
    EXPECT_FALSE(toasts.shown.contains(QStringLiteral("已邀请 1 人")));
    EXPECT_TRUE(aliceSent("group_invite").isEmpty());
}

// Nothing is saved to the store and the friend list request fails, so neither source has anybody
// to offer. Five failures are queued so that a repeated request fails too.
TEST_F(GroupMembershipTest, InviteWithNoFriendsAnywhereToasts) {
    server->failNextRequests(5, 500, QStringLiteral("/appserver/api/friend/list"));
    auto* page = openPage(groupChatMap());
    sync->fireAndForget(groups::showInviteMemberPicker(*page, *sync));
    EXPECT_TRUE(waitUntil([&] { return toasts.shown.contains(QStringLiteral("暂无好友可邀请")); }));
    EXPECT_EQ(topLayer(), nullptr);
}

// The whitest pixel (its lowest channel) around `at`.
int whitestNear(const QImage& shot, const QPointF& at) {
    // The lowest channel separates white from a strong colour: (255, 255, 255) gives 255, while a
    // blue such as (40, 120, 250) gives 40. Looking at nine pixels allows for rounding and soft
    // edges.
    int most = 0;
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor c = shot.pixelColor(int(at.x()) + dx, int(at.y()) + dy);
            most = std::max(most, std::min({c.red(), c.green(), c.blue()}));
        }
    return most;
}

// A tick that changes animates in its own row: half-way the accent disc is
// there and the check mark only begun; at the end the mark is whole. Only the
// row that changed animates and repaints.
void expectTickAnimates(groups::PickListView* list, const QString& id, const QString& quietId) {
    groups::PickListModel* model = list->pickModel();
    int row = -1;
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r).data(groups::PickListModel::IdRole).toString() == id) row = r;
    ASSERT_GE(row, 0) << id.toStdString();
    // Let the surface settle first (a sheet still opening, the friend list
    // refreshed from the server): 300 ms without a paint, within 10 s.
    ViewportPaintProbe probe(list->viewport());
    probe.recording = true;
    // The limit is checked after each quiet period, so a list that keeps repainting ends the loop
    // after about 10 s and fails at the next check instead of hanging.
    QDeadlineTimer settleBy(10000);
    do {
        // Cleared before each pump, so the region holds just the paints of the last 300 ms. When
        // the loop ends quietly it is empty, and whatever is recorded later comes from the tick.
        probe.painted = QRegion();
        pump(300);
    } while (!probe.painted.isEmpty() && !settleBy.hasExpired());
    ASSERT_TRUE(probe.painted.isEmpty()) << "the list never stopped repainting";
    ASSERT_TRUE(model->toggle(row));
    // Looked up by id: there is an animation while that row's tick is changing, and null once it
    // rests.
    QVariantAnimation* animation = list->tickAnimation(id);
    ASSERT_NE(animation, nullptr) << "the tick did not animate";
    EXPECT_EQ(list->tickAnimation(quietId), nullptr) << "a row that did not change animates";
    // Paused and set to the middle by hand, so the picture does not depend on how fast the machine
    // runs.
    animation->pause();
    animation->setCurrentTime(groups::PickListView::kTickMs / 2);
    // The tick's circle and two points of its check mark: near its start and
    // on its last stroke.
    const QRect rowRect = list->visualRect(model->index(row));
    // The circle is 22 pixels wide, begins 16 from the left edge of the row and is centred on its
    // height. These numbers repeat the view's own drawing and must change with it.
    const QRectF circle(rowRect.left() + 16, rowRect.center().y() - 11, 22, 22);
    // Turns fractions of the circle into viewport points: at(0.28, 0.52) lies 6.16 to the right of
    // its left edge and 11.44 below its top.
    const auto at = [&circle](double x, double y) {
        return QPointF(circle.left() + circle.width() * x, circle.top() + circle.height() * y);
    };
    // A quarter of the way along the first stroke, at the fractions (0.3225, 0.56), which the mark
    // has passed by half-time.
    const QPointF start = at(0.28, 0.52) + (at(0.45, 0.68) - at(0.28, 0.52)) * 0.25;
    // Seven tenths along the second stroke, at about (0.646, 0.456), which the mark has not
    // reached by half-time.
    const QPointF end = at(0.45, 0.68) + (at(0.73, 0.36) - at(0.45, 0.68)) * 0.7;
    // grab paints the whole viewport, which would count as a repaint outside the row, so recording
    // is off while the picture is taken.
    probe.recording = false;
    QImage shot = list->viewport()->grab().toImage();
    probe.recording = true;
    // Taken at the end point because the mark is not there yet, so the colour of the disc itself
    // shows: much blue and little red.
    const QColor disc = shot.pixelColor(end.toPoint());
    EXPECT_TRUE(disc.blue() > 200 && disc.red() < 120)
        << "no accent disc half-way: " << disc.name().toStdString();
    EXPECT_GT(whitestNear(shot, start), 200) << "the check mark has not begun half-way";
    EXPECT_LT(whitestNear(shot, end), 150) << "the check mark is whole half-way";
    animation->resume();
    EXPECT_TRUE(waitUntil([&] { return list->tickAnimation(id) == nullptr; }, 10000))
        << "the tick never came to rest";
    probe.recording = false;
    shot = list->viewport()->grab().toImage();
    EXPECT_GT(whitestNear(shot, start), 200);
    EXPECT_GT(whitestNear(shot, end), 200) << "the check mark is not whole at the end";
    // Without this, a probe that recorded nothing would let the next check pass.
    EXPECT_FALSE(probe.painted.isEmpty());
    // Taking the row's rectangle away from the painted region must leave nothing; any rest lies in
    // another row or beside the list.
    EXPECT_TRUE((probe.painted - QRegion(rowRect)).isEmpty())
        << "the tick repainted more than its row";
}

TEST_F(GroupMembershipTest, TickAnimatesInItsOwnRow) {
    struct Case {
        const char* surface;
        // A function and not a ready list, so each surface is opened in its own turn and the
        // second does not cover the first while that is measured.
        std::function<groups::PickListView*()> open;
    };
    const QList<Case> cases{
        {"create group",
         [&] {
             auto* page = openCreatePage();
             return page->findChild<groups::PickListView*>(QStringLiteral("candidates"));
         }},
        {"invitation sheet", [&]() -> groups::PickListView* {
             await(db->auxiliary().saveFriends(friendMaps()));
             auto* page = openPage(groupChatMap());
             sync->fireAndForget(groups::showInviteMemberPicker(*page, *sync));
             ui::ModalLayer* sheet = nullptr;
             // A lambda that returns a pointer cannot use ASSERT, so a missing sheet becomes
             // nullptr and is caught by the check in the loop.
             if (!waitUntil([&] { return (sheet = topLayer()) != nullptr; })) return nullptr;
             return sheet->findChild<groups::PickListView*>(QStringLiteral("friends"));
         }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.surface);
        groups::PickListView* list = c.open();
        ASSERT_NE(list, nullptr);
        // dave can be ticked on both surfaces. bob is the quiet row: an unticked candidate on the
        // create page, an inert member in the invitation sheet.
        expectTickAnimates(list, dave, bob);
    }
}

}  // namespace
}  // namespace zelvora::test
