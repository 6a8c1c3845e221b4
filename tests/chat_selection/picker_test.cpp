// The forward target picker over a real store file: which rows it offers,
// its filter, the one selection, confirming and going back, a failing
// store, and the road from the root navigator.
#include <QLineEdit>
#include <QListView>

#include "chat/selection/forward_picker_page.h"
#include "chat/selection/forward_target.h"
#include "selection_fixture.h"
#include "ui/navigator.h"
#include "ui/network_image_loader.h"

using namespace zelvora;
using namespace zelvora::chat;
using namespace zelvora::test;

namespace {

// Builds a stored conversation whose last message is the same for each row, so rows differ only in
// id, type, peer name and time. The group fields stay unset; a caller that needs a group fills
// them in afterwards. The time matters, as the picker lists the newest first.
store::Conversation row(const QString& id, int type, std::optional<QString> peerName, qint64 time) {
    store::Conversation c;
    c.id = id;
    c.type = type;
    c.peerUserName = peerName;
    c.lastMessageTime = time;
    c.lastMessageContent = QStringLiteral("最后一条");
    c.lastMessageContentType = 0;
    return c;
}

// Unset and empty are different here. For type 1 an empty remark falls through to the group name,
// but an empty group name is kept as an empty title; only when both are unset does the fixed group
// text appear, even if a peer name is present. For type 0 the group fields are ignored, an empty
// peer name stays empty, and an unset one gives the unknown text.
TEST(ConversationTitle, GroupsAndPeers) {
    struct Case {
        int type;
        std::optional<QString> remark, groupName, peerName;
        const char* title;
    };
    const Case cases[] = {
        {1, QStringLiteral("备注"), QStringLiteral("群名"), {}, "备注"},
        {1, QStringLiteral(""), QStringLiteral("群名"), {}, "群名"},
        {1, {}, QStringLiteral(""), {}, ""},
        {1, {}, {}, QStringLiteral("某人"), "群聊"},
        {0, QStringLiteral("备注"), QStringLiteral("群名"), QStringLiteral("鲍勃"), "鲍勃"},
        {0, {}, {}, QStringLiteral(""), ""},
        {0, {}, {}, {}, "未知会话"},
        {2, {}, {}, {}, "未知会话"},
    };
    for (const Case& c : cases) {
        // A new conversation for each case, so no field is carried over from the case before.
        store::Conversation r;
        r.id = "x";
        r.type = c.type;
        r.groupRemark = c.remark;
        r.groupName = c.groupName;
        r.peerUserName = c.peerName;
        EXPECT_EQ(conversationTitle(r), QString::fromUtf8(c.title)) << c.title;
    }
}

// Pages over a store with five conversations. Tests make pages with make(), act on them through
// tapRow() or the page's own controls, and read what came out of them in results.
class Picker : public SelectionFixture {
protected:
    void SetUp() override {
        SelectionFixture::SetUp();
        // Both the name and the remark contain "Bob", so the filter test can tell a match on the
        // peer name from a match on the group's own texts.
        store::Conversation group = row("g1", 1, std::nullopt, 500);
        group.groupName = QStringLiteral("Bob 的爬山群");
        group.groupRemark = QStringLiteral("bob 群");
        // c-bob is written ahead of g1 but is older (400 against 500), so a list that merely kept
        // the order of writing would fail the order checks.
        await(db->conversations().upsertConversations(
            {row("c-bob", 0, QStringLiteral("Bob Smith"), 400), group,
             row("c-carol", 0, QStringLiteral("carol"), 300),
             row("c-dave", 0, QStringLiteral("Dave"), 200), row("c-nameless", 0, {}, 100)}));
    }
    // Returns a shown page that has finished loading, so a test can read its rows at once. A page
    // that never leaves its loading state fails here. The ASSERT macros cannot be used in a
    // function that returns a value, so after a timeout the test goes on with the page as it is.
    ForwardPickerPage* make(std::optional<QString> current) {
        auto* page = new ForwardPickerPage(*db, std::move(current), window.get());
        page->resize(window->size());
        page->show();
        pages.append(page);
        EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
        // The page is the sender, so the connection ends with it; the fixture's list outlives the
        // pages a test deletes.
        QObject::connect(page, &ForwardPickerPage::closed,
                         [this](const QVariant& v) { results.append(v); });
        return page;
    }
    static QStringList ids(const QList<store::Conversation>& rows) {
        QStringList out;
        for (const store::Conversation& r : rows) out.append(r.id);
        return out;
    }
    // Finds the row by its id rather than its position, which changes with the filter and the
    // left-out conversation, and then clicks the middle of it.
    void tapRow(ForwardPickerPage* page, const QString& id) {
        QListView* list = page->listView();
        for (int i = 0; i < list->model()->rowCount(); ++i) {
            const QModelIndex index = list->model()->index(i, 0);
            if (index.data(ForwardTargetModel::IdRole).toString() != id) continue;
            // A row outside the visible part has a rectangle outside the viewport, and a click
            // there would miss it, so the list scrolls first. The click goes to the viewport
            // because that is the widget which takes an item view's mouse events.
            list->scrollTo(index);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(index).center());
            return;
        }
        ADD_FAILURE() << "no row " << id.toStdString();
    }
    QList<QPointer<ForwardPickerPage>> pages;
    // One entry for each closed signal, in order and across all pages of a test. An invalid value
    // means the page was left without a choice.
    QList<QVariant> results;
};

TEST_F(Picker, OffersEveryStoredConversationButTheCurrentOne) {
    ForwardPickerPage* all = make(std::nullopt);
    // Newest first, as the store keeps them.
    EXPECT_EQ(ids(all->shownTargets()),
              (QStringList{"g1", "c-bob", "c-carol", "c-dave", "c-nameless"}));
    EXPECT_EQ(all->bodyState(), "list");
    // With no role given, data() reads the display text, which is the conversation title: g1 has a
    // name and a remark, and the remark wins.
    EXPECT_EQ(all->listView()->model()->index(0, 0).data().toString(), QStringLiteral("bob 群"));
    EXPECT_EQ(all->listView()->model()->index(4, 0).data().toString(), QStringLiteral("未知会话"));
    EXPECT_EQ(all->listView()->model()->index(1, 0).data(ForwardTargetModel::PreviewRole),
              QStringLiteral("最后一条"));
    ForwardPickerPage* some = make(QStringLiteral("c-carol"));
    // Read from allTargets(), the list the filter works on, so carol is left out of the choice
    // itself and not just hidden.
    EXPECT_EQ(ids(some->allTargets()), (QStringList{"g1", "c-bob", "c-dave", "c-nameless"}));
}

// The query is trimmed, ignores case and may match inside the name: " smi " becomes "smi" and
// finds "Bob Smith". A query of blanks alone filters nothing, so even the row without a peer name
// is shown.
TEST_F(Picker, TheFilterLooksAtThePeerNameOnly) {
    ForwardPickerPage* page = make(std::nullopt);
    struct Case {
        const char* query;
        QStringList shown;
    };
    const Case cases[] = {
        {"   ", {"g1", "c-bob", "c-carol", "c-dave", "c-nameless"}},
        {"BOB", {"c-bob"}},  // never the group through its name or remark
        {" smi ", {"c-bob"}},
        {"CAROL", {"c-carol"}},
        {"群", {}},
        {"", {"g1", "c-bob", "c-carol", "c-dave", "c-nameless"}},
    };
    // One page runs through all the cases, so each query has to replace the one before; the last
    // case brings five rows back after a query that matched none. The rows are read right after
    // setText(), with no wait, so filtering has to be done by the time it returns.
    for (const Case& c : cases) {
        page->searchField()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(ids(page->shownTargets()), c.shown) << c.query;
        EXPECT_EQ(page->bodyState(), c.shown.isEmpty() ? "empty" : "list") << c.query;
    }
    // The clear control empties the field and shows every row again.
    page->searchField()->setText(QStringLiteral("dave"));
    // The clear control is looked up by its accessible name; renaming that label breaks this test
    // as well as what a screen reader says.
    QAbstractButton* clear = nullptr;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("清除")) clear = b;
    ASSERT_TRUE(clear && clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(page->searchField()->text().isEmpty());
    EXPECT_EQ(page->shownTargets().size(), 5);
    EXPECT_FALSE(clear->isVisible());
}

TEST_F(Picker, OneSelectionKeptThroughTheFilterAndConfirmed) {
    ForwardPickerPage* page = make(std::nullopt);
    EXPECT_FALSE(page->confirmButton()->isEnabled());
    EXPECT_EQ(page->confirmButton()->text(), QStringLiteral("请选择联系人"));
    tapRow(page, "c-dave");
    EXPECT_EQ(page->selectedId(), QStringLiteral("c-dave"));
    EXPECT_TRUE(page->confirmButton()->isEnabled());
    EXPECT_EQ(page->confirmButton()->text(), QStringLiteral("确认转发"));
    tapRow(page, "c-dave");  // again: cleared
    EXPECT_FALSE(page->selectedId());
    EXPECT_EQ(page->confirmButton()->text(), QStringLiteral("请选择联系人"));
    tapRow(page, "c-bob");
    tapRow(page, "c-carol");  // replaces the earlier one
    EXPECT_EQ(page->selectedId(), QStringLiteral("c-carol"));

    // The filter now hides the chosen row and leaves only dave. Confirming must still return
    // carol, so the selection may not depend on which rows are visible.
    page->searchField()->setText("dave");
    ASSERT_EQ(ids(page->shownTargets()), QStringList{"c-dave"});
    QTest::mouseClick(page->confirmButton(), Qt::LeftButton);
    ASSERT_EQ(results.size(), 1);
    // The chosen conversation travels as a JSON object with snake case keys, such as
    // peer_user_name, and not as a bare id.
    const QJsonObject chosen = results[0].toJsonObject();
    EXPECT_EQ(chosen.value("id").toString(), "c-carol");
    EXPECT_EQ(chosen.value("peer_user_name").toString(), "carol");
}

TEST_F(Picker, TheKeyboardAloneChoosesAndConfirms) {
    ForwardPickerPage* page = make(std::nullopt);
    QListView* list = page->listView();
    list->setFocus();
    // Setting the current index stands in for the arrow keys; the choice itself has to come from
    // the Space key below.
    for (int i = 0; i < list->model()->rowCount(); ++i) {
        const QModelIndex index = list->model()->index(i, 0);
        if (index.data(ForwardTargetModel::IdRole).toString() == "c-dave")
            list->setCurrentIndex(index);
    }
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(page->selectedId(), QStringLiteral("c-dave"));
    page->confirmButton()->setFocus();
    QTest::keyClick(page->confirmButton(), Qt::Key_Return);
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].toJsonObject().value("id").toString(), "c-dave");

    // Escape, from the filter field too, leaves with nothing chosen.
    ForwardPickerPage* other = make(std::nullopt);
    // A row is chosen first, so the invalid result shows that Escape drops a choice already made.
    // The key goes to the filter field, which must not keep it for itself.
    tapRow(other, "c-bob");
    QTest::keyClick(other->searchField(), Qt::Key_Escape);
    // Two, because the first page's confirmed result is still in the shared list.
    ASSERT_EQ(results.size(), 2);
    EXPECT_FALSE(results[1].isValid());
}

TEST_F(Picker, BackClosesWithoutAResultAndAFailingStoreShowsTheEmptyView) {
    ForwardPickerPage* page = make(std::nullopt);
    tapRow(page, "c-bob");
    QTest::mouseClick(page->backButton(), Qt::LeftButton);
    ASSERT_EQ(results.size(), 1);
    EXPECT_FALSE(results[0].isValid());

    // A store that cannot answer: no spinner for good.
    await(db->closeForLogout());
    // The check that loading ends is inside make(), which waits for it; the lines below only look
    // at the state the page ends in.
    ForwardPickerPage* failing = make(std::nullopt);
    EXPECT_EQ(failing->bodyState(), "empty");
    EXPECT_TRUE(failing->allTargets().isEmpty());

    // A page closed before the store answers takes nothing.
    await(db->switchUser(alice));
    // Made without make(), which would wait for the answer. Deleting it at once leaves the load
    // under way, and the pump gives the late answer time to arrive with the page already gone.
    auto* gone = new ForwardPickerPage(*db, std::nullopt);
    delete gone;
    pump(100);
}

TEST_F(Picker, AnAvatarThatFailedIsFetchedAgainByTheNextPicker) {
    store::Conversation withAvatar = row("c-pic", 0, QStringLiteral("Pic"), 900);
    withAvatar.peerUserAvatar = QStringLiteral("http://127.0.0.1:1/a.png");
    await(db->conversations().upsertConversations({withAvatar}));
    QStringList fetched;
    // Each fetch is recorded and answered with a failure straight away, so the test never touches
    // the network.
    ui::NetworkImageLoader::instance().setFetcher(
        [&](const QUrl& url, std::function<void(std::optional<QByteArray>)> done) {
            fetched.append(url.toString());
            done(std::nullopt);
        });
    ForwardPickerPage* first = make(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return fetched.size() == 1; }));
    // Time for an unwanted second try to show up.
    pump(50);
    EXPECT_EQ(fetched.size(), 1);  // one try per showing
    // The first page goes before the second is made, so the second fetch can only come from the
    // new page.
    delete first;
    ForwardPickerPage* second = make(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return fetched.size() == 2; }));
    EXPECT_EQ(fetched[1], fetched[0]);
    delete second;
    // The loader is a shared instance and the lambda holds fetched by reference, so it has to be
    // removed before this test's locals are gone.
    ui::NetworkImageLoader::instance().setFetcher({});
}

TEST_F(Picker, TheRootNavigatorCarriesTheChosenRowBack) {
    Navigator nav(window.get());
    nav.resize(window->size());
    nav.show();
    auto* root = new QWidget;
    // The root page makes the depth 1, so an open picker is depth 2 and a closed one is 1 again.
    nav.push(Route{root, RouteTransition::none});
    // openForwardPickerPage() is given no navigator; the global key has to point at this one
    // before the first call.
    navigatorKey().setNavigator(&nav);
    Navigator::setAnimationsEnabled(false);

    // Opens the picker, acts on it and returns what its task yields. The task ends only after the
    // page is closed, so it is started first and awaited last; awaiting it at once would never
    // return.
    auto chooseAndConfirm = [&](bool confirm) -> std::optional<QJsonObject> {
        auto task = openForwardPickerPage(*db, QStringLiteral("c-bob"));
        EXPECT_TRUE(waitUntil([&] { return nav.depth() == 2; }));
        auto* page = qobject_cast<ForwardPickerPage*>(nav.top());
        EXPECT_NE(page, nullptr);
        if (!page) return std::nullopt;
        EXPECT_TRUE(waitUntil([&] { return !page->loading(); }));
        EXPECT_EQ(ids(page->allTargets()), (QStringList{"g1", "c-carol", "c-dave", "c-nameless"}));
        if (confirm) {
            page->toggleRow("g1");
            page->confirmForwardTarget();
        } else {
            page->goBack();
        }
        std::optional<QJsonObject> out = await(std::move(task));
        EXPECT_EQ(nav.depth(), 1);
        return out;
    };
    const std::optional<QJsonObject> chosen = chooseAndConfirm(true);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->value("id").toString(), "g1");
    EXPECT_FALSE(chooseAndConfirm(false));
    // The navigator is a local and the animation switch is static, so both are put back for the
    // tests that follow.
    navigatorKey().setNavigator(nullptr);
    Navigator::setAnimationsEnabled(true);
}

}  // namespace
