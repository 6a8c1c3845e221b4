#include "chat/page/chat_page_extensions.h"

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

QWidget* createGroupSettingsPage(const QVariantMap& conversation, bool flag) {
    if (chatPageLinks().groupSettings) return chatPageLinks().groupSettings(conversation, flag);
    return createPlaceholderPage(QStringLiteral("群聊信息"),
                                 {conversation.value(QStringLiteral("name")).toString()});
}

QWidget* createGroupAnnouncementsPage(const QVariantMap& conversation) {
    if (chatPageLinks().groupAnnouncements) return chatPageLinks().groupAnnouncements(conversation);
    return createPlaceholderPage(QStringLiteral("群公告"),
                                 {conversation.value(QStringLiteral("announcement")).toString()});
}

}  // namespace zelvora::chat
