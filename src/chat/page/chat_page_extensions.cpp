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

QWidget* createUserHomePage(const QString& userId) {
    if (chatPageLinks().userHome) return chatPageLinks().userHome(userId);
    if (render::pageFactories().userHome) return render::pageFactories().userHome(userId);
    auto* page = new ui::TitledPlaceholder(QStringLiteral("用户主页"));
    page->setSubtitle(userId);
    return page;
}

QWidget* createGroupSettingsPage(const QVariantMap& conversation, bool flag) {
    if (chatPageLinks().groupSettings) return chatPageLinks().groupSettings(conversation, flag);
    auto* page = new ui::TitledPlaceholder(QStringLiteral("群聊信息"));
    page->setSubtitle(conversation.value(QStringLiteral("name")).toString());
    return page;
}

QWidget* createGroupAnnouncementsPage(const QVariantMap& conversation) {
    if (chatPageLinks().groupAnnouncements) return chatPageLinks().groupAnnouncements(conversation);
    auto* page = new ui::TitledPlaceholder(QStringLiteral("群公告"));
    page->setSubtitle(conversation.value(QStringLiteral("announcement")).toString());
    return page;
}

}  // namespace zelvora::chat
