// One person looks the same wherever the app shows them: the places below
// draw carol without a picture (and with the placeholder service's seeded
// picture, which is no picture of hers) as the chat list's letter avatar,
// in the colour her name picks and in the shape of the place.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <functional>

#include "account/saved_account_row.h"
#include "contacts/contact_list_view.h"
#include "contacts/friend_requests_page.h"
#include "contacts/profile_header.h"
#include "group_fixture.h"
#include "groups/create_group_page.h"
#include "groups/group_avatar_face.h"
#include "groups/group_member_grid.h"
#include "groups/group_pick_list.h"
#include "settings/round_avatar.h"
#include "support/async.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/painters/letter_avatar.h"
#include "ui/widgets/avatar_view.h"

using namespace zelvora;

namespace {

const QString kName = QStringLiteral("陈思思");
// What the devserver's placeholder service hands out for a user id.
const QString kSeeded = QStringLiteral("http://127.0.0.1:9/seed/u-carol/200");

struct Place {
    const char* name;
    // Builds the place showing carol with `url` inside `host`; returns the
    // avatar's box in the host's coordinates once it is drawn.
    std::function<QRect(QWidget* host, const QString& url)> build;
    bool round;
};

QList<Place> places() {
    return {
        {"avatar widget",
         [](QWidget* host, const QString& url) {
             auto* w = new ui::PersonAvatar(kName, url, 44, -1, host);
             w->show();
             return w->geometry();
         },
         true},
        {"group member tile",
         [](QWidget* host, const QString& url) {
             auto* tile = new groups::GroupMemberTile(host);
             tile->setMember({{"displayName", kName}, {"avatarUrl", url}},
                             groups::GroupMemberTile::Badge::none);
             tile->show();
             return QRect(tile->face()->mapTo(host, QPoint(0, 0)), tile->face()->size());
         },
         true},
        {"me header avatar",
         [](QWidget* host, const QString& url) {
             auto* w = new settings::RoundAvatar(72, {}, host);
             w->setName(kName);
             w->setUrl(url);
             w->show();
             return w->geometry();
         },
         true},
        {"saved account row",
         [](QWidget* host, const QString& url) {
             SavedAccount a;
             a.userId = QStringLiteral("u-carol");
             a.username = QStringLiteral("carol");
             a.displayName = kName;
             a.avatarUrl = url;
             auto* row = new SavedAccountRow(a, host);
             row->resize(360, 64);
             row->show();
             return QRect(16, (row->height() - 40) / 2, 40, 40);
         },
         false},
        {"profile header",
         [](QWidget* host, const QString& url) {
             auto* header =
                 new contacts::ProfileHeader({url, kName, "carol", 0, "", "", {}, true}, host);
             header->resize(400, header->sizeHint().height());
             // Its entrance runs once it is on screen.
             host->show();
             header->show();
             EXPECT_TRUE(test::waitUntil([&] { return header->progress() >= 1.0; }, 5000))
                 << "the header's entrance never ended";
             return header->avatarRect();
         },
         true},
    };
}

bool hasWhite(const QImage& shot, const QRect& box) {
    const QRect middle =
        box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4);
    for (int x = middle.left(); x <= middle.right(); ++x)
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            if (shot.pixelColor(x, y).lightness() > 240) return true;
    return false;
}

}  // namespace

TEST(OneAvatarLook, EveryPlaceDrawsThePersonAsTheChatListDoes) {
    const QColor colour = ui::personAvatarColor(kName);
    for (const QString& url : {QString(), kSeeded}) {
        for (const Place& place : places()) {
            SCOPED_TRACE(std::string(place.name) + " url=" + url.toStdString());
            QWidget host;
            host.setStyleSheet(QStringLiteral("background: white;"));
            host.resize(420, 420);
            const int inFlight = ui::NetworkImageLoader::instance().inFlight();
            const QRect box = place.build(&host, url);
            host.show();
            // The seeded placeholder is not fetched: there is nothing to wait for.
            EXPECT_EQ(ui::NetworkImageLoader::instance().inFlight(), inFlight);
            const QImage shot = host.grab().toImage();
            const qreal dpr = shot.devicePixelRatio();
            const auto at = [&](double fx, double fy) {
                return shot.pixelColor(
                    (QPointF(box.left() + box.width() * fx, box.top() + box.height() * fy) * dpr)
                        .toPoint());
            };
            // Left of the letter: the name's colour, no grey and no picture.
            EXPECT_EQ(at(0.12, 0.5).rgb(), colour.rgb()) << at(0.12, 0.5).name().toStdString();
            EXPECT_TRUE(hasWhite(shot, QRect(box.topLeft() * dpr, box.size() * dpr)))
                << "no letter";
            // The shape: a circle leaves its box's corner to the ground.
            if (place.round)
                EXPECT_NE(at(0.04, 0.04).rgb(), colour.rgb());
            else
                EXPECT_EQ(at(0.5, 0.03).rgb(), colour.rgb());
        }
    }
}

TEST(OneAvatarLook, OnlyPicturesOfTheirOwnCount) {
    struct Case {
        QString url;
        bool picture;
    };
    const QList<Case> cases{
        {"", false},
        {"avatar.png", false},
        {"ftp://host/a.png", false},
        {kSeeded, false},
        {"https://img.example/seed/abc/100", false},
        {"http://127.0.0.1:9/objects/avatars/carol.png", true},
        // The devserver's own fixtures live under objects/seed/: real pictures.
        {"http://127.0.0.1:9/objects/seed/moments/a-1.jpg", true},
        {"http://127.0.0.1:9/seed/abc", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::isAvatarPicture(c.url), c.picture) << c.url.toStdString();
}

TEST(OneAvatarLook, TheSamePersonPaintsTheSamePixelsAtTheSameSize) {
    // The painter the rows use and the widget the pages use agree pixel for pixel.
    QImage painted(44, 44, QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter p(&painted);
        ui::paintPersonAvatar(p, QRectF(0, 0, 44, 44), -1, kName, kSeeded);
    }
    ui::PersonAvatar widget(kName, QString(), 44);
    widget.setAttribute(Qt::WA_TranslucentBackground);
    QImage grabbed(44, 44, QImage::Format_ARGB32_Premultiplied);
    grabbed.fill(Qt::transparent);
    widget.render(&grabbed, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(painted, grabbed);
    // A group keeps its own gradient look by its name.
    groups::GroupAvatarFace face(44, true);
    face.setSource(QStringLiteral("周末爬山群"), QString());
    QImage group(44, 44, QImage::Format_ARGB32_Premultiplied);
    group.fill(Qt::transparent);
    face.render(&group, QPoint(), QRegion(), QWidget::DrawChildren);
    QImage view(44, 44, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::transparent);
    ui::GroupAvatar groupView(QStringLiteral("周末爬山群"), QString(), 44, -1);
    groupView.render(&view, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(group, view);
}

namespace zelvora::test {
namespace {

// The box of the pixels in `colour` inside `area`: the avatar's shape there.
QRect colourBox(const QImage& shot, const QRect& area, const QColor& colour) {
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.pixelColor(x, y).rgb() == colour.rgb()) box |= QRect(x, y, 1, 1);
    return box;
}

// A tenth in from a corner of its box a circle shows the ground and a rounded
// square (corners up to a third of its side) its own colour.
bool cornerFilled(const QImage& shot, const QRect& box, const QColor& colour) {
    const QPoint probe(box.left() + box.width() / 10, box.top() + box.height() / 10);
    return shot.pixelColor(probe).rgb() == colour.rgb();
}

class OneAvatarShapeTest : public GroupFixture {};

}  // namespace

// The places of the contacts and create-group pages whose avatars are rounded
// squares; carol has no picture there, so her letter avatar shows the shape.
TEST_F(OneAvatarShapeTest, EveryPlaceDrawsItsOwnShape) {
    const QColor colour = ui::personAvatarColor(kName);
    const QString sender = server->addUser("sisi", "secret-pass", kName);
    server->addFriendRequest(sender, alice, QString());
    struct Shape {
        const char* place;
        // Shows carol in `host`; returns the area, in the host's pixels, that
        // holds her avatar and nothing else in her colour.
        std::function<QRect(QWidget* host)> build;
        bool round;
    };
    contacts::ContactEntry carolEntry;
    carolEntry.id = carol;
    carolEntry.name = kName;
    carolEntry.sectionKey = QStringLiteral("C");
    const auto contactList = [&](QWidget* host, bool search) {
        auto* model = new contacts::ContactListModel(host);
        contacts::ContactSections sections;
        sections.byKey[std::size_t(contacts::ContactSections::indexOfKey("C"))] = {carolEntry};
        sections.flat = {carolEntry};
        model->setSections(sections);
        model->setLoading(false);
        if (search) model->showSearch(QStringLiteral("陈"), {carolEntry});
        auto* view = new contacts::ContactListView(host);
        view->setListModel(model);
        view->setGeometry(host->rect());
        view->show();
        for (int r = 0; r < model->rowCount(); ++r) {
            const auto kind = model->kindAt(r);
            if (kind == contacts::ContactListModel::RowKind::contact ||
                kind == contacts::ContactListModel::RowKind::result) {
                const QRect row = view->visualRect(model->index(r));
                return QRect(view->viewport()->mapTo(host, row.topLeft()), row.size());
            }
        }
        ADD_FAILURE() << "no row for carol";
        return QRect();
    };
    const QList<Shape> shapes{
        {"contacts list row", [&](QWidget* host) { return contactList(host, false); }, false},
        {"contacts search result", [&](QWidget* host) { return contactList(host, true); }, false},
        {"friend request tile",
         [&](QWidget* host) {
             auto* page = new contacts::FriendRequestsPage(sync, false, host);
             page->setGeometry(host->rect());
             page->show();
             EXPECT_TRUE(waitUntil([&] { return !page->tiles(0).isEmpty(); }, 10000))
                 << "the pending request never showed";
             if (page->tiles(0).isEmpty()) return QRect();
             QWidget* tile = page->tiles(0).first();
             return QRect(tile->mapTo(host, QPoint(0, 0)), tile->size());
         },
         false},
        {"create group candidate",
         [&](QWidget* host) {
             auto* page = new groups::CreateGroupPage(
                 *sync, {QVariantMap{{"userId", carol}, {"displayName", kName}}});
             page->setParent(host);
             page->setGeometry(host->rect());
             page->show();
             QListView* list = page->list();
             const QRect row = list->visualRect(list->model()->index(0, 0));
             return QRect(list->viewport()->mapTo(host, row.topLeft()), row.size());
         },
         false},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.place);
        QWidget host;
        host.setStyleSheet(QStringLiteral("background: white;"));
        host.resize(420, 600);
        host.show();
        const QRect area = shape.build(&host);
        ASSERT_FALSE(area.isEmpty());
        const QImage shot = host.grab().toImage();
        const qreal dpr = shot.devicePixelRatio();
        const QRect box = colourBox(
            shot, QRect((QPointF(area.topLeft()) * dpr).toPoint(), area.size() * dpr), colour);
        ASSERT_GE(box.width(), 20) << "carol's letter avatar is not there";
        EXPECT_EQ(cornerFilled(shot, box, colour), !shape.round)
            << (shape.round ? "a square where a circle belongs"
                            : "a circle where a square belongs");
    }
}

}  // namespace zelvora::test
