#include "ui/chat_page_factory.h"

#include <QJsonValue>
#include <QPainter>

#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::ui {
namespace {

const char* kViewKeyProperty = "_zelvora_view_key";

ChatPageFactory& factory() {
    static ChatPageFactory f;
    return f;
}

QString scalarText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

}  // namespace

QString ChatRouteArgs::conversationId() const {
    const QString id = scalarText(conversation.value(QStringLiteral("conversationId")));
    return id.isEmpty() ? scalarText(conversation.value(QStringLiteral("id"))) : id;
}

void setChatPageFactory(ChatPageFactory f) {
    factory() = std::move(f);
}

QWidget* createChatPage(const ChatRouteArgs& args) {
    QWidget* page = factory() ? factory()(args) : nullptr;
    if (!page) page = new PlaceholderChatPage(args);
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
    if (shown && viewKeyOf(shown) == chatViewKey(args.conversationId())) {
        // The same conversation: keep its page, drop what was above or below.
        if (stack->pages().size() > 1) stack->replace(shown);
        return;
    }
    stack->replace(createChatPage(args));
}

void openChatPage(QWidget* context, ChatRouteArgs args) {
    if (DetailPaneStack* stack = detailPaneStackOf(context)) {
        showChatInPane(stack, std::move(args));
        return;
    }
    Navigator* nav = Navigator::of(context);
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return;
    args.inDetailPane = false;
    nav->push(slideRoute(createChatPage(args)));
}

void openChatFromService(ChatRouteArgs args) {
    if (DetailPaneStack* stack = activeDetailPaneStack()) {
        showChatInPane(stack, std::move(args));
        return;
    }
    Navigator* nav = navigatorKey().navigator();
    if (!nav) return;
    args.inDetailPane = false;
    nav->push(slideRoute(createChatPage(args)));
}

PlaceholderChatPage::PlaceholderChatPage(const ChatRouteArgs& args, QWidget* parent)
    : QWidget(parent), args_(args) {
    setObjectName(QStringLiteral("PlaceholderChatPage"));
    setAccessibleName(title());
}

QString PlaceholderChatPage::title() const {
    const QString name = args_.conversation.value(QStringLiteral("name")).toString();
    return name.isEmpty() ? args_.conversationId() : name;
}

void PlaceholderChatPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppPalette palette = paletteOf(this);
    p.fillRect(rect(), palette.background());
    p.setFont(textStyle34Semibold().font());
    p.setPen(palette.textPrimary());
    p.drawText(rect(), Qt::AlignCenter, title());
}

}  // namespace zelvora::ui
