// Group membership: creating a group, inviting friends, handing the group
// over, admins, muting and removing members, deciding join requests, and the
// invitation codes of the group QR card. A refused frame gets an "error"
// answer and nothing is pushed.

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>

#include "dev_server.h"
#include "dev_server_p.h"
#include "http_reply.h"
#include "subsystems/groups.h"

namespace zelvora {
namespace {

// Changes who belongs to a group and with which role, then pushes the news to the sessions of
// those concerned. Frame handlers check the sender's role, write to the store and only then
// announce, because the announcements read the member list back from the store. Invitation codes
// run over HTTP instead: one route makes a code, one describes its group and one turns it into a
// join request, which decideJoin later settles. Roles are 2 for the owner, 1 for an admin and 0
// for an ordinary member.
constexpr int kNewGroupNameMax = 20;
constexpr qint64 kInviteCodeLifeMs = 7LL * 24 * 3600 * 1000;
constexpr int kInviteCodeMaxChars = 256;

// Addresses a user by id and not by membership, so it also reaches somebody who has just been
// removed. A user with no session gets nothing.
void sendToMember(DevServerPrivate& server, const QString& userId, const QJsonObject& frame) {
    for (int id : server.sessionIdsOf(userId)) server.send(id, frame);
}

void sendToMembers(DevServerPrivate& server, const QStringList& users, const QJsonObject& frame) {
    for (const QString& u : users) sendToMember(server, u, frame);
}

// Clients may send ids as numbers or strings, and both end as strings: [7, "7", "", 9] gives "7"
// and "9". A value that is not an array gives an empty list.
QStringList idsOf(const QJsonValue& list) {
    QStringList out;
    for (const QJsonValue& v : list.toArray()) {
        const QString id = v.isDouble() ? QString::number(v.toInteger()) : v.toString();
        if (!id.isEmpty() && !out.contains(id)) out.append(id);
    }
    return out;
}

// The sender is a member of the frame's group with at least `role`.
bool requireGroupRole(FrameCall& c, int role) {
    // requireMember comes first, so the later checks can take it that the sender belongs to the
    // conversation.
    if (!c.requireMember()) return false;
    const QString id = c.conversationId();
    // Type 1 is a group; other conversations have members too, so membership alone is not enough.
    if (c.server.store.conversationType(id) != 1) {
        c.error(QStringLiteral("该会话不是群聊"), QJsonObject{{"conversationId", id}});
        return false;
    }
    // With role 1 an ordinary member (0) is refused and the owner (2) passes; with role 0 this
    // test lets each member through.
    if (c.server.store.memberRole(id, c.me()) < role) {
        c.error(role >= 2 ? QStringLiteral("只有群主可以操作")
                          : QStringLiteral("只有群主或管理员可以操作"),
                QJsonObject{{"conversationId", id}});
        return false;
    }
    return true;
}

// A missing target gives an empty string, which callers leave to their role checks to refuse.
QString frameTargetId(const FrameCall& c) {
    const QJsonValue v = c.frame.value("targetId");
    return v.isDouble() ? QString::number(v.toInteger()) : v.toString();
}

// Call it after the new members are in the store: rows, count and read points are all read from
// there.
void announceJoined(DevServerPrivate& server, const QString& conversationId,
                    const QStringList& added) {
    // The store gives a conversation as one user sees it; the owner's view serves here as the
    // source of the group's name and avatar.
    const QJsonObject group =
        server.store.conversation(conversationId, server.store.groupOwner(conversationId));
    QJsonArray newMembers;
    const QJsonArray all = server.store.memberList(conversationId);
    // Picks the full rows of the new members out of the whole list, whose size also gives the new
    // member count.
    for (const QJsonValue& m : all)
        if (added.contains(m.toObject().value("userId").toString())) newMembers.append(m);
    const QJsonObject frame{
        {"type", "group_member_joined"},
        {"data", QJsonObject{{"conversationId", conversationId},
                             {"newMembers", newMembers},
                             {"memberCount", int(all.size())},
                             {"groupName", group.value("groupName")},
                             {"groupAvatar", group.value("groupAvatar")},
                             {"ownerId", server.store.groupOwner(conversationId)}}}};
    const QStringList everyone = server.store.members(conversationId);
    sendToMembers(server, everyone, frame);
    // A member who comes (back) knows nothing of how far the others have read.
    QJsonObject readMap;
    // The map covers the whole group, the new members included, but is sent only to those who were
    // added.
    for (const QString& u : everyone) readMap.insert(u, server.store.readPoint(conversationId, u));
    sendToMembers(server, added,
                  QJsonObject{{"type", "group_read_update"},
                              {"data", QJsonObject{{"conversationId", conversationId},
                                                   {"readMap", readMap}}}});
}

// Call it after the removal, so that members() gives only those who stay. An empty list of removed
// users sends nothing.
void announceLeft(DevServerPrivate& server, const QString& conversationId,
                  const QStringList& removed) {
    const QStringList remaining = server.store.members(conversationId);
    for (const QString& userId : removed) {
        const QJsonObject frame{
            {"type", "group_member_left"},
            {"data", QJsonObject{{"conversationId", conversationId}, {"userId", userId}}}};
        sendToMembers(server, remaining, frame);
        // The removed user is no longer among the remaining ones and has to be told separately.
        sendToMember(server, userId, frame);
    }
}

void createGroup(FrameCall& c) {
    const QJsonValue nameValue = c.frame.value("name");
    const QString name = nameValue.toString().trimmed();
    // The length is counted in code points after trimming, so 20 emoji pass although they take 40
    // UTF-16 units.
    if (!nameValue.isString() || name.isEmpty() || name.toUcs4().size() > kNewGroupNameMax)
        return c.error(QStringLiteral("群名称须为1到20个字"));
    const QJsonValue modeValue = c.frame.value("joinMode");
    // A missing joinMode means 0. A value that is not an integer becomes -1 and fails the range
    // test, as 3 does.
    const qint64 joinMode = modeValue.isUndefined() ? 0 : modeValue.toInteger(-1);
    if (joinMode < 0 || joinMode > 2) return c.error(QStringLiteral("加群方式无效"));
    QStringList members;
    // The sender's own id and ids that are not friends are dropped without a word; the request is
    // refused only when nobody is left.
    for (const QString& id : idsOf(c.frame.value("memberIds")))
        if (id != c.me() && c.server.store.areFriends(c.me(), id)) members.append(id);
    if (members.isEmpty()) return c.error(QStringLiteral("请至少选择一个好友"));
    // The store makes the id that the settings, the notice and the pushes below all need, so the
    // group is created first and an empty id ends the call.
    const QString id = c.server.store.createGroup(name, c.me(), members);
    if (id.isEmpty()) return c.error(QStringLiteral("创建失败"));
    QJsonObject settings{{"joinMode", int(joinMode)}};
    c.server.store.setGroupSettings(id, settings);
    // The group opens with its creation notice, in its history as in its row.
    const QJsonObject notice = c.server.store.insertMessage(
        id, c.me(), QStringLiteral("群聊创建成功，我们来聊天吧"), 6, QString(), {}, QString());
    const QJsonArray list = c.server.store.memberList(id);
    const QStringList everyone = c.server.store.members(id);
    // The store's members all get the new group with its member rows; the short reply further down
    // answers the creator's request itself.
    sendToMembers(
        c.server, everyone,
        QJsonObject{{"type", "group_created"},
                    {"data", QJsonObject{{"conversationId", id},
                                         {"name", name},
                                         {"avatarUrl", ""},
                                         {"ownerId", c.me()},
                                         {"memberCount", int(list.size())},
                                         {"members", list},
                                         {"lastMessageContent", notice.value("content")},
                                         {"lastMessageContentType", 6},
                                         {"lastMessageTime", notice.value("createdAt")}}}});
    c.reply(QJsonObject{{"type", "create_group_success"},
                        {"conversationId", id},
                        {"name", name},
                        {"avatarUrl", ""}});
}

void inviteMembers(FrameCall& c) {
    // Role 0 asks only for membership; the stricter rule depends on the join mode and follows
    // below.
    if (!requireGroupRole(c, 0)) return;
    const QString id = c.conversationId();
    // A group without a stored joinMode reads as 0. Only mode 2 keeps ordinary members from
    // inviting.
    const int joinMode = c.server.store.groupSettings(id).value("joinMode").toInt();
    if (joinMode == 2 && c.server.store.memberRole(id, c.me()) < 1)
        return c.error(QStringLiteral("只有群主或管理员可以邀请"),
                       QJsonObject{{"conversationId", id}});
    // The announcement names the ids the store returns, not the ones asked for; if it returns
    // none, the sender gets an error.
    const QStringList added = c.server.store.addMembers(id, idsOf(c.frame.value("memberIds")));
    if (added.isEmpty())
        return c.error(QStringLiteral("没有可邀请的用户"), QJsonObject{{"conversationId", id}});
    announceJoined(c.server, id, added);
}

void transferOwner(FrameCall& c) {
    if (!requireGroupRole(c, 2)) return;
    const QString id = c.conversationId();
    const QJsonValue v = c.frame.value("newOwnerId");
    const QString target = v.isDouble() ? QString::number(v.toInteger()) : v.toString();
    // The target has to be another present member, so a transfer to oneself is refused as well.
    if (target.isEmpty() || target == c.me() || !c.server.store.isMember(id, target))
        return c.error(QStringLiteral("新群主须为群成员"), QJsonObject{{"conversationId", id}});
    if (!c.server.store.setMemberRole(id, target, 2)) return c.error(QStringLiteral("转让失败"));
    // Sent only after the role was written, so a failed transfer is not announced to anyone but
    // the sender.
    sendToMembers(
        c.server, c.server.store.members(id),
        QJsonObject{{"type", "group_transfer_owner_success"},
                    {"data", QJsonObject{{"conversationId", id}, {"newOwnerId", target}}}});
}

void setAdmin(FrameCall& c) {
    if (!requireGroupRole(c, 2)) return;
    const QString id = c.conversationId();
    const QString target = frameTargetId(c);
    const int role = c.server.store.memberRole(id, target);
    const QJsonValue isAdmin = c.frame.value("isAdmin");
    // A negative role is no member and role 2 is the owner. Refusing both keeps isAdmin false from
    // turning the owner into an ordinary member.
    if (role < 0 || role > 1 || !isAdmin.isBool())
        return c.error(QStringLiteral("无法设置该成员"), QJsonObject{{"conversationId", id}});
    c.server.store.setMemberRole(id, target, isAdmin.toBool() ? 1 : 0);
    // Only the owner's own sessions hear of the change; the target and the rest get no frame from
    // here.
    sendToMember(c.server, c.me(),
                 QJsonObject{{"type", "group_set_admin_success"},
                             {"data", QJsonObject{{"conversationId", id},
                                                  {"targetId", target},
                                                  {"isAdmin", isAdmin.toBool()}}}});
}

// The owner acts on anyone else; an admin on ordinary members only.
bool mayManage(FrameCall& c, const QString& target) {
    // Both roles are read from the store at the time of the call. An admin (1) may act on a member
    // (0) but not on another admin (1), while the owner (2) may act on both.
    const QString id = c.conversationId();
    const int mine = c.server.store.memberRole(id, c.me());
    const int theirs = c.server.store.memberRole(id, target);
    // Tested before the ranks, since the owner's rank alone would let the owner act on himself or
    // on somebody who is not in the group.
    if (theirs < 0 || target == c.me()) return false;
    return mine == 2 || (mine == 1 && theirs == 0);
}

void muteMember(FrameCall& c) {
    if (!requireGroupRole(c, 1)) return;
    const QString id = c.conversationId();
    const QString target = frameTargetId(c);
    const QJsonValue mute = c.frame.value("mute");
    if (!mayManage(c, target) || !mute.isBool())
        return c.error(QStringLiteral("无法禁言该成员"), QJsonObject{{"conversationId", id}});
    QJsonArray muted = c.server.store.groupSettings(id).value("mutedMembers").toArray();
    QJsonArray next;
    // The list is rebuilt without the target, who is added again only when muting, so muting twice
    // leaves one entry. With ["5","8"] and target "5", muting gives ["8","5"] and unmuting gives
    // ["8"].
    for (const QJsonValue& v : muted)
        if (v.toString() != target) next.append(v);
    if (mute.toBool()) next.append(target);
    // The setting is handed over as the complete new list. updateGroupSettings also tells the
    // group about a change, so the reply below only confirms the request.
    if (!updateGroupSettings(c.server, id, QJsonObject{{"mutedMembers", next}}))
        return c.error(QStringLiteral("设置失败"));
    c.reply(QJsonObject{
        {"type", "group_mute_member_success"},
        {"data",
         QJsonObject{{"conversationId", id}, {"targetId", target}, {"mute", mute.toBool()}}}});
}

void kick(FrameCall& c) {
    if (!requireGroupRole(c, 1)) return;
    const QString id = c.conversationId();
    const QString target = frameTargetId(c);
    if (!mayManage(c, target))
        return c.error(QStringLiteral("无法移除该成员"), QJsonObject{{"conversationId", id}});
    // Removed before announceLeft, which counts on the target being gone from the member list.
    c.server.store.removeMember(id, target);
    announceLeft(c.server, id, {target});
    c.reply(
        QJsonObject{{"type", "group_kick_success"}, {"data", QJsonObject{{"conversationId", id}}}});
}

// Removes the users named in the frame; how long they have been inactive is not looked at here.
void kickInactive(FrameCall& c) {
    if (!requireGroupRole(c, 1)) return;
    const QString id = c.conversationId();
    QStringList removed;
    for (const QString& target : idsOf(c.frame.value("userIds"))) {
        // Only ordinary members are removed and other ids are passed over silently. Even the owner
        // cannot remove an admin this way, though kick allows it.
        if (c.server.store.memberRole(id, target) != 0 || target == c.me()) continue;
        c.server.store.removeMember(id, target);
        removed.append(target);
    }
    // Announced once after the whole loop, so nobody removed in this batch is counted among the
    // remaining members. The reply follows even when no one was removed.
    announceLeft(c.server, id, removed);
    c.reply(QJsonObject{{"type", "group_kick_inactive_success"},
                        {"data", QJsonObject{{"conversationId", id}}}});
}

// Tells the owner and the admins how many requests are open. It counts afresh from the store, so
// it belongs after the change it reports.
void pushPendingCount(DevServerPrivate& server, const QString& conversationId) {
    const int count = int(server.store.pendingJoinRequests(conversationId).size());
    const QJsonObject frame{
        {"type", "group_join_request_count_updated"},
        {"data", QJsonObject{{"conversationId", conversationId}, {"pendingCount", count}}}};
    for (const QString& member : server.store.members(conversationId))
        if (server.store.memberRole(conversationId, member) >= 1)
            sendToMember(server, member, frame);
}

// The frame names a request and not a conversation, so requireGroupRole does not fit; the group
// comes from the stored request and the role is checked against that.
void decideJoin(FrameCall& c) {
    const bool approve = c.type == QLatin1String("group_approve_join");
    const QJsonValue v = c.frame.value("requestId");
    const QString requestId = v.isDouble() ? QString::number(v.toInteger()) : v.toString();
    const std::optional<QJsonObject> request = c.server.store.joinRequest(requestId);
    if (requestId.isEmpty() || !request) return c.error(QStringLiteral("申请不存在"));
    const QString id = request->value("conversationId").toString();
    if (c.server.store.memberRole(id, c.me()) < 1)
        return c.error(QStringLiteral("只有群主或管理员可以操作"),
                       QJsonObject{{"conversationId", id}});
    // Has to succeed before anyone is added: when two admins answer the same request, the second
    // is stopped here. The store records 1 for approved and 2 for rejected.
    if (!c.server.store.decideJoinRequest(requestId, approve ? 1 : 2))
        return c.error(QStringLiteral("该申请已处理"), QJsonObject{{"requestId", requestId}});
    if (approve) {
        const QString applicant = request->value("userId").toString();
        const QStringList added = c.server.store.addMembers(id, {applicant});
        // If the store adds nobody, both announcements are left out, yet the request stays decided
        // and the admin still gets the success reply.
        if (!added.isEmpty()) {
            announceJoined(c.server, id, added);
            // Read after the applicant was added, because the row is asked for from the
            // applicant's point of view.
            const QJsonObject group = c.server.store.conversation(id, applicant);
            sendToMember(
                c.server, applicant,
                QJsonObject{{"type", "group_join_approved"},
                            {"data", QJsonObject{{"conversationId", id},
                                                 {"groupName", group.value("groupName")},
                                                 {"groupAvatar", group.value("groupAvatar")},
                                                 {"ownerId", c.server.store.groupOwner(id)},
                                                 {"memberCount",
                                                  int(c.server.store.members(id).size())}}}});
        }
    }
    c.reply(
        QJsonObject{{"type", approve ? "group_approve_join_success" : "group_reject_join_success"},
                    {"data", QJsonObject{{"conversationId", id}, {"requestId", requestId}}}});
    // Runs for a rejection too, since either decision changes the number of open requests.
    pushPendingCount(c.server, id);
}

// ---- the invitation codes ---------------------------------------------------------

QString newInviteCode() {
    // The buffer starts uninitialised and is filled as six 32-bit words, so its size has to stay a
    // multiple of 4 or the last bytes would remain unset. 24 bytes give 32 Base64 characters, and
    // the URL alphabet lets the code stand in the path that groupInviteInfo reads.
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / 4);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

HttpReply generateGroupQr(RestCall& c) {
    const QJsonValue v = c.body.value("conversationId");
    const QString id = v.isDouble() ? QString::number(v.toInteger()) : v.toString();
    // An unknown id, a conversation that is no group and a group the caller is not in get the same
    // answer.
    if (id.isEmpty() || c.server.store.conversationType(id) != 1 ||
        !c.server.store.isMember(id, c.userId))
        return apiError(403, QStringLiteral("你不是该群成员"));
    // The same rule as for inviteMembers: in mode 2 only the owner and admins may bring people in.
    if (c.server.store.groupSettings(id).value("joinMode").toInt() == 2 &&
        c.server.store.memberRole(id, c.userId) < 1)
        return apiError(403, QStringLiteral("只有群主或管理员可以分享群二维码"));
    const QString code = newInviteCode();
    // The life is 7 days, or 604,800,000 ms, counted from the server's clock.
    const qint64 expires = QDateTime::currentMSecsSinceEpoch() + kInviteCodeLifeMs;
    c.server.store.addGroupInviteCode(code, id, c.userId, expires);
    // encryptedGroupId carries the random code; the group can be found from it only through the
    // row stored above.
    return apiOk(QJsonObject{{"encryptedGroupId", code}, {"expiresAt", expires}});
}

// The group a live code names; "" when unknown or expired.
QString groupOfCode(DevServerPrivate& server, const QString& code, QString* generator = nullptr) {
    // Empty and overlong codes are turned away before the store is asked.
    if (code.isEmpty() || code.size() > kInviteCodeMaxChars) return {};
    const std::optional<QJsonObject> row = server.store.groupInviteCode(code);
    // A code still works in the very millisecond it expires, as only an earlier time counts as
    // past.
    if (!row || row->value("expiresAt").toInteger() < QDateTime::currentMSecsSinceEpoch())
        return {};
    const QString id = row->value("conversationId").toString();
    // The row may outlive its group, so the conversation is checked again at each use.
    if (server.store.conversationType(id) != 1) return {};
    // Written only on success; a caller that does not need the code's maker leaves the pointer
    // out.
    if (generator) *generator = row->value("generatorId").toString();
    return id;
}

HttpReply groupInviteInfo(RestCall& c) {
    QString generator;
    const QString id = groupOfCode(c.server, c.tail, &generator);
    if (id.isEmpty()) return apiError(404, QStringLiteral("二维码已失效"));
    // The caller may not be a member yet, so the group is read through its owner's view.
    const QJsonObject group = c.server.store.conversation(id, c.server.store.groupOwner(id));
    // setAnnouncement puts new entries at the front, so the first one is the latest published;
    // with none the text is empty.
    const QJsonArray announcements = c.server.store.groupAnnouncementList(id);
    const QJsonObject who = c.server.store.user(generator);
    return apiOk(QJsonObject{
        {"conversationId", id},
        {"groupName", group.value("groupName")},
        {"groupAvatarUrl", group.value("groupAvatar")},
        {"memberCount", int(c.server.store.members(id).size())},
        {"announcement", announcements.isEmpty()
                             ? QString()
                             : announcements.first().toObject().value("content").toString()},
        {"generatorName", who.value("displayName")},
        {"generatorAvatarUrl", who.value("avatarUrl")}});
}

// A code never adds a member directly: whatever the join mode, it leads to a request that the
// owner or an admin has to approve.
HttpReply applyViaQr(RestCall& c) {
    const QString id = groupOfCode(c.server, c.body.value("encryptedGroupId").toString());
    if (id.isEmpty()) return apiError(404, QStringLiteral("二维码已失效"));
    if (c.server.store.isMember(id, c.userId)) return apiError(409, QStringLiteral("你已在该群中"));
    // An open request is enough, so scanning the code twice makes one request and answers both
    // times with success. The new request is made only when none is open, and an empty id from it
    // means it was refused.
    if (c.server.store.pendingJoinRequestOf(id, c.userId).isEmpty() &&
        addGroupJoinRequest(c.server, id, c.userId, QString()).isEmpty())
        return apiError(400, QStringLiteral("申请失败"));
    return apiOk(QJsonObject{{"conversationId", id}});
}

const DevServerModule groupMembershipModule("group_membership", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("create_group"), createGroup);
    t.frames.add(QStringLiteral("group_invite"), inviteMembers);
    t.frames.add(QStringLiteral("group_transfer_owner"), transferOwner);
    t.frames.add(QStringLiteral("group_set_admin"), setAdmin);
    t.frames.add(QStringLiteral("group_mute_member"), muteMember);
    t.frames.add(QStringLiteral("group_kick"), kick);
    t.frames.add(QStringLiteral("group_kick_inactive"), kickInactive);
    t.frames.add({"group_approve_join", "group_reject_join"}, decideJoin);
    t.routes.add("POST", QStringLiteral("/api/invite/generate-group-qr"), generateGroupQr);
    // Registered by prefix because the code is the rest of the path, which the handler gets as
    // c.tail.
    t.routes.addPrefix("GET", QStringLiteral("/api/invite/group/"), groupInviteInfo);
    t.routes.add("POST", QStringLiteral("/api/invite/apply-via-qr"), applyViaQr);
});

}  // namespace

void DevServer::setMemberLastActive(const QString& conversationId, const QString& userId,
                                    qint64 ms) {
    d->store.setMemberLastActive(conversationId, userId, ms);
}

}  // namespace zelvora

namespace zelvora {

// Makes a code directly, without the membership and join mode checks of generateGroupQr. validMs
// counts from now, so a negative value gives a code that groupOfCode already treats as expired.
QString DevServer::addGroupInviteCode(const QString& conversationId, const QString& generatorId,
                                      qint64 validMs) {
    const QString code = newInviteCode();
    d->store.addGroupInviteCode(code, conversationId, generatorId,
                                QDateTime::currentMSecsSinceEpoch() + validMs);
    return code;
}

}  // namespace zelvora
