#pragma once

// The chat list page in a window, wide (list pane beside a detail pane) or
// narrow (a navigator holding the page), offscreen.

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "chat_list_fixture.h"
#include "conversations/chat_list_page.h"
#include "conversations/conversation_list_model.h"
#include "conversations/conversation_list_view.h"
#include "conversations/list_status_views.h"
#include "conversations/pull_to_refresh.h"
#include "support/stand_ins/chat_page_stand_in.h"
#include "ui/chat_page_factory.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

class PageFixture : public ChatListFixture {
protected:
    void SetUp() override {
        ChatListFixture::SetUp();
        Navigator::setAnimationsEnabled(false);
    }
    void TearDown() override {
        dismissToast();
        window.reset();
        pump(50);
        ChatListFixture::TearDown();
    }

    // The page in the list pane of a wide window, the detail pane beside it.
    conversations::ChatListPage& openWide() {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        stack = new DetailPaneStack(window.get());
        DetailPaneScope::attach(window.get(), stack);
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        page = new conversations::ChatListPage(*sync);
        page->setFixedWidth(360);
        row->addWidget(page);
        row->addWidget(new DetailPaneView(stack, new QWidget), 1);
        return showPage();
    }
    // The page as the first route of a narrow window's navigator.
    conversations::ChatListPage& openNarrow(int height = 800) {
        window = std::make_unique<QWidget>();
        window->resize(400, height);
        nav = new Navigator(window.get());
        nav->setGeometry(0, 0, 400, height);
        page = new conversations::ChatListPage(*sync);
        nav->resetTo(page);
        return showPage();
    }
    conversations::ChatListPage& showPage() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(waitUntil([&] { return !page->chatList().isLoading(); }));
        pump(150);  // one coalesced rebuild
        return *page;
    }

    conversations::ConversationListModel& model() { return page->listModel(); }
    conversations::ConversationListView& view() { return *page->listView(); }
    int modelRow(const QString& id) { return model().indexOfId(id); }
    QRect rowRect(const QString& id) { return view().visualRect(model().index(modelRow(id))); }

    void tapRow(const QString& id) {
        const QPoint at = rowRect(id).center();
        QTest::mouseClick(view().viewport(), Qt::LeftButton, {}, at);
    }
    // Drags the row left by `dx` pixels, as a finger or the mouse would.
    void slideRow(const QString& id, int dx) {
        QWidget* vp = view().viewport();
        const QPoint from = rowRect(id).center() + QPoint(rowRect(id).width() / 3, 0);
        QTest::mousePress(vp, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) {
            QMouseEvent move(QEvent::MouseMove, from - QPoint(dx * step / 10, 0),
                             vp->mapToGlobal(from - QPoint(dx * step / 10, 0)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
        }
        QTest::mouseRelease(vp, Qt::LeftButton, {}, from - QPoint(dx, 0));
    }
    QString toastText() const {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    // Answers the open confirmation dialog by its button.
    bool answerDialog(const char* button) {
        if (!waitUntil([] { return activeDialog() != nullptr; }, 5000)) return false;
        auto* b = activeDialog()->findChild<QPushButton*>(QLatin1String(button));
        if (!b) return false;
        b->click();
        return true;
    }

    // Rows open conversations without the chat page's folder.
    StandInChatPages chatPages;
    std::unique_ptr<QWidget> window;
    DetailPaneStack* stack = nullptr;
    Navigator* nav = nullptr;
    conversations::ChatListPage* page = nullptr;
};

}  // namespace zelvora::test
