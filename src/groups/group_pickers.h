#pragma once

#include <QCoroTask>
#include <QString>

#include "ui/modal_layer.h"

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

class GroupSettingsPage;

// The pickers' sheets: the share of the window height each opens at, and the
// smallest and largest a drag makes it.
inline constexpr ui::SheetExtent kTransferSheetExtent{0.55, 0.35, 0.85};
inline constexpr ui::SheetExtent kInviteSheetExtent{0.65, 0.4, 0.9};

// "转让群主": a sheet of the other members; a tap asks to confirm, then
// sends "group_transfer_owner". No one else in the group: a toast only.
void showTransferOwnerPicker(GroupSettingsPage& page, sync::SyncService& sync);

// "邀请成员": the friends with a tick each (members already in the group
// greyed); confirming sends "group_invite" in the order ticked.
QCoro::Task<void> showInviteMemberPicker(GroupSettingsPage& page, sync::SyncService& sync);

// The confirmation text of an owner transfer.
[[nodiscard]] QString transferOwnerQuestion(const QString& name);

}  // namespace zelvora::groups
