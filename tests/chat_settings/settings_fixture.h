#pragma once

// alice's chat with bob against the real devserver (her socket, sync layer
// and store file), a window holding a navigator for the settings page, and
// the toasts shown, recorded as they appear.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include "chat/settings/chat_settings_page.h"
#include "chat/settings/remark_dialog.h"
#include "messaging/chat_fixture.h"
#include "render/page_factories.h"
#include "ui/alert_dialog.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

class SettingsToasts : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* toast = qobject_cast<ToastView*>(watched)) shown.append(toast->message());
        return false;
    }
    QStringList shown;
};

class SettingsFixture : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        qApp->installEventFilter(&toasts);
        Navigator::setAnimationsEnabled(false);
        window = std::make_unique<QWidget>();
        window->resize(500, 700);  // narrow: pages open as routes
        nav = new Navigator(window.get());
        nav->resize(window->size());
        window->show();
        navigatorKey().setNavigator(nav);
        // A user's home page belongs to the contacts: a stand-in named after it.
        savedPages = render::pageFactories();
        render::PageFactories pages = savedPages;
        pages.userHome = [](const QString& id) -> QWidget* {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("UserHomePage"));
            page->setProperty("userId", id);
            return page;
        };
        render::setPageFactories(std::move(pages));
    }
    void TearDown() override {
        render::setPageFactories(savedPages);
        navigatorKey().setNavigator(nullptr);
        qApp->removeEventFilter(&toasts);
        dismissToast();
        window.reset();
        Navigator::setAnimationsEnabled(true);
        ChatFixture::TearDown();
    }

    // The settings page for `map`, shown as the navigator's root, its stored
    // row read.
    chat::ChatSettingsPage* openSettings(const QVariantMap& map, bool inDetailPane = false) {
        conversation = messaging::ChatConversation::create(map);
        auto* page = new chat::ChatSettingsPage(
            *sync, conversation, [this](const QString& id) { cleared.append(id); }, inDetailPane);
        nav->push(Route{page, RouteTransition::none});
        EXPECT_TRUE(waitUntil([page] { return page->loaded(); }));
        return page;
    }

    // The open remark dialog, once it is shown.
    static chat::RemarkDialog* remarkDialog() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer && !layer->isClosed() ? qobject_cast<chat::RemarkDialog*>(layer->content())
                                           : nullptr;
    }
    static ui::AlertDialog* alert() {
        ui::ModalLayer* layer = ui::ModalLayer::top();
        return layer && !layer->isClosed() ? qobject_cast<ui::AlertDialog*>(layer->content())
                                           : nullptr;
    }
    // Types `text` one character (code point) at a time, as a keyboard or an
    // input method delivers it.
    static void typeInto(QWidget* field, const QString& text) {
        for (int i = 0; i < text.size(); ++i) {
            const int n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, text.mid(i, n),
                                Qt::NoModifier);
            i += n - 1;
        }
    }
    // Opens the remark dialog from its row; the dialog once shown.
    chat::RemarkDialog* openRemarkDialog(chat::ChatSettingsPage* page) {
        QTest::mouseClick(page->remarkRow(), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([] { return remarkDialog() != nullptr; }));
        return remarkDialog();
    }
    std::optional<store::Conversation> storedRow(const QString& id) {
        return await(db->conversations().getConversation(id));
    }

    SettingsToasts toasts;
    render::PageFactories savedPages;
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;
    QSharedPointer<messaging::ChatConversation> conversation;
    QStringList cleared;
};

}  // namespace zelvora::test
