/*
 * Wires the group pages into the chat page: it registers the group frames, fills the membership
 * links, then sets the two chat links. Both chat links ask currentSync when opened, so a page gets
 * the session of that moment, and they return null when there is none.
 */
#include "groups/group_pages_install.h"

#include "chat/page/chat_page_extensions.h"
#include "groups/group_announcements_page.h"
#include "groups/group_frames.h"
#include "groups/group_membership_install.h"
#include "groups/group_page_links.h"
#include "groups/group_settings_page.h"
#include "messaging/chat_conversation.h"
#include "sync/sync_service.h"

namespace zelvora::groups {

void installGroupPages(GroupSessionSource currentSync) {
    registerGroupFrames();
    installMembershipPages(currentSync);
    // The lambdas hold their own copy of currentSync, since the links outlive this call.
    chat::chatPageLinks().groupSettings =
        [currentSync](QSharedPointer<messaging::ChatConversation> conversation, bool) -> QWidget* {
        sync::SyncService* sync = currentSync ? currentSync() : nullptr;
        if (!sync) return nullptr;
        return new GroupSettingsPage(*sync, std::move(conversation));
    };
    chat::chatPageLinks().groupAnnouncements =
        [currentSync](QSharedPointer<messaging::ChatConversation> conversation) -> QWidget* {
        sync::SyncService* sync = currentSync ? currentSync() : nullptr;
        if (!sync) return nullptr;
        return new GroupAnnouncementsPage(*sync, std::move(conversation));
    };
}

}  // namespace zelvora::groups
