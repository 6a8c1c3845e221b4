#include "chat/page/chat_page_extensions.h"

#include "messaging/chat_conversation.h"
#include "render/page_factories.h"
#include "ui/widgets/titled_placeholder.h"

namespace zelvora::chat {

ChatPageExtensions& chatPageExtensions() {
    static ChatPageExtensions extensions;
    return extensions;
}

ChatPageLinks& chatPageLinks() {
    static ChatPageLinks links;
    return links;
}

QWidget* createPlaceholderPage(const QString& title, const QStringList& lines) {
    if (chatPageLinks().placeholder) return chatPageLinks().placeholder(title, lines);
    auto* page = new ui::TitledPlaceholder(title);
    page->setSubtitle(lines.join(QLatin1Char('\n')));
    return page;
}

QWidget* createUserHomePage(const QString& userId) {
    if (chatPageLinks().userHome) return chatPageLinks().userHome(userId);
    if (render::pageFactories().userHome) return render::pageFactories().userHome(userId);
    return createPlaceholderPage(QStringLiteral("用户主页"), {userId});
}

QWidget* createGroupSettingsPage(QSharedPointer<messaging::ChatConversation> conversation,
                                 bool flag) {
    if (chatPageLinks().groupSettings)
        if (QWidget* page = chatPageLinks().groupSettings(conversation, flag)) return page;
    return createPlaceholderPage(QStringLiteral("群聊信息"),
                                 {conversation ? conversation->text(QStringLiteral("name")) : QString()});
}

QWidget* createGroupAnnouncementsPage(QSharedPointer<messaging::ChatConversation> conversation) {
    if (chatPageLinks().groupAnnouncements)
        if (QWidget* page = chatPageLinks().groupAnnouncements(conversation)) return page;
    return createPlaceholderPage(
        QStringLiteral("群公告"),
        {conversation ? conversation->text(QStringLiteral("announcement")) : QString()});
}

}  // namespace zelvora::chat
