/*
 * Fills the link tables through which other pages open the group membership pages and pickers.
 * Some entries are given a SyncService by the page that opens them; the others ask currentSync
 * when they are invoked, so they follow the session running at that moment and not the one at
 * start-up.
 */
#include "groups/group_membership_install.h"

#include "contacts/contact_links.h"
#include "conversations/linked_pages.h"
#include "groups/create_group_page.h"
#include "groups/group_invitation_page.h"
#include "groups/group_member_manage_page.h"
#include "groups/group_page_links.h"
#include "groups/group_pickers.h"
#include "groups/group_qr_code_page.h"
#include "groups/group_settings_page.h"
#include "groups/join_requests_page.h"
#include "sync/sync_service.h"

namespace zelvora::groups {

void installMembershipPages(const GroupSessionSource& currentSync) {
    GroupPageLinks& links = groupPageLinks();
    links.transferOwnerPicker = [currentSync](GroupSettingsPage& page) {
        // An empty source and a source that returns null both end here, with nothing opened.
        if (sync::SyncService* sync = currentSync ? currentSync() : nullptr)
            showTransferOwnerPicker(page, *sync);
    };
    links.inviteMemberPicker = [currentSync](GroupSettingsPage& page) {
        // The picker is a coroutine and this link returns nothing to await, so its task is handed
        // to the session.
        if (sync::SyncService* sync = currentSync ? currentSync() : nullptr)
            sync->fireAndForget(showInviteMemberPicker(page, *sync));
    };
    // Needs no currentSync: the opening page passes its own sync layer along.
    links.memberManage = [](sync::SyncService& sync, const QString& conversationId, bool isAdmin,
                            bool isOwner, int addFriendMode) -> QWidget* {
        return new GroupMemberManagePage(sync, conversationId, isAdmin, isOwner, addFriendMode);
    };
    links.joinRequests = [](sync::SyncService& sync, const QString& conversationId) -> QWidget* {
        return new JoinRequestsPage(sync, conversationId);
    };
    links.qrCode = [](sync::SyncService& sync, const QString& conversationId,
                      const QString& groupName, const QString& avatarUrl) -> QWidget* {
        return new GroupQrCodePage(sync, conversationId, groupName, avatarUrl);
    };
    // Invitation links and scanned group codes open the join page.
    contacts::contactPageLinks().groupInvitation = [currentSync](const QString& code) -> QWidget* {
        sync::SyncService* sync = currentSync ? currentSync() : nullptr;
        // Null tells the caller that no session is running and no page was made.
        if (!sync) return nullptr;
        return new GroupInvitationPage(*sync, code);
    };
    conversations::setCreateGroupPageFactory(
        [currentSync](const QVariantList& friends) -> QWidget* {
            sync::SyncService* sync = currentSync ? currentSync() : nullptr;
            if (!sync) return nullptr;
            return new CreateGroupPage(*sync, friends);
        });
}

}  // namespace zelvora::groups
