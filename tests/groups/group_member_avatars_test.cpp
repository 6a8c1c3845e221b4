// Pictures in the painted member lists: the member page's rows, the owner
// transfer sheet and the invitation sheet draw each member's picture from the
// devserver's object storage, and the member's letter avatar where the
// picture cannot be had.

#include <QListWidget>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "group_fixture.h"
#include "groups/group_member_manage_page.h"
#include "groups/group_pick_list.h"
#include "groups/group_pickers.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "ui/image_cache.h"
#include "ui/network_image_loader.h"
#include "ui/painters/letter_avatar.h"

namespace zelvora::test {
namespace {

class GroupMemberAvatarsTest : public GroupFixture {
protected:
    void SetUp() override {
        // Pictures and requests keep their real limits: shrunk a hundredfold
        // they time out on a busy machine.
        clock.setDelayDivisor(1);
        GroupFixture::SetUp();
        picture = putPicture(QStringLiteral("avatars/bob.png"), QColor(220, 20, 20), 100);
        missing = picture.left(picture.indexOf(QStringLiteral("/objects/"))) +
                  QStringLiteral("/objects/avatars/nobody.png");
    }
    // alice, bob with a picture, carol with one that is not there.
    QJsonObject membersFrame() const {
        return {{"type", "group_members_response"},
                {"conversationId", group},
                {"data",
                 QJsonArray{QJsonObject{{"userId", alice}, {"displayName", "alice"}, {"role", 2}},
                            QJsonObject{{"userId", bob},
                                        {"displayName", QStringLiteral("鲍勃")},
                                        {"avatarUrl", picture},
                                        {"role", 0}},
                            QJsonObject{{"userId", carol},
                                        {"displayName", QStringLiteral("陈思思")},
                                        {"avatarUrl", missing},
                                        {"role", 0}}}}};
    }
    // The colour at `offset` from the centre of the avatar of `row`, whose
    // avatar box starts `left` pixels into the row and is `side` wide.
    static QColor avatarPixel(QAbstractItemView* view, int row, int left, int side,
                              QPoint offset = {}) {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        const QImage shot = view->viewport()->grab().toImage();
        const QPoint centre(r.left() + left + side / 2, r.center().y());
        return shot.pixelColor(centre + offset);
    }
    static bool reddish(const QColor& c) {
        return c.red() > 180 && c.green() < 80 && c.blue() < 80;
    }
    // A point of the letter avatar outside its letter.
    static QPoint ringOffset(int side) { return {0, -(side / 2 - 3)}; }
    static int rowOf(QAbstractItemModel* model, const QString& id, int role) {
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, 0).data(role).toString() == id) return r;
        return -1;
    }
    // Waits until the picture row shows red and the failing row the letter
    // avatar of `failingName`.
    void expectPictures(QAbstractItemView* view, int pictureRow, int failingRow, int left, int side,
                        const QString& failingName) {
        EXPECT_TRUE(waitUntil([&] { return reddish(avatarPixel(view, pictureRow, left, side)); }))
            << "the picture never showed: "
            << avatarPixel(view, pictureRow, left, side).name().toStdString();
        EXPECT_TRUE(waitUntil([&] {
            return avatarPixel(view, failingRow, left, side, ringOffset(side)) ==
                   ui::personAvatarColor(failingName);
        })) << "no letter avatar where the picture fails";
        // Outside the circle's corner the row's own ground shows, not the picture.
        EXPECT_FALSE(
            reddish(avatarPixel(view, pictureRow, left, side, {-side / 2 + 1, -side / 2 + 1})));
    }
    QString picture;
    QString missing;
};

TEST_F(GroupMemberAvatarsTest, MemberPageRowsShowPicturesAndTheLetterAvatarOnFailure) {
    nav->push(Route{new QWidget, RouteTransition::none});
    auto* page = new groups::GroupMemberManagePage(*sync, group, true, true, 0);
    nav->push(Route{page, RouteTransition::none});
    // The server's own answer first, then the one with pictures.
    ASSERT_TRUE(waitUntil([page] { return page->members().size() == 3; }));
    page->onGroupEvent(membersFrame());
    ASSERT_EQ(page->members().size(), 3);
    QAbstractItemModel* model = page->list()->model();
    const int bobRow = rowOf(model, bob, groups::GroupMemberListModel::UserIdRole);
    const int carolRow = rowOf(model, carol, groups::GroupMemberListModel::UserIdRole);
    ASSERT_GE(bobRow, 0);
    ASSERT_GE(carolRow, 0);
    expectPictures(page->list(), bobRow, carolRow, 16, 44,
                   model->index(carolRow, 0).data(Qt::DisplayRole).toString());
}

TEST_F(GroupMemberAvatarsTest, TransferSheetShowsPicturesAndTheLetterAvatarOnFailure) {
    auto* page = openPage(groupChatMap());
    page->onGroupEvent(membersFrame());
    groups::showTransferOwnerPicker(*page, *sync);
    ui::ModalLayer* sheet = topLayer();
    ASSERT_NE(sheet, nullptr);
    auto* layer = qobject_cast<ui::BottomSheetLayer*>(sheet);
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(layer->extent().has_value());
    EXPECT_DOUBLE_EQ(layer->share(), 0.55);
    EXPECT_DOUBLE_EQ(layer->extent()->minimum, 0.35);
    EXPECT_DOUBLE_EQ(layer->extent()->maximum, 0.85);
    auto* list = sheet->findChild<QListWidget*>(QStringLiteral("candidates"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    const int carolRow = rowOf(list->model(), carol, Qt::UserRole);
    expectPictures(list, rowOf(list->model(), bob, Qt::UserRole), carolRow, 16, 44,
                   list->model()->index(carolRow, 0).data(Qt::DisplayRole).toString());
}

TEST_F(GroupMemberAvatarsTest, InviteSheetShowsPicturesAndTheLetterAvatarOnFailure) {
    const QString dave = server->addUser("dave", "secret-pass", QStringLiteral("戴夫"));
    server->addFriendship(alice, dave);
    await(db->auxiliary().saveFriends(
        {QVariantMap{
             {"userId", bob}, {"displayName", QStringLiteral("鲍勃")}, {"avatarUrl", picture}},
         QVariantMap{
             {"userId", dave}, {"displayName", QStringLiteral("戴夫")}, {"avatarUrl", missing}}}));
    auto* page = openPage(groupChatMap());
    sync->fireAndForget(groups::showInviteMemberPicker(*page, *sync));
    ui::ModalLayer* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = topLayer()) != nullptr; })) << "no sheet";
    auto* layer = qobject_cast<ui::BottomSheetLayer*>(sheet);
    ASSERT_TRUE(layer && layer->extent().has_value());
    EXPECT_DOUBLE_EQ(layer->share(), 0.65);
    EXPECT_DOUBLE_EQ(layer->extent()->minimum, 0.4);
    EXPECT_DOUBLE_EQ(layer->extent()->maximum, 0.9);
    auto* list = sheet->findChild<groups::PickListView*>(QStringLiteral("friends"));
    ASSERT_NE(list, nullptr);
    // bob is in the group ("已在群中", no tick); dave is not (a tick first). Both
    // avatars stand in one column: bob's row keeps the tick's room empty.
    const int bobRow = rowOf(list->model(), bob, groups::PickListModel::IdRole);
    const int daveRow = rowOf(list->model(), dave, groups::PickListModel::IdRole);
    ASSERT_GE(bobRow, 0);
    ASSERT_GE(daveRow, 0);
    EXPECT_TRUE(waitUntil([&] { return reddish(avatarPixel(list, bobRow, 16 + 22 + 12, 40)); }))
        << "the picture never showed where the other rows' avatars stand";
    EXPECT_FALSE(reddish(avatarPixel(list, bobRow, 16 + 22 + 12, 40, {-30, 0})))
        << "the member's avatar starts left of the others'";
    EXPECT_TRUE(waitUntil([&] {
        return avatarPixel(list, daveRow, 16 + 22 + 12, 40, ringOffset(40)) ==
               ui::personAvatarColor(QStringLiteral("戴夫"));
    })) << "no letter avatar where the picture fails";
}

// A picture that arrives repaints the rows that show it, not the whole list
// (scrolling a large group fetches one picture after another).
TEST_F(GroupMemberAvatarsTest, ArrivingPictureRepaintsOnlyTheRowsShowingIt) {
    const QString late = putPicture(QStringLiteral("avatars/late.png"), QColor(220, 20, 20), 100);
    const QString latePath = QStringLiteral("/objects/avatars/late.png");
    // Two members share the picture; the others have none.
    const QString erin = server->addUser("erin", "secret-pass", QStringLiteral("艾琳"), late);
    const QString frank = server->addUser("frank", "secret-pass", QStringLiteral("弗兰克"), late);
    const QString crowd =
        server->addGroup(QStringLiteral("读书"), alice, {bob, erin, carol, frank});
    int answers = 0;
    QObject counting;
    QObject::connect(sync, &sync::SyncService::groupEvents, &counting,
                     [&](const QJsonObject& frame) {
                         if (frame.value("type").toString() == "group_members_response") ++answers;
                     });
    // A cache folder of this test's own: test programs running side by side
    // share the process-wide one.
    QTemporaryDir cacheDir;
    ui::ImageCache cache(cacheDir.path());
    ui::NetworkImageLoader::instance().setCache(&cache);
    const auto restoreCache = qScopeGuard(
        [] { ui::NetworkImageLoader::instance().setCache(&ui::ImageCache::instance()); });
    // Held back long enough for the list to settle first, whatever the load.
    server->setRequestDelay(2000, latePath);
    nav->push(Route{new QWidget, RouteTransition::none});
    auto* page = new groups::GroupMemberManagePage(*sync, crowd, true, true, 0);
    nav->push(Route{page, RouteTransition::none});
    // Every answer the page asked for is in before the picture comes.
    ASSERT_TRUE(waitUntil([&] {
        return page->members().size() == 5 && !aliceSent("get_group_members").isEmpty() &&
               answers >= aliceSent("get_group_members").size();
    })) << "the members never came";
    QListView* list = page->list();
    QAbstractItemModel* model = list->model();
    const int erinRow = rowOf(model, erin, groups::GroupMemberListModel::UserIdRole);
    const int frankRow = rowOf(model, frank, groups::GroupMemberListModel::UserIdRole);
    ASSERT_GE(erinRow, 0);
    ASSERT_GE(frankRow, 0);
    ASSERT_TRUE(waitUntil([&] { return server->openRequests(latePath) > 0; }))
        << "the picture was never asked for";
    pump(50);
    ASSERT_FALSE(reddish(avatarPixel(list, erinRow, 16, 44)))
        << "the picture came before the list settled";
    const QRegion showing = QRegion(list->visualRect(model->index(erinRow, 0))) +
                            list->visualRect(model->index(frankRow, 0));
    ViewportPaintProbe probe(list->viewport());
    probe.recording = true;
    const auto shows = [&](int row) {
        probe.recording = false;  // a grab paints too
        const bool red = reddish(avatarPixel(list, row, 16, 44));
        probe.recording = true;
        return red;
    };
    EXPECT_TRUE(waitUntil([&] { return shows(erinRow) && shows(frankRow); }, 20000))
        << "the picture never showed";
    EXPECT_TRUE(waitUntil([&] { return (showing - probe.painted).isEmpty(); }))
        << "the rows showing the picture were not repainted when it came";
    probe.recording = false;
    EXPECT_TRUE((probe.painted - showing).isEmpty())
        << "the picture repainted rows that do not show it";
    server->setRequestDelay(0);
}

}  // namespace
}  // namespace zelvora::test
