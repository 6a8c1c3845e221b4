#pragma once

#include <QString>
#include <QStringList>

#include "groups/group_socket.h"

namespace zelvora::groups {

// Group size the create page asks for.
inline constexpr int kNewGroupMaxMembers = 5000;

// The membership frames, through the session's socket like GroupSocket's.
// None goes out with an empty id: an empty id list or request id sends
// nothing.
void sendCreateGroup(const GroupSocket& socket, const QString& name, const QStringList& memberIds,
                     int joinMode);
void sendGroupInvite(const GroupSocket& socket, const QString& conversationId,
                     const QStringList& memberIds);
void sendTransferOwner(const GroupSocket& socket, const QString& conversationId,
                       const QString& newOwnerId);
void sendApproveJoin(const GroupSocket& socket, const QString& requestId);
void sendRejectJoin(const GroupSocket& socket, const QString& requestId);

}  // namespace zelvora::groups
