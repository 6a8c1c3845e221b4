// The announcements page and the avatar change, against the real devserver.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

#include "group_fixture.h"
#include "groups/group_announcement_list.h"
#include "groups/group_announcements_page.h"
#include "groups/group_profile_header.h"
#include "net/upload_service.h"
#include "platform/image_picker.h"
#include "support/accessibility_check.h"
#include "ui/tokens.h"

namespace zelvora::test {
namespace {

using groups::GroupAnnouncementsPage;
using groups::GroupSettingsPage;

// Answers image picks without opening a dialog. The avatar test installs it as the current picker
// and steers it through its two fields.
class FixturePicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override {
        // Counted before the answer is given, so a test can wait for a pick that ends in a cancel
        // and leaves no other trace.
        ++asked;
        std::optional<QString> picked = path;  // a copy: the member stays for the next pick
        co_return picked;
    }
    // While this is empty, a pick counts as cancelled. Once set, every later pick returns the same
    // file.
    std::optional<QString> path;
    int asked = 0;
};

// Drives the announcements page and the avatar change as the group's owner, with a second client
// listening as a plain member. An edit travels from the page as a message to the server, and the
// list changes only when the server's event comes back. The tests therefore check what was sent
// first, and then wait for the rows. The conversation in shared is the one the page reads, so its
// text can be compared with what the page shows.
class GroupAnnouncements : public GroupFixture {
protected:
    // Replaces shared with a conversation built from the map and opens the page above a blank
    // route, so there is a page beneath it. A second call in the same test pushes another pair on
    // top and leaves the first page on the stack.
    GroupAnnouncementsPage* openAnnouncements(const QVariantMap& map) {
        shared = messaging::ChatConversation::create(map);
        nav->push(Route{new QWidget, RouteTransition::none});
        auto* page = new GroupAnnouncementsPage(*sync, shared);
        nav->push(Route{page, RouteTransition::none});
        return page;
    }
    // Returns once the dialog has closed, which says nothing about whether a message was sent.
    // Callers check that themselves, since text made only of tags closes the dialog too.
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
    // Builds the text form in which a conversation holds its announcement records: a JSON array in
    // the single "announcement" value.
    static QString recordsText(const QJsonArray& records) {
        return QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact));
    }
    // The contents of the list's rows, in order.
    static QStringList contents(groups::AnnouncementListView* list) {
        QStringList out;
        for (int r = 0; r < list->listModel()->rowCount(); ++r)
            out << list->listModel()->rowAt(r)->content;
        return out;
    }
    // Waits for the alert, confirms it and waits until it has gone, so the next step starts
    // without a layer. The request it causes may still be on its way when this returns.
    void confirmTopAlert() {
        ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
        auto* alert = qobject_cast<ui::AlertDialog*>(topLayer()->content());
        ASSERT_NE(alert, nullptr);
        QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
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
    // The cached role decides whenever the user is among the cached members: role 0 overrules the
    // admin list in the first case. In the second case only somebody else is cached, so the admin
    // list counts. A fractional role of 1.7 still allows editing.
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
    // Without a user id nobody can match the owner, so the answer is no.
    EXPECT_FALSE(groups::announcementsEditable({{"ownerId", "me"}}, std::nullopt));
}

TEST_F(GroupAnnouncements, LegacyTextShowsOneCardWithoutDelete) {
    // The value is plain text and not a JSON array, so it becomes a single record that has no id,
    // publisher or time of its own.
    auto* page = openAnnouncements(
        {{"id", group}, {"ownerId", alice}, {"announcement", QStringLiteral("hello")}});
    // Alice may edit here, so the missing delete button below comes from the record and not from
    // her role.
    ASSERT_TRUE(page->canEdit());
    groups::AnnouncementListModel* model = page->listView()->listModel();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_FALSE(model->rowAt(0)->deletable);
    EXPECT_TRUE(page->listView()->deleteButtonRect(0).isEmpty());
    // With no publisher in the record, the card falls back to a general label, and the time stays
    // empty.
    EXPECT_EQ(model->rowAt(0)->publisher, QStringLiteral("管理员"));
    EXPECT_TRUE(model->rowAt(0)->time.isEmpty());
    EXPECT_FALSE(page->emptyLabel()->isVisibleTo(page));
    // An empty array means no announcements, so it must not appear as a card that reads "[]". This
    // map also names no owner, which hides the add button.
    auto* plain = openAnnouncements({{"id", group}, {"announcement", QStringLiteral("[]")}});
    EXPECT_EQ(plain->listView()->listModel()->rowCount(), 0);
    EXPECT_TRUE(plain->emptyLabel()->isVisibleTo(plain));
    EXPECT_FALSE(plain->addButton()->isVisibleTo(plain));
}

TEST_F(GroupAnnouncements, PublishAndDeleteRoundTripToBothMembers) {
    auto* page = openAnnouncements({{"id", group}, {"ownerId", alice}});
    ASSERT_TRUE(page->canEdit());
    // Tags are stripped before sending; a bare tag sends nothing.
    publishThroughDialog(page, QStringLiteral("<br>"));
    // Nothing can be waited for when nothing should happen, so the event loop runs for a moment to
    // give a wrong message the chance to go out.
    pump(50);
    EXPECT_TRUE(aliceSent("group_set_announcement").isEmpty());
    publishThroughDialog(page, QStringLiteral(" <b>周六</b> 出发 "));
    ASSERT_TRUE(waitSent("group_set_announcement"));
    // Only the tags go: the spaces at both ends and between the words are sent as typed.
    EXPECT_EQ(aliceSent("group_set_announcement").first().value("content").toString(),
              QStringLiteral(" 周六 出发 "));
    // The list changes with the server's event, on both sides.
    groups::AnnouncementListView* list = page->listView();
    ASSERT_TRUE(waitUntil([&] { return list->listModel()->rowCount() == 1; }));
    // The publisher's name was not part of what the dialog sent; it comes with the server's
    // record.
    EXPECT_EQ(list->listModel()->rowAt(0)->publisher, QStringLiteral("爱丽丝"));
    EXPECT_TRUE(shared->text("announcement").contains(QStringLiteral("出发")));
    // Bob's client hears the same change, so the event reaches members other than the sender.
    const std::optional<QJsonObject> heard = bobClient().take("group_announcement_updated");
    ASSERT_TRUE(heard.has_value());
    EXPECT_TRUE(heard->value("data").toObject().value("announcement").toString().contains("出发"));
    // A plain member's attempt is refused.
    bobClient().send(QJsonObject{
        {"type", "group_set_announcement"}, {"conversationId", group}, {"content", "x"}});
    // The error must come from the server, because this message goes out directly and passes no
    // page that could hold it back.
    EXPECT_TRUE(bobClient().take("error").has_value());

    ASSERT_FALSE(list->deleteButtonRect(0).isEmpty());
    // The click goes to the viewport at the place deleteButtonRect() gives for the row, as the
    // button is an area of the card.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->deleteButtonRect(0).center());
    ASSERT_TRUE(waitUntil([] { return topLayer() != nullptr; }));
    auto* alert = qobject_cast<ui::AlertDialog*>(topLayer()->content());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->titleLabel()->text(), QStringLiteral("删除公告"));
    EXPECT_EQ(alert->confirmButton()->text(), QStringLiteral("删除"));
    QTest::mouseClick(alert->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitSent("group_delete_announcement"));
    // The server finds the record by its id, so the request has to carry one.
    EXPECT_FALSE(aliceSent("group_delete_announcement")
                     .first()
                     .value("announcementId")
                     .toString()
                     .isEmpty());
    // The row stays until the server confirms the deletion; only then does the empty label return.
    ASSERT_TRUE(waitUntil([&] { return list->listModel()->rowCount() == 0; }));
    EXPECT_TRUE(page->emptyLabel()->isVisibleTo(page));
}

TEST_F(GroupAnnouncements, CardHeightsFollowTheWidth) {
    const QString longText = QStringLiteral("周六早上八点集合，带水和防晒。").repeated(12);
    // The first record wraps over several lines at both widths and the second fits on one, so only
    // the first may change its height.
    shared = messaging::ChatConversation::create(
        {{"id", group},
         {"ownerId", alice},
         {"announcement",
          recordsText({QJsonObject{{"id", "a1"},
                                   {"content", longText},
                                   {"publisherName", QStringLiteral("林小雨")},
                                   {"publishedAt", clock.nowMs() - 60'000}},
                       QJsonObject{{"id", "a2"}, {"content", QStringLiteral("短")}}})}});
    GroupAnnouncementsPage page(*sync, shared);
    page.resize(480, 900);
    page.show();
    groups::AnnouncementListView* list = page.listView();
    groups::AnnouncementDelegate* cards = list->cardDelegate();
    // Asks the view anew at each call, because every resize moves the rows and a stored rectangle
    // would be out of date.
    const auto rectOf = [&](int row) { return list->visualRect(list->listModel()->index(row)); };
    // A row can have a height before its text has been laid out, so both are waited for before the
    // wide values are noted.
    ASSERT_TRUE(waitUntil([&] { return rectOf(0).height() > 0 && cards->contentLines(0) > 0; }));
    const int wideHeight = rectOf(0).height();
    const int wideLines = cards->contentLines(0);
    const int shortHeight = rectOf(1).height();
    EXPECT_GT(wideLines, 1);
    EXPECT_EQ(cards->contentLines(1), 1);

    // Narrower: the long card gets more lines, each 1.6 times the font size high.
    page.resize(260, 900);
    // The list lays its rows out again on the next turn of the event loop.
    const auto settled = [&] { return rectOf(1).top() >= rectOf(0).bottom(); };
    ASSERT_TRUE(waitUntil([&] { return rectOf(0).height() > wideHeight && settled(); }))
        << "the height stayed at the old width's " << wideHeight
        << " or the cards overlap: " << rectOf(0).top() << "+" << rectOf(0).height() << " / "
        << rectOf(1).top() << " w " << list->viewport()->width();
    const int narrowLines = cards->contentLines(0);
    EXPECT_GT(narrowLines, wideLines);
    const double line = groups::AnnouncementDelegate::contentLineHeight();
    // All growth must come from the added lines: with three more lines the card grows by three
    // line heights. The tolerance of 1.5 allows for rounding to whole pixels.
    EXPECT_NEAR(rectOf(0).height() - wideHeight, (narrowLines - wideLines) * line, 1.5);
    // Guards the spacing itself: the line height has to exceed the font's own height by more than
    // 5 percent, or the comparison above could hold with tightly set lines.
    EXPECT_GT(line, QFontMetricsF(textStyle28().font()).height() * 1.05);
    EXPECT_EQ(rectOf(1).height(), shortHeight);
    EXPECT_LE(rectOf(0).width(), list->viewport()->width());

    // Wide again: the first heights come back, not the narrow ones.
    page.resize(480, 900);
    // A height remembered from the narrow layout would show here, since the width is again the one
    // wideHeight was measured at.
    ASSERT_TRUE(waitUntil([&] { return rectOf(0).height() == wideHeight && settled(); }))
        << rectOf(0).height() << " instead of " << wideHeight;
    EXPECT_EQ(cards->contentLines(0), wideLines);
    // Painting reuses the layouts made for the width.
    const int made = cards->layoutsMade();
    // repaint() paints at once and does not wait for the event loop, so the counter can be
    // compared straight after the two calls.
    list->viewport()->repaint();
    list->viewport()->repaint();
    EXPECT_EQ(cards->layoutsMade(), made);
}

TEST_F(GroupAnnouncements, DeleteAsksForTheRowItWasGiven) {
    auto* page = openAnnouncements({{"id", group}, {"ownerId", alice}});
    groups::AnnouncementListView* list = page->listView();
    for (const char* text : {"一", "二", "三"}) {
        const int before = list->listModel()->rowCount();
        page->sendAnnouncement(QString::fromUtf8(text));
        // Each announcement must have arrived before the next is sent, which fixes their order for
        // the comparison below.
        ASSERT_TRUE(waitUntil([&] { return list->listModel()->rowCount() == before + 1; })) << text;
    }
    // The newest comes first, so the list is the reverse of the order in which the texts were
    // sent.
    ASSERT_EQ(contents(list), (QStringList{"三", "二", "一"}));
    // The ids are noted before anything is deleted, because row numbers shift with each deletion
    // while ids do not.
    const QString middle = list->listModel()->rowAt(1)->id;
    const QString last = list->listModel()->rowAt(2)->id;

    // By keyboard: the second card, Delete, confirmed.
    list->setFocus();
    // Starts on the first card so that one press of Down lands on row 1, the middle one.
    list->setCurrentIndex(list->listModel()->index(0));
    QTest::keyClick(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Delete);
    confirmTopAlert();
    ASSERT_TRUE(waitSent("group_delete_announcement"));
    EXPECT_EQ(aliceSent("group_delete_announcement").last().value("announcementId").toString(),
              middle);
    ASSERT_TRUE(waitUntil([&] { return list->listModel()->rowCount() == 2; }));
    EXPECT_EQ(contents(list), (QStringList{"三", "一"}));
    // Row 1 now holds the card that was in row 2, so the keyboard user goes on from the same
    // place.
    EXPECT_EQ(list->currentIndex().row(), 1) << "the keyboard left the deleted card's place";

    // By mouse: the delete button of the last card.
    ASSERT_FALSE(list->deleteButtonRect(1).isEmpty());
    // The last card has moved up from row 2 to row 1. Its id is still the one noted as last, which
    // is what the request must name.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->deleteButtonRect(1).center());
    confirmTopAlert();
    // Waits for the second request, as the one sent by keyboard is already on record and would
    // satisfy a wait for the first.
    ASSERT_TRUE(waitSent("group_delete_announcement", 2));
    EXPECT_EQ(aliceSent("group_delete_announcement").last().value("announcementId").toString(),
              last);
    ASSERT_TRUE(waitUntil([&] { return list->listModel()->rowCount() == 1; }));
    EXPECT_EQ(contents(list), (QStringList{"三"}));

    // A click on the card beside the button deletes nothing.
    const QRect card = list->visualRect(list->listModel()->index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.center());
    pump(50);
    EXPECT_EQ(topLayer(), nullptr);
}

TEST_F(GroupAnnouncements, RowsReadAndCopyAsPlainText) {
    // The markup is part of the text here. It was never sent through the dialog, which would have
    // stripped it, so the page has to show, read and copy it unchanged.
    const QString content = QStringLiteral("<a href=\"http://127.0.0.1/\">链接</a> 出发");
    auto* page = openAnnouncements(
        {{"id", group},
         {"ownerId", alice},
         {"announcement", recordsText({QJsonObject{{"id", "a1"},
                                                   {"content", content},
                                                   {"publisherName", QStringLiteral("<b>林</b>")},
                                                   {"publishedAt", clock.nowMs()}}})}});
    groups::AnnouncementListView* list = page->listView();
    ASSERT_EQ(list->listModel()->rowCount(), 1);

    // A reader hears the row's publisher, time and content as written.
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    QString rowName;
    // The list's accessible children can include parts other than rows, so the row is found by its
    // role.
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* child = iface->child(i);
            child && child->role() == QAccessible::ListItem)
            rowName = child->text(QAccessible::Name);
    // The record was published at the clock's present time, so the spoken time begins with the
    // word for today.
    EXPECT_TRUE(rowName.startsWith(QStringLiteral("<b>林</b>，今天 "))) << rowName.toStdString();
    EXPECT_TRUE(rowName.endsWith(content)) << rowName.toStdString();
    page->activateWindow();
    QApplication::setActiveWindow(page->window());
    const AccessibilityReport report = checkAccessibility(page);
    EXPECT_TRUE(report.clean()) << report.describe().toStdString();

    // The menu copies the text as it is, and offers deleting to the owner.
    QGuiApplication::clipboard()->clear();
    QMenu* menu = list->rowMenu(0);
    ASSERT_NE(menu, nullptr);
    QStringList labels;
    for (QAction* a : menu->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"复制", "删除公告"}));
    // Triggering the action needs no open menu. The test deletes the menu afterwards, as it does
    // with each one it gets from rowMenu().
    menu->actions().first()->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), content);
    delete menu;

    // Ctrl+C on the focused card does the same and says so.
    QGuiApplication::clipboard()->clear();
    list->setFocus();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), content);
    EXPECT_TRUE(toasts.shown.contains(QStringLiteral("已复制")));

    // The menu key opens the card's menu; Escape closes it.
    QTest::keyClick(list, Qt::Key_Menu);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }))
        << "no menu";
    EXPECT_EQ(QApplication::activePopupWidget()->objectName(), QStringLiteral("announcementMenu"));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));

    // The legacy record copies but offers no delete, by menu or key.
    auto* legacy = openAnnouncements(
        {{"id", group}, {"ownerId", alice}, {"announcement", QStringLiteral("旧公告")}});
    groups::AnnouncementListView* old = legacy->listView();
    QMenu* oldMenu = old->rowMenu(0);
    ASSERT_NE(oldMenu, nullptr);
    // Alice owns this group as well, so the delete entry is missing because of the old plain text
    // and not because of her role.
    ASSERT_EQ(oldMenu->actions().size(), 1);
    EXPECT_EQ(oldMenu->actions().first()->text(), QStringLiteral("复制"));
    delete oldMenu;
    old->setFocus();
    old->setCurrentIndex(old->listModel()->index(0));
    QTest::keyClick(old, Qt::Key_Delete);
    // Gives a wrongly opened alert time to appear before its absence is checked.
    pump(50);
    EXPECT_EQ(topLayer(), nullptr);
    EXPECT_TRUE(aliceSent("group_delete_announcement").isEmpty());
}

TEST_F(GroupAnnouncements, AvatarUploadsThenAnnouncesTheAddress) {
    UploadService uploads(*api);
    GroupSettingsPage::setUploadService(&uploads);
    FixturePicker picker;
    ImagePicker::setCurrent(&picker);
    const QString path = QDir(dir.path()).filePath(QStringLiteral("avatar.jpg"));
    {
        // The inner block closes the file, so its bytes are on disk before the picker hands out
        // the path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(DevServer::mediaFixture(QStringLiteral("trail.jpg")));
    }
    GroupSettingsPage* page = openPage(groupChatMap());
    // The avatar can be changed only with the right role, so the click has to wait until the page
    // knows its owner.
    ASSERT_TRUE(waitUntil([&] { return page->state().isOwner(); }));
    auto* avatar = page->header()->avatarButton();
    ASSERT_TRUE(avatar->editable());

    // Cancelled: nothing at all.
    QTest::mouseClick(avatar, Qt::LeftButton);
    // The counter shows that the click reached the picker. Without it, the checks for silence
    // would also pass if the click had done nothing.
    ASSERT_TRUE(waitUntil([&] { return picker.asked == 1; }));
    pump(50);
    EXPECT_FALSE(page->avatarBusy());
    EXPECT_TRUE(aliceSent("group_update").isEmpty());

    // Refused upload: its message, no frame.
    picker.path = path;
    // Exactly one upload is made to fail, so the next click goes through with the same file.
    server->failNextRequests(1, 500, QStringLiteral("/appserver/api/upload"),
                             R"({"success":false,"message":"存储已满"})");
    QTest::mouseClick(avatar, Qt::LeftButton);
    // Either toast ends the wait: the message taken from the response body, or one that contains
    // the general upload failure text.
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
    // The update carries the new picture alone; a name in it would touch a field the user did not
    // edit.
    EXPECT_FALSE(aliceSent("group_update").first().contains("name"));
    ASSERT_TRUE(url.startsWith(server->origin()));
    // The stored object is looked up by what remains of the address after the origin and nine more
    // characters. A non-empty result shows that the uploaded bytes arrived.
    EXPECT_FALSE(server->object(url.mid(server->origin().size() + 9)).isEmpty());
    // The address is kept under three keys, and a reader may use any of them. All three must
    // agree, both in the shared conversation and in the page's working copy.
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
    // Being busy does not yet mean the request is out. Waiting until the server holds it makes
    // sure the page closes in the middle of the upload.
    ASSERT_TRUE(waitUntil(
        [&] { return server->openRequests(QStringLiteral("/appserver/api/upload")) > 0; }));
    nav->pop();
    ASSERT_TRUE(waitUntil([] { return topLayer() == nullptr; })) << "the progress layer stayed";
    // Leaves time for anything the closed page might still send or show.
    pump(100);
    EXPECT_TRUE(aliceSent("group_update").isEmpty());
    EXPECT_TRUE(toasts.shown.isEmpty());
    // The picker and the upload service are locals of this test, while the pointers to them
    // outlive it, so both are reset before the locals go.
    ImagePicker::setCurrent(nullptr);
    GroupSettingsPage::setUploadService(nullptr);
}

}  // namespace
}  // namespace zelvora::test
