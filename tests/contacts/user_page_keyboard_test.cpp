// The user pages from the keyboard: their back control takes Enter as well as
// Space, Escape goes back, and the control that opened the page has the focus
// again afterwards.
#include <QApplication>
#include <QPushButton>

#include "contact_pages_fixture.h"
#include "contacts/user_home_page.h"
#include "contacts/user_page_support.h"
#include "contacts/user_profile_page.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::test {
namespace {

class UserPageKeyboardTest : public ContactPagesFixture {
protected:
    void TearDown() override {
        setActiveDetailPaneStack(nullptr);
        ContactPagesFixture::TearDown();
    }
};

struct KeyCase {
    const char* page;
    Qt::Key key;
    bool onBack;  // pressed on the back control, else on the page's first control
};

TEST_F(UserPageKeyboardTest, BackByKeyReturnsTheFocusToTheOpener) {
    ui::watchInputModality();
    const KeyCase cases[] = {
        {"profile", Qt::Key_Return, true}, {"profile", Qt::Key_Enter, true},
        {"profile", Qt::Key_Space, true},  {"profile", Qt::Key_Escape, true},
        {"home", Qt::Key_Return, true},    {"home", Qt::Key_Space, true},
        {"home", Qt::Key_Escape, true},    {"home", Qt::Key_Escape, false},
    };
    // The page the user page is opened from (the viewer a code was read in).
    auto* below = new QWidget;
    auto* opener = new QPushButton(QStringLiteral("识别二维码"), below);
    hostNarrow(below);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " key " + std::to_string(c.key));
        opener->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(opener->hasFocus());
        QTest::keyClick(opener, Qt::Key_Space);  // works the keyboard
        QWidget* page = nullptr;
        contacts::OverlayIconButton* back = nullptr;
        if (QByteArray(c.page) == "profile") {
            auto* p = new contacts::UserProfilePage(QJsonObject{{"id", bob}}, sync);
            page = p;
            back = p->backButton();
        } else {
            auto* p = new contacts::UserHomePage(
                QJsonObject{{"userId", bob}, {"name", QStringLiteral("王大伟")}}, {}, false, sync);
            page = p;
            back = p->backButton();
        }
        nav->push(slideRoute(page));
        ASSERT_EQ(nav->top(), page);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus && page->isAncestorOf(focus)) << "the opened page took no focus";
        if (c.onBack) {
            back->setFocus(Qt::TabFocusReason);
            focus = back;
        }
        QTest::keyClick(focus, c.key);
        ASSERT_TRUE(waitUntil([&] { return nav->top() == below; })) << "still on the page";
        EXPECT_EQ(QApplication::focusWidget(), opener);
    }
}

}  // namespace
}  // namespace zelvora::test
