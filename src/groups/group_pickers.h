#pragma once

#include <QCoroTask>
#include <QString>

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

class GroupSettingsPage;

// Share of the window height the pickers' sheets start at.
inline constexpr double kTransferSheetShare = 0.55;
inline constexpr double kInviteSheetShare = 0.65;

// "转让群主": a sheet of the other members; a tap asks to confirm, then
// sends "group_transfer_owner". No one else in the group: a toast only.
void showTransferOwnerPicker(GroupSettingsPage& page, sync::SyncService& sync);

// "邀请成员": the friends with a tick each (members already in the group
// greyed); confirming sends "group_invite" in the order ticked.
QCoro::Task<void> showInviteMemberPicker(GroupSettingsPage& page, sync::SyncService& sync);

// The confirmation text of an owner transfer.
[[nodiscard]] QString transferOwnerQuestion(const QString& name);

}  // namespace zelvora::groups
