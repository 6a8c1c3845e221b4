// The wide home layout without a session: split pane arithmetic and drags,
// Escape, tab selection, the rail and its menu.
#include "app/home_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/account_menu.h"
#include "app/nav_rail.h"
#include "app/split_pane.h"
#include "support/async.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/presentation.h"

using namespace zelvora;
using namespace zelvora::app;
using zelvora::test::pump;
using zelvora::test::waitUntil;

namespace {

// A tab page with a field that can hold the focus.
class TabPage : public QWidget {
public:
    // The object name is built from the parameter: index 2 gives "tab2".
    explicit TabPage(int index) : field(new QLineEdit(this)), index(index) {
        field->setObjectName(QStringLiteral("tab%1").arg(index));
    }
    QLineEdit* field;
    int index;
};

// Puts a HomeLayout under a plain line edit in a top-level window. The actions only count their
// calls, so no session is needed. Tests that want a second layout delete the window and call SetUp
// again by hand.
class HomeLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        Navigator::setAnimationsEnabled(false);
        window = new QWidget;
        auto* box = new QVBoxLayout(window);
        box->setContentsMargins(0, 0, 0, 0);
        // A place for the focus that is not inside the layout.
        outside = new QLineEdit(window);
        outside->setFixedHeight(20);
        box->addWidget(outside);
        HomeLayout::Actions actions;
        actions.makeTabPage = [this](int index) {
            // The count tells a page that was kept from one that was built anew.
            ++made[index];
            return new TabPage(index);
        };
        actions.newInstance = [this] { ++newInstances; };
        actions.switchAccount = [this] { ++switches; };
        actions.logout = [this] { ++logouts; };
        layout = new HomeLayout(actions);
        box->addWidget(layout);
        // Sized before it is shown, so the first layout pass already sees initialWidth; the split
        // pane takes its starting fraction from that.
        resize(initialWidth);
        window->show();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // The window owns the layout and both go together. The posted deletes are run by hand, because
    // no event loop gets to them between tests.
    void TearDown() override {
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Handles the pending events before returning, so a test can read the new geometry on its next
    // line.
    void resize(int width) {
        window->resize(width, 820);
        QCoreApplication::processEvents();
    }
    SplitPane* split() const { return layout->splitPane(); }
    // A key press as the keyboard sends it to the focused widget.
    static void press(QWidget* target, bool autoRepeat = false) {
        // sendEvent works synchronously, and Qt hands a key the target ignores on to its parents.
        // The effect can therefore be checked right after the call.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(target, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(target, &up);
    }
    // One press, one move and one release, in the divider's own coordinates. A large dx such as
    // 1000 is meant to run past the limits, so that the clamping shows.
    void drag(double dx) {
        SplitPaneDivider* divider = split()->divider();
        const QPoint start = divider->rect().center();
        QTest::mousePress(divider, Qt::LeftButton, {}, start);
        QTest::mouseMove(divider, start + QPoint(int(dx), 0));
        QTest::mouseRelease(divider, Qt::LeftButton, {}, start + QPoint(int(dx), 0));
    }

    QWidget* window = nullptr;
    QLineEdit* outside = nullptr;
    HomeLayout* layout = nullptr;
    // SetUp does not reset these counters; they run on when a test builds a second layout.
    int made[4] = {0, 0, 0, 0};
    int newInstances = 0, switches = 0, logouts = 0;
    int initialWidth = 1200;  // the window the layout is first laid out in
};

}  // namespace

// What is available is the width less 70, and the last argument caps the list at half of that. The
// minimum wins over the cap: at 291, half of 221 is only 110, and the result is still 220.
TEST(SplitPaneMath, ListWidthByWindowWidth) {
    const struct {
        double width, fraction, min;
        int list;
    } cases[] = {
        {1000, 0.3, 220, 279},  // 930 × 0.3
        {800, 0.35, 200, 255},  // 730 × 0.35 = 255.4999… in doubles
        {1200, 0.3, 220, 339},  // 1130 × 0.3
        {900, 0.3, 220, 249},   // 830 × 0.3
        {800, 0.1, 200, 200},   // held at the minimum
        {800, 0.9, 200, 365},   // and at half of what is available
        {290, 0.35, 220, -1},   // 220 available: no split
        {291, 0.35, 220, 220},  // 221 available: held at the minimum
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPane::listWidthFor(c.width, c.fraction, c.min, 0.5), c.list)
            << c.width << " " << c.fraction;
}

TEST_F(HomeLayoutTest, SplitPaneFollowsTheWindowAndTheDivider) {
    // The layout was first laid out at 1200 and keeps the fraction 0.3: (1000 - 70) × 0.3 = 279.
    resize(1000);
    EXPECT_EQ(split()->listWidth(), 279);
    EXPECT_DOUBLE_EQ(split()->minListWidth(), 220);
    // The detail pane takes what the rail (72), list and divider leave.
    EXPECT_EQ(split()->detailPane()->width(), 1000 - 72 - 279 - 6);

    // A new layout at 800 starts from the tablet's fraction.
    delete window;
    // Has to be set before SetUp, which reads it for the first layout pass. The new layout then
    // starts from 0.35, not 0.3.
    initialWidth = 800;
    SetUp();
    resize(800);
    EXPECT_EQ(split()->listWidth(), 255);
    EXPECT_DOUBLE_EQ(split()->minListWidth(), 200);
    drag(-1000);
    EXPECT_EQ(split()->listWidth(), 200);
    EXPECT_FALSE(split()->isDragging());
    drag(1000);
    // Half of the 730 available.
    EXPECT_EQ(split()->listWidth(), 365);
    // The drag starts from the clamped width, 365 - 40 = 325; the overshoot of the drag before is
    // not remembered.
    drag(-40);
    EXPECT_EQ(split()->listWidth(), 325);

    // Crossing 900 and back keeps the pane and its fraction.
    QPointer<SplitPane> pane = split();
    // 325 of 730 is a fraction of about 0.445, which at 1000 makes the list about 414 wide. The
    // minimum changes with the width class, the dragged fraction does not.
    const double fraction = pane->fraction();
    resize(1000);
    resize(850);
    EXPECT_DOUBLE_EQ(pane->minListWidth(), 200);
    resize(1000);
    // The same pointer means the pane was resized and not rebuilt. A rebuilt one would have lost
    // the fraction the user dragged to.
    ASSERT_EQ(split(), pane.data());
    EXPECT_DOUBLE_EQ(pane->fraction(), fraction);
    EXPECT_DOUBLE_EQ(pane->minListWidth(), 220);
    EXPECT_EQ(pane->listWidth(), int(std::round(930 * fraction)));
}

TEST_F(HomeLayoutTest, DividerHighlightsWhileHoveredOrDragged) {
    SplitPaneDivider* divider = split()->divider();
    EXPECT_DOUBLE_EQ(divider->lineWidth(), 0.5);
    EXPECT_EQ(divider->cursor().shape(), Qt::SplitHCursor);
    QTest::mousePress(divider, Qt::LeftButton, {}, divider->rect().center());
    EXPECT_TRUE(divider->isActive());
    // The active flag changes at once, but the line grows by an animation, so its end value has to
    // be waited for.
    ASSERT_TRUE(waitUntil([&] { return divider->lineWidth() == 3.0; }));
    QColor accent = divider->lineColor();
    EXPECT_EQ(accent.rgb(), QColor(0x02, 0x72, 0xFC).rgb());
    // QColor keeps alpha as an integer, so 0.6 comes back only approximately.
    EXPECT_NEAR(accent.alphaF(), 0.6, 0.01);
    QTest::mouseRelease(divider, Qt::LeftButton, {}, divider->rect().center());
    EXPECT_FALSE(divider->isActive());
    ASSERT_TRUE(waitUntil([&] { return divider->lineWidth() == 0.5; }));
}

TEST_F(HomeLayoutTest, EscapeClosesTheTopDetailPageWhileTheFocusIsInThePanes) {
    DetailPaneStack* stack = layout->detailStack();
    EXPECT_EQ(activeDetailPaneStack(), stack);
    // Three pages allow three steps down: a plain press, a held key that counts once, and the
    // press that empties the pane.
    for (int i = 0; i < 3; ++i) pushDetailPage(stack, new QWidget);
    // Each tab page here comes from makeTabPage, which returns a TabPage, so the cast holds.
    auto* page = static_cast<TabPage*>(layout->currentTabPage());
    page->field->setFocus();
    ASSERT_TRUE(page->field->hasFocus());

    press(page->field);
    EXPECT_EQ(stack->pages().size(), 2);
    // Held down: the repeats do nothing.
    press(page->field, true);
    press(page->field, true);
    EXPECT_EQ(stack->pages().size(), 2);
    press(page->field);
    EXPECT_EQ(stack->pages().size(), 1);
    // Set up with one page left, so the only change it may record is the closing of that page. A
    // press on the empty pane must not add a second.
    QSignalSpy changes(stack, &DetailPaneStack::changed);
    press(page->field);
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(changes.count(), 1);
    // The placeholder is back.
    EXPECT_TRUE(split()->detailPane()->findChild<EmptyDetailPlaceholder*>()->isVisible());
    press(page->field);
    EXPECT_EQ(changes.count(), 1);  // nothing with an empty pane

    // Focus outside the split pane: nothing.
    pushDetailPage(stack, new QWidget);
    outside->setFocus();
    ASSERT_TRUE(outside->hasFocus());
    press(outside);
    EXPECT_EQ(stack->pages().size(), 1);
}

TEST_F(HomeLayoutTest, SelectingATab) {
    DetailPaneStack* stack = layout->detailStack();
    // A QPointer turns null when the page is destroyed, which the test checks further down.
    QPointer<QWidget> chatsPage = layout->currentTabPage();
    QPointer<QWidget> open = new QWidget;
    pushDetailPage(stack, open);
    NavRail* rail = layout->rail();
    EXPECT_TRUE(rail->item(0)->isSelected());

    // The selected tab again: page and detail pane stay.
    QTest::mouseClick(rail->item(0), Qt::LeftButton);
    EXPECT_EQ(layout->currentTabPage(), chatsPage.data());
    EXPECT_EQ(stack->top(), open.data());
    // The one build is the first layout's; clicking the selected tab added none.
    EXPECT_EQ(made[0], 1);

    // Another tab: its page (built anew), an empty detail pane.
    QTest::mouseClick(rail->item(1), Qt::LeftButton);
    EXPECT_EQ(layout->selectedTab(), 1);
    EXPECT_TRUE(rail->item(1)->isSelected());
    EXPECT_FALSE(rail->item(0)->isSelected());
    EXPECT_TRUE(stack->isEmpty());
    EXPECT_EQ(static_cast<TabPage*>(layout->currentTabPage())->index, 1);
    // Runs the deferred deletes now, so the old page is gone before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(chatsPage.isNull());
    QTest::mouseClick(rail->item(0), Qt::LeftButton);
    // The wide form does not keep a page for later: coming back to chats builds it a second time.
    EXPECT_EQ(made[0], 2);

    // Keyboard: Tab reaches the items, Enter selects.
    rail->item(2)->setFocus();
    QTest::keyClick(rail->item(2), Qt::Key_Return);
    EXPECT_EQ(layout->selectedTab(), 2);
    // Space selects as well as Enter. The key goes straight to the item, so it needs no focus
    // first.
    QTest::keyClick(rail->item(3), Qt::Key_Space);
    EXPECT_EQ(layout->selectedTab(), 3);
}

TEST_F(HomeLayoutTest, ReopenedLayoutHasAFreshStack) {
    DetailPaneStack* first = layout->detailStack();
    ASSERT_EQ(activeDetailPaneStack(), first);
    delete window;
    // Deleting the layout must also withdraw its stack as the active one, or a later push would
    // reach a destroyed object.
    EXPECT_EQ(activeDetailPaneStack(), nullptr);
    SetUp();
    EXPECT_NE(activeDetailPaneStack(), nullptr);
    EXPECT_EQ(activeDetailPaneStack(), layout->detailStack());
    EXPECT_TRUE(layout->detailStack()->isEmpty());
    EXPECT_EQ(layout->selectedTab(), 0);
}

TEST_F(HomeLayoutTest, RailBadgesAndAvatar) {
    NavRail* rail = layout->rail();
    // The three counts belong to items 0, 1 and 2. Zero hides a badge, 99 is the last number
    // written out, and from 100 on it reads "99+".
    layout->setCounts(0, 99, 100);
    EXPECT_FALSE(rail->item(0)->badge()->isVisible());
    EXPECT_EQ(rail->item(1)->badge()->text(), "99");
    EXPECT_TRUE(rail->item(1)->badge()->isVisible());
    EXPECT_EQ(rail->item(2)->badge()->text(), "99+");
    EXPECT_FALSE(rail->item(3)->badge()->isVisible());  // never on "me"
    // Counts that fall and rise again: the badge hidden before shows, and the one that showed 99
    // hides.
    layout->setCounts(1, 0, 5);
    EXPECT_EQ(rail->item(0)->badge()->text(), "1");
    EXPECT_FALSE(rail->item(1)->badge()->isVisible());
    // The badge sits 2 from the item's top and right.
    NavRailBadge* badge = rail->item(0)->badge();
    EXPECT_EQ(badge->y(), 2);
    EXPECT_EQ(badge->x() + badge->width(), rail->item(0)->width() - 2);

    // No avatar: the person tile.
    layout->setAvatarUrl(QString());
    EXPECT_FALSE(rail->avatarButton()->showsImage());
    EXPECT_TRUE(rail->avatarButton()->imageUrl().isEmpty());

    QTest::mouseClick(rail->newInstanceButton(), Qt::LeftButton);
    EXPECT_EQ(newInstances, 1);
}

TEST_F(HomeLayoutTest, AccountMenu) {
    NavRail* rail = layout->rail();
    AccountAvatarButton* avatar = rail->avatarButton();
    // The spies watch the rail's signals and the counters the layout's actions, so a dismissed
    // menu is checked at both ends.
    QSignalSpy switchSpy(rail, &NavRail::switchAccountRequested);
    QSignalSpy logoutSpy(rail, &NavRail::logoutRequested);

    // Dismissed without a choice: nothing.
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }));
    ui::ModalLayer* layer = ui::ModalLayer::top();
    auto* menu = qobject_cast<AccountMenu*>(layer->content());
    ASSERT_NE(menu, nullptr);
    // Anchored 4 right of the button, its top 8 above the button's top.
    const QRect card = menu->cardRect().translated(menu->pos());
    // The card is moved by the menu's position into the layer. The button has to go through the
    // window to get there, since it lies outside the layer.
    const QPoint button = avatar->mapTo(window, QPoint(0, 0));
    const QPoint inLayer = layer->mapFrom(window, button);
    EXPECT_EQ(card.left(), inLayer.x() + avatar->width() + 4);
    // The avatar sits at the foot of the rail, so a menu with its top 8 above the button may not
    // fit; one moved up to end inside the layer passes too.
    EXPECT_TRUE(card.top() == inLayer.y() - 8 || card.bottom() <= layer->height())
        << card.top() << " " << inLayer.y();
    EXPECT_EQ(menu->entry("switch")->text(), QStringLiteral("切换账号"));
    EXPECT_EQ(menu->entry("logout")->text(), QStringLiteral("退出登录"));
    // The top right corner is far from the menu, which opens beside the rail.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(layer->width() - 5, 5));
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));
    // Leaves time for a late signal before the zeros are checked.
    pump(20);
    EXPECT_EQ(switchSpy.count(), 0);
    EXPECT_EQ(logoutSpy.count(), 0);
    EXPECT_EQ(switches, 0);
    EXPECT_EQ(logouts, 0);

    // Escape dismisses too.
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }));
    QTest::keyClick(ui::ModalLayer::top(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() == nullptr; }));

    // "切换账号" runs the switch at once.
    QTest::mouseClick(avatar, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return ui::ModalLayer::top() != nullptr; }));
    // The menu has to be fetched again, because the earlier pointer belongs to a layer that was
    // closed.
    menu = qobject_cast<AccountMenu*>(ui::ModalLayer::top()->content());
    QTest::mouseClick(menu->entry("switch"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return switches == 1; }));
    EXPECT_EQ(logouts, 0);
}

namespace {
// Whether the pane paints anything but its vertical gradient.
bool paintsAHint(QWidget* pane) {
    // A vertical gradient has one colour per row, so column 0 serves as the reference for its row,
    // and the first pixel that differs counts as a hint. This works as long as the hint does not
    // reach the left edge.
    const QImage img = pane->grab().toImage();
    for (int y = 0; y < img.height(); ++y)
        for (int x = 1; x < img.width(); ++x)
            if (img.pixel(x, y) != img.pixel(0, y)) return true;
    return false;
}
}  // namespace

TEST_F(HomeLayoutTest, ChatHintOnlyBesideTheChatsTab) {
    // Looked up on every call, because a tab change or a resize may replace the placeholder.
    auto placeholder = [this] {
        return split()->detailPane()->findChild<EmptyDetailPlaceholder*>();
    };
    NavRail* rail = layout->rail();
    ASSERT_NE(placeholder(), nullptr);
    EXPECT_TRUE(paintsAHint(placeholder()));
    EXPECT_EQ(placeholder()->accessibleName(), EmptyDetailPlaceholder::text());
    // Tab 0 comes last: it is selected at the start, and this way the hint has to come back after
    // being away.
    for (int tab : {1, 2, 3, 0}) {
        QTest::mouseClick(rail->item(tab), Qt::LeftButton);
        ASSERT_NE(placeholder(), nullptr) << tab;
        EXPECT_EQ(paintsAHint(placeholder()), tab == 0) << tab;
        EXPECT_EQ(placeholder()->accessibleName().isEmpty(), tab != 0) << tab;
    }
    // A pane rebuilt when the window widens again keeps to the selected tab.
    QTest::mouseClick(rail->item(2), Qt::LeftButton);
    resize(500);
    resize(1200);
    ASSERT_NE(split(), nullptr);
    ASSERT_NE(placeholder(), nullptr);
    EXPECT_FALSE(paintsAHint(placeholder()));
}
