// Where the page's sub-pages open: pushed on the navigator of a narrow
// window, into the detail pane of a wide one; the back button leaves.

#include "chat/page/chat_page_extensions.h"
#include "page_fixture.h"
#include "render/page_factories.h"
#include "ui/presentation.h"
#include "ui/widgets/glyph_button.h"

namespace zelvora::test {
namespace {

// Clicks in the chat header are followed to the place where the sub-page opens. Placeholder
// widgets with telling object names replace the real pages, so the name of the top page and the
// depth of the stack are enough to judge the result. The hooks that create those pages are shared
// by the whole process, hence SetUp saves them and TearDown puts them back. The tests build their
// own window and container instead of calling openPage(): a Navigator for the narrow case, a
// DetailPaneStack attached to the window for the wide one.
class NavigationTest : public PageFixture {
protected:
    // Stand-ins named after the pages, so the test reads where each opens; the
    // real pages behind these links are walked by the app's entry-point test.
    void SetUp() override {
        PageFixture::SetUp();
        savedLinks = chat::chatPageLinks();
        savedExtensions = chat::chatPageExtensions();
        savedPages = render::pageFactories();
        // Factories are replaced as a whole set, so the change starts from a copy and the others
        // stay in place.
        render::PageFactories pages = savedPages;
        pages.userHome = [](const QString& id) {
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("home:") + id);
            return w;
        };
        render::setPageFactories(std::move(pages));
        chat::chatPageExtensions().chatSettings = [](chat::ChatPage&) {
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("ChatSettingsPage"));
            return w;
        };
        chat::chatPageLinks().groupSettings = [](QSharedPointer<messaging::ChatConversation>,
                                                 bool) {
            auto* w = new QWidget;
            w->setObjectName(QStringLiteral("GroupSettingsPage"));
            return w;
        };
        connectQuietly();
    }
    void TearDown() override {
        chat::chatPageLinks() = savedLinks;
        chat::chatPageExtensions() = savedExtensions;
        render::setPageFactories(savedPages);
        // With null here, closePage() in the base TearDown deletes nothing.
        page = nullptr;  // owned by the navigator or the pane
        PageFixture::TearDown();
    }
    chat::ChatPage* makePage(const QVariantMap& map, bool inPane) {
        ui::ChatRouteArgs args;
        args.conversation = QJsonObject::fromVariantMap(map);
        args.inDetailPane = inPane;
        // The page is made without a parent; the container it is pushed on takes it over.
        return new chat::ChatPage(*sync, args);
    }
    chat::ChatPageLinks savedLinks;
    chat::ChatPageExtensions savedExtensions;
    render::PageFactories savedPages;
};

TEST_F(NavigationTest, ANarrowWindowPushesAndBackPops) {
    window = std::make_unique<QWidget>();
    window->resize(400, 800);
    auto* nav = new Navigator(window.get());
    nav->setGeometry(0, 0, 400, 800);
    // A plain bottom page makes the depths easy to read: 1 before the chat, 2 with it, 3 with a
    // sub-page, and 1 again after Back.
    nav->push(Route{new QWidget, RouteTransition::none});
    window->show();
    chat::ChatPage* chat = makePage(directMap(), false);
    nav->push(slideRoute(chat));
    ASSERT_TRUE(waitUntil([&] { return !chat->chatState()->isInitialLoading(); }));
    ASSERT_TRUE(chat->header()->backShown());

    QTest::mouseClick(chat->header()->titleArea(), Qt::LeftButton);
    ASSERT_EQ(nav->depth(), 3);
    // In a one-to-one chat the title leads to the other person, so the id handed to the factory is
    // bob's, not alice's.
    EXPECT_EQ(nav->top()->objectName(), QStringLiteral("home:") + bob);
    nav->pop();

    QTest::mouseClick(chat->header()->settingsButton(), Qt::LeftButton);
    ASSERT_EQ(nav->depth(), 3);
    EXPECT_EQ(nav->top()->objectName(), QStringLiteral("ChatSettingsPage"));
    nav->pop();

    QPointer<chat::ChatPage> alive(chat);
    QTest::mouseClick(chat->header()->backButton(), Qt::LeftButton);
    EXPECT_EQ(nav->depth(), 1);
    // Qt runs deleteLater() from the event loop, which is not running here. Sending the deferred
    // deletes by hand lets the pointer be checked at once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(NavigationTest, AWideWindowOpensSubPagesInTheDetailPane) {
    const QString group = server->addGroup(QStringLiteral("周末爬山群"), bob, {alice});
    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    auto* stack = new DetailPaneStack(window.get());
    DetailPaneScope::attach(window.get(), stack);
    auto* row = new QHBoxLayout(window.get());
    row->addWidget(new DetailPaneView(stack, new QWidget), 1);
    window->show();
    chat::ChatPage* chat = makePage(groupMap(group), true);
    stack->push(chat);
    ASSERT_TRUE(waitUntil([&] { return !chat->chatState()->isInitialLoading(); }));
    // The page was told it sits in a detail pane, where it shows no back button.
    EXPECT_FALSE(chat->header()->backShown());

    // A group's title opens nothing; its settings are the group's.
    QTest::mouseClick(chat->header()->titleArea(), Qt::LeftButton);
    // The one page is the chat itself.
    EXPECT_EQ(stack->pages().size(), 1);
    QTest::mouseClick(chat->header()->settingsButton(), Qt::LeftButton);
    ASSERT_EQ(stack->pages().size(), 2);
    EXPECT_EQ(stack->top()->objectName(), QStringLiteral("GroupSettingsPage"));
    // The chat page stays under it, open.
    EXPECT_TRUE(chat->isOpen());
    // The scope is released while the window and its stack still exist; TearDown destroys both.
    DetailPaneScope::detach(window.get());
}

}  // namespace
}  // namespace zelvora::test
