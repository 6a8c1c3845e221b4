// 群资料 from the keyboard: every Tab stop shows where it is, and the focus
// comes back to the control that opened a sub-page when that page closes.

#include <QApplication>
#include <QScrollArea>

#include "group_fixture.h"
#include "groups/group_member_grid.h"
#include "groups/group_page_links.h"
#include "groups/group_pages_install.h"
#include "groups/group_profile_header.h"
#include "groups/group_sections.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::test {
namespace {

class GroupKeyboard : public GroupFixture {
protected:
    void SetUp() override {
        GroupFixture::SetUp();
        ui::watchInputModality();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        savedGroupLinks = groups::groupPageLinks();
        groups::installGroupPages([this]() -> sync::SyncService* { return sync; });
    }
    void TearDown() override {
        groups::groupPageLinks() = savedGroupLinks;
        GroupFixture::TearDown();
    }
    groups::GroupPageLinks savedGroupLinks;
};

TEST_F(GroupKeyboard, TabGoesFromBackToTheFirstControlOfThePage) {
    storeGroupRow();
    groups::GroupSettingsPage* page = openPage(groupChatMap());
    ASSERT_TRUE(waitUntil([&] { return page->state().isOwner(); }));
    page->backButton()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(page->backButton()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    ASSERT_NE(next, nullptr);
    // The group's avatar (the owner can change it), then the name.
    EXPECT_TRUE(page->header()->isAncestorOf(next) && next->isVisible())
        << next->metaObject()->className() << " " << next->objectName().toStdString();
    QTest::keyClick(next, Qt::Key_Tab);
    next = QApplication::focusWidget();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next, page->header()->nameRow())
        << next->metaObject()->className() << " " << next->objectName().toStdString();
}

// Space opens the sub-page, Escape closes it, and the row that opened it has
// the focus again (not the window's first control, where the next Space
// would act on something else).
TEST_F(GroupKeyboard, EscapeFromASubPageGivesTheFocusBackToItsRow) {
    storeGroupRow();
    groups::GroupSettingsPage* page = openPage(groupChatMap());
    ASSERT_TRUE(waitUntil([&] { return page->state().isOwner(); }));
    for (const char* name : {"viewAllRow", "announcementRow", "qrRow", "joinRequestsRow"}) {
        SCOPED_TRACE(name);
        auto* row = page->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(row, nullptr);
        page->scrollArea()->ensureWidgetVisible(row);
        row->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(row->hasFocus());
        QTest::keyClick(row, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return nav->top() != page; })) << "no sub-page";
        QWidget* sub = nav->top();
        ASSERT_TRUE(waitUntil([&] {
            QWidget* f = QApplication::focusWidget();
            return f && sub->isAncestorOf(f);
        })) << "the sub-page did not take the focus";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return nav->top() == page; })) << "Escape did not go back";
        EXPECT_EQ(QApplication::focusWidget(), row);
    }
}

}  // namespace
}  // namespace zelvora::test
