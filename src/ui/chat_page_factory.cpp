/*
 * Creates chat pages through an installed factory and decides where they open. Each page is tagged
 * with a view key made from its conversation id, and the detail pane compares that key to keep a
 * page it already shows. Both openers prefer a detail pane and otherwise push a route on a
 * navigator, setting inDetailPane to match before the page is made.
 */
#include "ui/chat_page_factory.h"

#include <QJsonValue>

#include "ui/navigator.h"
#include "ui/page_link.h"
#include "ui/presentation.h"

namespace zelvora::ui {
namespace {

const char* kViewKeyProperty = "_zelvora_view_key";

ChatPageFactory& factory() {
    static ChatPageFactory f;
    return f;
}

// The number 42 becomes "42"; null, missing and other types become an empty string.
QString scalarText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

}  // namespace

QString ChatRouteArgs::conversationId() const {
    // An empty "conversationId" counts as missing, so "id" is used then too.
    const QString id = scalarText(conversation.value(QStringLiteral("conversationId")));
    return id.isEmpty() ? scalarText(conversation.value(QStringLiteral("id"))) : id;
}

void setChatPageFactory(ChatPageFactory f) {
    factory() = std::move(f);
}

QWidget* createChatPage(const ChatRouteArgs& args) {
    if (!factory()) {
        missingPageLink(QStringLiteral("ui::setChatPageFactory"));
        return nullptr;
    }
    QWidget* page = factory()(args);
    // Tagged before the page is handed out, so a later showChatInPane can recognise it. A null
    // page from the factory passes through untouched.
    setViewKey(page, chatViewKey(args.conversationId()));
    return page;
}

QString chatViewKey(const QString& conversationId) {
    return QStringLiteral("chat_") + conversationId;
}

void setViewKey(QWidget* page, const QString& key) {
    if (page) page->setProperty(kViewKeyProperty, key);
}

QString viewKeyOf(const QWidget* page) {
    return page ? page->property(kViewKeyProperty).toString() : QString();
}

void showChatInPane(DetailPaneStack* stack, ChatRouteArgs args) {
    if (!stack) return;
    args.inDetailPane = true;
    QWidget* shown = stack->top();
    // Conversation 42 matches a top page tagged "chat_42".
    if (shown && viewKeyOf(shown) == chatViewKey(args.conversationId())) {
        // The same conversation: keep its page, drop what was above or below.
        if (stack->pages().size() > 1) stack->replace(shown);
        return;
    }
    // When no page is made, the pane keeps what it shows.
    if (QWidget* page = createChatPage(args)) stack->replace(page);
}

void openChatPage(QWidget* context, ChatRouteArgs args) {
    if (DetailPaneStack* stack = detailPaneStackOf(context)) {
        showChatInPane(stack, std::move(args));
        return;
    }
    Navigator* nav = Navigator::of(context);
    // Without a navigator around `context` the root one is used; without either, nothing opens.
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return;
    args.inDetailPane = false;
    if (QWidget* page = createChatPage(args)) nav->push(slideRoute(page));
}

void openChatFromService(ChatRouteArgs args) {
    if (DetailPaneStack* stack = activeDetailPaneStack()) {
        showChatInPane(stack, std::move(args));
        return;
    }
    Navigator* nav = navigatorKey().navigator();
    if (!nav) return;
    args.inDetailPane = false;
    if (QWidget* page = createChatPage(args)) nav->push(slideRoute(page));
}

}  // namespace zelvora::ui
