#pragma once

// A chat page in a window, offscreen, over alice's real socket, sync layer and
// store against the devserver (see messaging/chat_fixture.h).

#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QVBoxLayout>

#include "calls/call_service.h"
#include "chat/composer/chat_composer.h"
#include "chat/composer/composer_input.h"
#include "chat/header/chat_header_bar.h"
#include "chat/list/message_list_view.h"
#include "chat/page/chat_page.h"
#include "messaging/chat_fixture.h"
#include "store/records/conversation.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

class PageFixture : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        Navigator::setAnimationsEnabled(false);
    }

    void TearDown() override {
        dismissToast();
        closePage();
        window.reset();
        CallService::instance().setSignalling({});
        pump(50);
        ChatFixture::TearDown();
    }

    // Opens a chat page for `conversation` the way the factory does, shows it
    // and waits until its first load is done.
    chat::ChatPage* openPage(const QVariantMap& conversation,
                             std::optional<qint64> target = std::nullopt, bool inDetailPane = false,
                             QSize size = QSize(420, 720)) {
        closePage();
        ui::ChatRouteArgs args;
        args.conversation = QJsonObject::fromVariantMap(conversation);
        args.targetSeqId = target;
        args.inDetailPane = inDetailPane;
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        page = new chat::ChatPage(*sync, args, window.get());
        column->addWidget(page);
        window->show();
        EXPECT_TRUE(waitUntil([&] { return !page->chatState()->isInitialLoading(); }));
        pump(20);
        return page;
    }

    void closePage() {
        delete page;
        page = nullptr;
    }

    // A conversation row in the store, so drafts and clear points have a home.
    void storeRow(const QString& id, int type) {
        store::Conversation row;
        row.id = id;
        row.type = type;
        await(db->conversations().upsertConversations({row}));
    }

    chat::ComposerInput& input() { return *page->input(); }
    chat::ChatComposer& composer() { return *page->composer(); }

    // Types like a user: key presses into the focused input.
    void type(const QString& text) {
        input().setFocus();
        QTest::keyClicks(&input(), text);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(&input(), key, mods);
    }
    // An input method composing `preedit` (nothing committed yet).
    void compose(const QString& preedit) {
        QInputMethodEvent e(preedit, {});
        QApplication::sendEvent(&input(), &e);
    }
    void commit(const QString& text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(&input(), &e);
    }

    QString toastText() const {
        auto* toast = qobject_cast<ToastView*>(currentToast());
        return toast ? toast->message() : QString();
    }

    QList<QJsonObject> typingFrames() const { return fromAlice(QStringLiteral("typing_status")); }

    std::unique_ptr<QWidget> window;
    chat::ChatPage* page = nullptr;
};

}  // namespace zelvora::test
