/*
 * Holds the two process-wide tables through which features and other subsystems supply pages to
 * the chat page. Start-up code fills the entries through the returned references; the create
 * functions later call the matching entry and give nullptr when there is none.
 */
#include "chat/page/chat_page_extensions.h"

#include "render/page_factories.h"
#include "ui/page_link.h"

namespace zelvora::chat {

ChatPageExtensions& chatPageExtensions() {
    // Built on the first call, so installers may run in any order.
    static ChatPageExtensions extensions;
    return extensions;
}

ChatPageLinks& chatPageLinks() {
    static ChatPageLinks links;
    return links;
}

QWidget* createUserHomePage(const QString& userId) {
    const auto& make = render::installedPage(&render::PageFactories::userHome, "userHome");
    return make ? make(userId) : nullptr;
}

QWidget* createGroupSettingsPage(QSharedPointer<messaging::ChatConversation> conversation,
                                 bool flag) {
    if (chatPageLinks().groupSettings)
        return chatPageLinks().groupSettings(std::move(conversation), flag);
    ui::missingPageLink(QStringLiteral("chatPageLinks().groupSettings"));
    return nullptr;
}

QWidget* createGroupAnnouncementsPage(QSharedPointer<messaging::ChatConversation> conversation) {
    if (chatPageLinks().groupAnnouncements)
        return chatPageLinks().groupAnnouncements(std::move(conversation));
    ui::missingPageLink(QStringLiteral("chatPageLinks().groupAnnouncements"));
    return nullptr;
}

}  // namespace zelvora::chat
