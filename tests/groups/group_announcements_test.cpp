// The announcements page and the avatar change, against the real devserver.
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

#include "group_fixture.h"
#include "groups/group_announcements_page.h"
#include "groups/group_profile_header.h"
#include "net/upload_service.h"
#include "platform/image_picker.h"

namespace zelvora::test {
namespace {

using groups::GroupAnnouncementsPage;
using groups::GroupSettingsPage;

class FixturePicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override {
        ++asked;
        std::optional<QString> picked = path;  // a copy: the member stays for the next pick
        co_return picked;
    }
    std::optional<QString> path;
    int asked = 0;
};

class GroupAnnouncements : public GroupFixture {
protected:
    GroupAnnouncementsPage* openAnnouncements(const QVariantMap& map) {
        shared = messaging::ChatConversation::create(map);
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page = new GroupAnnouncementsPage(*sync, shared);
        nav->push(Route{page, RouteTransition::none});
        return page;
    }
    void publishThroughDialog(GroupAnnouncementsPage* page, const QString& text) {
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
        auto* field = topLayer()->findChild<QPlainTextEdit*>("announcementField");
        ASSERT_NE(field, nullptr);
        field->setPlainText(text);
        auto* card = qobject_cast<ui::AlertCard*>(topLayer()->content());
        QTest::mouseClick(card->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([] { return topLayer() == nullptr; }));
    }
};

TEST_F(GroupAnnouncements, EditableFollowsCachedRoleFirst) {
    struct Case {
        const char* why;
        QVariantMap map;
        bool editable;
    };
    const QVariantMap cachedMember{{"userId", "me"}, {"role", 0}};
    const QList<Case> cases{
        {"admin listed, cached role 0",
         {{"adminIds", QVariantList{"me"}}, {"_cached_members", QVariantList{cachedMember}}},
         false},
        {"admin listed, not cached",
         {{"adminIds", QVariantList{"me"}},
          {"_cached_members", QVariantList{QVariantMap{{"userId", "x"}, {"role", 2}}}}},
         true},
        {"owner by owner_id", {{"owner_id", "me"}}, true},
        {"cached role 1.7",
         {{"_cached_members", QVariantList{QVariantMap{{"userId", "me"}, {"role", 1.7}}}}},
         true},
        {"nobody", {{"ownerId", "x"}}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(groups::announcementsEditable(c.map, QStringLiteral("me")), c.editable) << c.why;
    EXPECT_FALSE(groups::announcementsEditable({{"ownerId", "me"}}, std::nullopt));
}

TEST_F(GroupAnnouncements, LegacyTextShowsOneCardWithoutDelete) {
    auto* page = openAnnouncements(
        {{"id", group}, {"ownerId", alice}, {"announcement", QStringLiteral("hello")}});
    ASSERT_TRUE(page->canEdit());
    ASSERT_EQ(page->cards().size(), 1);
    EXPECT_EQ(page->deleteButtons().first(), nullptr);
    EXPECT_EQ(page->cards().first()->findChild<QLabel*>("publisher")->text(),
              QStringLiteral("管理员"));
    EXPECT_EQ(page->cards().first()->findChild<QLabel*>("time"), nullptr);
    EXPECT_FALSE(page->emptyLabel()->isVisibleTo(page));
    auto* plain = openAnnouncements({{"id", group}, {"announcement", QStringLiteral("[]")}});
    EXPECT_TRUE(plain->cards().isEmpty());
    EXPECT_TRUE(plain->emptyLabel()->isVisibleTo(plain));
    EXPECT_FALSE(plain->addButton()->isVisibleTo(plain));
}

TEST_F(GroupAnnouncements, PublishAndDeleteRoundTripToBothMembers) {
    auto* page = openAnnouncements({{"id", group}, {"ownerId", alice}});
    ASSERT_TRUE(page->canEdit());
    // Tags are stripped before sending; a bare tag sends nothing.
    publishThroughDialog(page, QStringLiteral("<br>"));
    pump(50);
    EXPECT_TRUE(aliceSent("group_set_announcement").isEmpty());
    publishThroughDialog(page, QStringLiteral(" <b>周六</b> 出发 "));
    ASSERT_TRUE(waitSent("group_set_announcement"));
    EXPECT_EQ(aliceSent("group_set_announcement").first().value("content").toString(),
              QStringLiteral(" 周六 出发 "));
    // The list changes with the server's event, on both sides.
    ASSERT_TRUE(waitUntil([&] { return page->cards().size() == 1; }));
    EXPECT_EQ(page->cards().first()->findChild<QLabel*>("publisher")->text(),
              QStringLiteral("爱丽丝"));
    EXPECT_TRUE(shared->text("announcement").contains(QStringLiteral("出发")));
    const std::optional<QJsonObject> heard = bobClient().take("group_announcement_updated");
    ASSERT_TRUE(heard.has_value());
    EXPECT_TRUE(heard->value("data").toObject().value("announcement").toString().contains("出发"));
    // A plain member's attempt is refused.
    bobClient().send(QJsonObject{
        {"type", "group_set_announcement"}, {"conversationId", group}, {"content", "x"}});
    EXPECT_TRUE(bobClient().take("error").has_value());

    ASSERT_NE(page->deleteButtons().first(), nullptr);
    QTest::mouseClick(page->deleteButtons().first(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
    auto* alert = qobject_cast<ui::AlertDialog*>(topLayer()->content());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("删除公告"));
    EXPECT_EQ(alert->confirmButton()->text(), QStringLiteral("删除"));
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitSent("group_delete_announcement"));
    EXPECT_FALSE(aliceSent("group_delete_announcement")
                     .first()
                     .value("announcementId")
                     .toString()
                     .isEmpty());
    ASSERT_TRUE(waitUntil([&] { return page->cards().isEmpty(); }));
    EXPECT_TRUE(page->emptyLabel()->isVisibleTo(page));
}

TEST_F(GroupAnnouncements, AvatarUploadsThenAnnouncesTheAddress) {
    UploadService uploads(*api);
    GroupSettingsPage::setUploadService(&uploads);
    FixturePicker picker;
    ImagePicker::setCurrent(&picker);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("avatar.jpg"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DevServer::mediaFixture(QStringLiteral("trail.jpg")));
    }
    GroupSettingsPage* page = openPage(groupChatMap());
    ASSERT_TRUE(waitUntil([&] { return page->state().isOwner(); }));
    auto* avatar = page->header()->avatarButton();
    ASSERT_TRUE(avatar->editable());

    // Cancelled: nothing at all.
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return picker.asked == 1; }));
    pump(50);
    EXPECT_FALSE(page->avatarBusy());
    EXPECT_TRUE(aliceSent("group_update").isEmpty());

    // Refused upload: its message, no frame.
    picker.path = path;
    server->failNextRequests(1, 500, QStringLiteral("/appserver/api/upload"),
                             R"({"success":false,"message":"存储已满"})");
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        return toasts.shown.contains(QStringLiteral("存储已满")) ||
               !toasts.shown.filter(QStringLiteral("上传失败")).isEmpty();
    })) << toasts.shown.join(',').toStdString();
    EXPECT_TRUE(aliceSent("group_update").isEmpty());
    EXPECT_FALSE(page->avatarBusy());

    // Uploaded: "group_update" with the address, all three keys, the toast.
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitSent("group_update")) << toasts.shown.join(',').toStdString();
    const QString url = aliceSent("group_update").first().value("avatarUrl").toString();
    EXPECT_FALSE(aliceSent("group_update").first().contains("name"));
    ASSERT_TRUE(url.startsWith(server->origin()));
    EXPECT_FALSE(server->object(url.mid(server->origin().size() + 9)).isEmpty());
    for (const char* key : {"groupAvatar", "avatarUrl", "group_avatar"}) {
        EXPECT_EQ(shared->text(key), url) << key;
        EXPECT_EQ(page->workingCopy()->text(key), url) << key;
    }
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("群头像已更新")));
    EXPECT_FALSE(page->avatarBusy());
    const std::optional<QJsonObject> heard = bobClient().take("group_info_updated");
    ASSERT_TRUE(heard.has_value());
    EXPECT_EQ(heard->value("data").toObject().value("groupAvatar").toString(), url);

    // Closed during the upload: no layer, no frame, no toast.
    server->clearRecords();
    toasts.shown.clear();
    server->stallNextRequests(1, QStringLiteral("/appserver/api/upload"));
    clock.setDelayDivisor(1);  // the stalled request stays open while the page goes
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->avatarBusy(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return server->openRequests(QStringLiteral("/appserver/api/upload")) > 0; }));
    nav->pop();
    ASSERT_TRUE(waitUntil([] { return topLayer() == nullptr; })) << "the progress layer stayed";
    pump(100);
    EXPECT_TRUE(aliceSent("group_update").isEmpty());
    EXPECT_TRUE(toasts.shown.isEmpty());
    ImagePicker::setCurrent(nullptr);
    GroupSettingsPage::setUploadService(nullptr);
}

}  // namespace
}  // namespace zelvora::test
