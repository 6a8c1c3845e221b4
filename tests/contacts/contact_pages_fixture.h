#pragma once

// Contact pages in a window, offscreen: wide (a list pane beside the detail
// pane) or narrow (a navigator), over the devserver fixture.

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "contacts/contact_links.h"
#include "contacts/contact_widgets.h"
#include "contacts/placeholder_avatar.h"
#include "contacts/user_pages_install.h"
#include "contacts_fixture.h"
#include "render/page_factories.h"
#include "render/qr_ports.h"
#include "ui/chat_page_factory.h"
#include "ui/dialogs.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

class ContactPagesFixture : public ContactsFixture {
protected:
    void SetUp() override {
        ContactsFixture::SetUp();
        Navigator::setAnimationsEnabled(false);
        contacts::setPlaceholderAvatarHost(server->origin());
        // Chat pages opened from the contacts are recorded, not built.
        ui::setChatPageFactory([this](const ui::ChatRouteArgs& args) -> QWidget* {
            openedChats.append(args);
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("chatPage"));
            return page;
        });
        // The user pages the contact pages open, as the app installs them.
        savedLinks = contacts::contactPageLinks();
        savedPages = render::pageFactories();
        contacts::installUserPages();
    }
    void TearDown() override {
        dismissToast();
        while (ui::ModalLayer* layer = ui::ModalLayer::top()) layer->close();
        window.reset();
        pump(50);
        ui::setChatPageFactory({});
        contacts::contactPageLinks() = savedLinks;
        render::setPageFactories(savedPages);
        render::setQrPorts({});
        contacts::setPlaceholderAvatarHost({});
        ContactsFixture::TearDown();
    }

    // `page` in the list pane of a wide window with the detail pane beside it.
    template <typename Page>
    Page* hostWide(Page* page, int listWidth = 360) {
        window = std::make_unique<QWidget>();
        window->resize(1200, 800);
        stack = new DetailPaneStack(window.get());
        DetailPaneScope::attach(window.get(), stack);
        auto* row = new QHBoxLayout(window.get());
        row->setContentsMargins(0, 0, 0, 0);
        page->setFixedWidth(listWidth);
        row->addWidget(page);
        row->addWidget(new DetailPaneView(stack, new QWidget), 1);
        showWindow();
        return page;
    }
    // `page` as the first route of a narrow window's navigator.
    template <typename Page>
    Page* hostNarrow(Page* page, int height = 800) {
        window = std::make_unique<QWidget>();
        window->resize(400, height);
        nav = new Navigator(window.get());
        nav->setGeometry(0, 0, 400, height);
        nav->resetTo(page);
        showWindow();
        return page;
    }
    void showWindow() {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QString toastText() const {
        auto* t = qobject_cast<ToastView*>(currentToast());
        return t ? t->message() : QString();
    }
    // Clicks the button named `name` in the newest modal layer.
    bool answerModal(const char* name) {
        if (!waitUntil([] { return ui::ModalLayer::top() != nullptr; }, 5000)) return false;
        auto* b = ui::ModalLayer::top()->findChild<QPushButton*>(QLatin1String(name));
        if (!b) return false;
        b->click();
        return true;
    }
    // The text of a label named `name` under `w`.
    static QString labelText(const QWidget* w, const char* name) {
        auto* l = w->findChild<QLabel*>(QLatin1String(name));
        return l ? l->text() : QStringLiteral("<none>");
    }
    int framesOfType(const QString& type) { return int(sent(type).size()); }
    int requestCount(const QString& path) { return int(requestsTo(path).size()); }

    std::unique_ptr<QWidget> window;
    DetailPaneStack* stack = nullptr;
    Navigator* nav = nullptr;
    QList<ui::ChatRouteArgs> openedChats;
    contacts::ContactPageLinks savedLinks;
    render::PageFactories savedPages;
};

}  // namespace zelvora::test
