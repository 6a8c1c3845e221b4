#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

class GroupSettingsPage;

// The pages and pickers of group membership that the settings page opens.
// Filled at start-up by the subsystem that builds them; an entry nothing
// filled opens nothing and is reported as a wiring fault (ui::missingPageLink).
struct GroupPageLinks {
    // "群成员": every member, with management for the owner and admins.
    std::function<QWidget*(sync::SyncService& sync, const QString& conversationId, bool isAdmin,
                           bool isOwner, int addFriendMode)>
        memberManage;
    // "入群申请".
    std::function<QWidget*(sync::SyncService& sync, const QString& conversationId)> joinRequests;
    // "群聊二维码".
    std::function<QWidget*(sync::SyncService& sync, const QString& conversationId,
                           const QString& groupName, const QString& avatarUrl)>
        qrCode;
    // The friend picker of the "邀请" tile and the member picker of "转让群主";
    // the page's state (members, role, working copy) is read from `page`.
    std::function<void(GroupSettingsPage& page)> inviteMemberPicker;
    std::function<void(GroupSettingsPage& page)> transferOwnerPicker;
};

[[nodiscard]] GroupPageLinks& groupPageLinks();

}  // namespace zelvora::groups
