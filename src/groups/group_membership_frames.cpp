/*
 * Builds the JSON frames that change a group's membership and hands them to the caller's
 * GroupSocket. Each function checks its ids first and returns without sending when one it needs is
 * empty; the caller gets no sign of that, so a page that wants to tell the user must check
 * beforehand. Create and the two join answers carry their type inside the object, while invite and
 * owner transfer pass type and conversation id to sendGroupFrame().
 */
#include "groups/group_membership_frames.h"

#include <QJsonArray>

namespace zelvora::groups {
namespace {

// Drops empty ids but keeps order and duplicates: "a", "", "a" becomes ["a", "a"].
QJsonArray idArrayOf(const QStringList& ids) {
    QJsonArray out;
    for (const QString& id : ids)
        if (!id.isEmpty()) out.append(id);
    return out;
}

}  // namespace

void sendCreateGroup(const GroupSocket& socket, const QString& name, const QStringList& memberIds,
                     int joinMode) {
    const QJsonArray ids = idArrayOf(memberIds);
    // Tested after the empty ids are gone, so a list of only empty strings sends nothing either.
    if (ids.isEmpty()) return;
    socket.send(QJsonObject{{"type", "create_group"},
                            {"name", name.trimmed()},
                            {"memberIds", ids},
                            {"joinMode", joinMode},
                            {"maxMembers", kNewGroupMaxMembers}});
}

void sendGroupInvite(const GroupSocket& socket, const QString& conversationId,
                     const QStringList& memberIds) {
    const QJsonArray ids = idArrayOf(memberIds);
    if (ids.isEmpty() || conversationId.isEmpty()) return;
    socket.sendGroupFrame(QStringLiteral("group_invite"), conversationId,
                          QJsonObject{{"memberIds", ids}});
}

void sendTransferOwner(const GroupSocket& socket, const QString& conversationId,
                       const QString& newOwnerId) {
    if (newOwnerId.isEmpty() || conversationId.isEmpty()) return;
    socket.sendGroupFrame(QStringLiteral("group_transfer_owner"), conversationId,
                          QJsonObject{{"newOwnerId", newOwnerId}});
}

void sendApproveJoin(const GroupSocket& socket, const QString& requestId) {
    if (requestId.isEmpty()) return;
    socket.send(QJsonObject{{"type", "group_approve_join"}, {"requestId", requestId}});
}

void sendRejectJoin(const GroupSocket& socket, const QString& requestId) {
    if (requestId.isEmpty()) return;
    socket.send(QJsonObject{{"type", "group_reject_join"}, {"requestId", requestId}});
}

}  // namespace zelvora::groups
