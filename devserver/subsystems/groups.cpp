// Groups: members and their roles, settings, names and avatars, per-member
// remarks and nicknames, leaving and disbanding, announcements and join
// requests. Owners are role 2, admins role 1; a refused frame gets an "error"
// answer and nothing is pushed.

#include "groups.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QUuid>

#include "dev_server.h"
#include "dev_server_p.h"

namespace zelvora {
namespace {

// Holds a group's settings, texts and requests in the store and pushes each change to those it
// concerns. A frame handler first passes requireRole or requireMember, then checks its values, and
// writes last. The functions after the unnamed namespace do the store-and-push step for settings,
// announcements and join requests, so that other parts of the server can use it without a frame.
// Announcements are kept as one JSON list, which is rewritten whole on each change.
constexpr int kGroupNameMax = 30;
constexpr int kGroupTextMax = 20;
constexpr int kAnnouncementMax = 500;

// Counts an emoji outside the basic plane as one, where QString::size() would count two, so the
// limits hold for characters as the messages state them.
int codePoints(const QString& text) {
    return int(text.toUcs4().size());
}

// Asks only for membership, so it also answers for a conversation that is not a group. Settings
// not stored yet read as false or as an empty list.
void members(FrameCall& c) {
    if (!c.requireMember()) return;
    const QString conversationId = c.conversationId();
    const QJsonObject settings = c.server.store.groupSettings(conversationId);
    c.reply(QJsonObject{{"type", "group_members_response"},
                        {"conversationId", conversationId},
                        {"muteAll", settings.value("muteAll").toBool()},
                        {"blockLinks", settings.value("blockLinks").toBool()},
                        {"mutedMembers", settings.value("mutedMembers").toArray()},
                        {"data", c.server.store.memberList(conversationId)}});
}

// A member of a group whose role is at least `role` (1 admin, 2 owner); else
// answers the "error".
bool requireRole(FrameCall& c, int role) {
    if (!c.requireMember()) return false;
    // A conversation between two people has members as well, so the type has to be tested on its
    // own.
    if (c.server.store.conversationType(c.conversationId()) != 1) {
        c.error(QStringLiteral("该会话不是群聊"),
                QJsonObject{{"conversationId", c.conversationId()}});
        return false;
    }
    // Role 0 lets each member through, which the handlers for personal settings use.
    if (c.server.store.memberRole(c.conversationId(), c.me()) < role) {
        c.error(role >= 2 ? QStringLiteral("只有群主可以操作")
                          : QStringLiteral("只有群主或管理员可以操作"),
                QJsonObject{{"conversationId", c.conversationId()}});
        return false;
    }
    return true;
}

// Needs a host as well as the scheme, so a relative path, an ftp address or a scheme with nothing
// behind it fails. QUrl gives the scheme in lower case, so capitals in the input do no harm.
bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

// Goes by the user's sessions and not by membership, so quit and disband can use it after the
// member is gone from the store.
void sendToUser(DevServerPrivate& server, const QString& userId, const QJsonObject& frame) {
    for (int id : server.sessionIdsOf(userId)) server.send(id, frame);
}

// "group_update": a new name and/or avatar.
void update(FrameCall& c) {
    if (!requireRole(c, 1)) return;
    const QString conversationId = c.conversationId();
    const QJsonValue nameValue = c.frame.value("name");
    const QJsonValue avatarValue = c.frame.value("avatarUrl");
    // A null counts as absent, so a client may send both keys and fill in only one.
    const bool hasName = !nameValue.isUndefined() && !nameValue.isNull();
    const bool hasAvatar = !avatarValue.isUndefined() && !avatarValue.isNull();
    if (!hasName && !hasAvatar) return c.error(QStringLiteral("没有要修改的内容"));
    const QString name = nameValue.toString().trimmed();
    // Both values are checked before the first write, so a bad avatar does not leave the name
    // already changed.
    if (hasName && (!nameValue.isString() || name.isEmpty() || codePoints(name) > kGroupNameMax))
        return c.error(QStringLiteral("群名称须为1到30个字"));
    const QString avatar = avatarValue.toString();
    if (hasAvatar && (!avatarValue.isString() || !isWebAddress(avatar)))
        return c.error(QStringLiteral("群头像地址无效"));
    // Collects only what was changed; a reader should not take a missing key as a cleared value.
    QJsonObject data{{"conversationId", conversationId}};
    if (hasName) {
        c.server.store.setGroupName(conversationId, name);
        // Both spellings: a reader of either key sees the new name.
        data.insert("name", name);
        data.insert("groupName", name);
    }
    if (hasAvatar) {
        c.server.store.setGroupAvatar(conversationId, avatar);
        data.insert("avatarUrl", avatar);
        data.insert("groupAvatar", avatar);
    }
    c.server.fanOut(conversationId, QJsonObject{{"type", "group_info_updated"}, {"data", data}},
                    -1);
}

// The switches and modes: {frame type, frame key, settings key, kind, upper bound}.
struct SettingFrame {
    // Compared with the type of the incoming frame to find the row.
    const char* type;
    // The key that holds the value in the frame; it differs from the stored name, as with "mute"
    // and "muteAll".
    const char* field;
    const char* setting;
    // True asks for an integer from 0 to maxMode, false for a boolean.
    bool isMode;
    // The highest mode allowed, itself included; it is not read for switches, which carry 0.
    int maxMode;
};
// Each type listed here has to be registered for setting() in groupsModule as well. A type that is
// registered but has no row would be dropped without an answer.
const SettingFrame kSettingFrames[] = {
    {"group_set_mute_all", "mute", "muteAll", false, 0},
    {"group_set_block_links", "block", "blockLinks", false, 0},
    {"group_set_history_visible", "value", "historyVisible", false, 0},
    {"group_set_join_mode", "mode", "joinMode", true, 2},
    {"group_set_add_friend_mode", "mode", "addFriendMode", true, 3},
};

// Looks up the row for the frame type and lets it decide how the value is checked and under which
// key it is stored.
void setting(FrameCall& c) {
    if (!requireRole(c, 1)) return;
    const SettingFrame* row = nullptr;
    for (const SettingFrame& r : kSettingFrames)
        if (c.type == QLatin1String(r.type)) row = &r;
    if (!row) return;
    const QJsonValue v = c.frame.value(QLatin1String(row->field));
    if (row->isMode) {
        // The bound comes from the row: 3 is refused as a join mode but accepted as an add-friend
        // mode.
        if (!isInteger(v) || v.toInteger() < 0 || v.toInteger() > row->maxMode)
            return c.error(QStringLiteral("取值无效"));
    } else if (!v.isBool()) {
        return c.error(QStringLiteral("取值无效"));
    }
    // On success there is no reply of its own; the sender learns of the change from the push in
    // updateGroupSettings.
    if (!updateGroupSettings(c.server, c.conversationId(),
                             QJsonObject{{QLatin1String(row->setting), v}}))
        c.error(QStringLiteral("设置失败"));
}

// "group_update_remark": my own remark for the group (null clears it).
void remark(FrameCall& c) {
    if (!requireRole(c, 0)) return;
    const QJsonValue v = c.frame.value("remark");
    // Checked before the conversion, because toString would turn a number into an empty text and
    // so clear the remark.
    if (!v.isNull() && !v.isUndefined() && !v.isString())
        return c.error(QStringLiteral("备注无效"));
    const QString text = v.toString().trimmed();
    if (codePoints(text) > kGroupTextMax) return c.error(QStringLiteral("备注最多20个字"));
    // A remark of spaces only is empty after trimming and is stored as null, the same as clearing
    // it. Nothing is pushed, as the remark is the sender's own.
    c.server.store.setGroupMemberRemark(c.conversationId(), c.me(),
                                        text.isEmpty() ? QVariant() : QVariant(text));
}

void saveToContacts(FrameCall& c) {
    if (!requireRole(c, 0)) return;
    const QJsonValue v = c.frame.value("save");
    // Only a real boolean counts; toBool would read a string or a missing key as false and take
    // the group out of the contacts.
    if (!v.isBool()) return c.error(QStringLiteral("取值无效"));
    c.server.store.setGroupSavedToContacts(c.conversationId(), c.me(), v.toBool());
}

// Follows the same rules as remark, but the nickname is shown to others and so is announced to the
// group.
void myNickname(FrameCall& c) {
    if (!requireRole(c, 0)) return;
    const QJsonValue v = c.frame.value("nickname");
    if (!v.isNull() && !v.isUndefined() && !v.isString())
        return c.error(QStringLiteral("昵称无效"));
    const QString text = v.toString().trimmed();
    if (codePoints(text) > kGroupTextMax) return c.error(QStringLiteral("昵称最多20个字"));
    const QString conversationId = c.conversationId();
    c.server.store.setGroupMemberNickname(conversationId, c.me(),
                                          text.isEmpty() ? QVariant() : QVariant(text));
    // A cleared nickname goes out as an empty string, although the store holds null for it.
    c.server.fanOut(conversationId,
                    QJsonObject{{"type", "group_member_info_updated"},
                                {"data", QJsonObject{{"conversationId", conversationId},
                                                     {"userId", c.me()},
                                                     {"myNickname", text}}}},
                    -1);
}

void quit(FrameCall& c) {
    if (!requireRole(c, 0)) return;
    const QString conversationId = c.conversationId();
    // Keeps the group from being left without an owner; ownership has to be handed over first, or
    // the group disbanded.
    if (c.server.store.memberRole(conversationId, c.me()) >= 2)
        return c.error(QStringLiteral("群主不能退出群聊，请先转让群主"));
    c.server.store.removeMember(conversationId, c.me());
    // The sender is no longer a member at this point and is told by user id, while the fan-out
    // below tells the members who remain.
    sendToUser(c.server, c.me(),
               QJsonObject{{"type", "group_quit_success"},
                           {"data", QJsonObject{{"conversationId", conversationId}}}});
    c.server.fanOut(
        conversationId,
        QJsonObject{{"type", "group_member_left"},
                    {"data", QJsonObject{{"conversationId", conversationId}, {"userId", c.me()}}}},
        -1);
}

void disband(FrameCall& c) {
    if (!requireRole(c, 2)) return;
    const QString conversationId = c.conversationId();
    // Taken before the deletion, since the member list cannot be asked for once the group is gone.
    const QStringList everyone = c.server.store.members(conversationId);
    c.server.store.deleteGroup(conversationId);
    const QJsonObject data{{"conversationId", conversationId}};
    // The owner gets a confirmation and the others a notice of a different type, each on all of
    // their sessions.
    sendToUser(c.server, c.me(), QJsonObject{{"type", "group_disband_success"}, {"data", data}});
    for (const QString& member : everyone)
        if (member != c.me())
            sendToUser(c.server, member, QJsonObject{{"type", "group_disbanded"}, {"data", data}});
}

// Writes the whole list as compact JSON into the group's one announcement text, so callers pass
// the complete list and not just the new entry.
void publishAnnouncements(DevServerPrivate& server, const QString& conversationId,
                          const QJsonArray& list) {
    updateGroupAnnouncement(server, conversationId,
                            QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
}

void setAnnouncement(FrameCall& c) {
    if (!requireRole(c, 1)) return;
    const QJsonValue v = c.frame.value("content");
    const QString content = v.toString();
    // The limit applies to the trimmed text, but the text is stored as it was sent, with its outer
    // spaces.
    if (!v.isString() || content.trimmed().isEmpty() ||
        codePoints(content.trimmed()) > kAnnouncementMax)
        return c.error(QStringLiteral("公告须为1到500个字"));
    const QString conversationId = c.conversationId();
    const QJsonObject me = c.server.store.user(c.me());
    QJsonArray list = c.server.store.groupAnnouncementList(conversationId);
    // Added at the front, so the list runs from newest to oldest and groupInviteInfo can take the
    // first entry. The id is "an" and 12 hex digits, 14 characters in all; the publisher's name
    // and avatar are written into the entry itself.
    list.prepend(QJsonObject{
        {"id", QString(QStringLiteral("an") + QUuid::createUuid().toString(QUuid::Id128).left(12))},
        {"content", content},
        {"publisherId", c.me()},
        {"publisherName", me.value("displayName")},
        {"publisherAvatar", me.value("avatarUrl")},
        {"publishedAt", c.server.store.stamp()}});
    publishAnnouncements(c.server, conversationId, list);
}

void deleteAnnouncement(FrameCall& c) {
    if (!requireRole(c, 1)) return;
    const QString conversationId = c.conversationId();
    const QString id = c.frame.value("announcementId").toString();
    QJsonArray list = c.server.store.groupAnnouncementList(conversationId);
    for (qsizetype i = 0; i < list.size(); ++i) {
        // An empty id matches nothing, so a frame without one cannot remove an entry that has no
        // id either.
        if (!id.isEmpty() && list.at(i).toObject().value("id").toString() == id) {
            // The loop ends right after the removal, so the shifted positions of later entries do
            // not matter.
            list.removeAt(i);
            publishAnnouncements(c.server, conversationId, list);
            return;
        }
    }
    c.error(QStringLiteral("公告不存在"), QJsonObject{{"announcementId", id}});
}

// Open to the owner and admins only, the same people who may decide on the requests.
void joinRequests(FrameCall& c) {
    if (!requireRole(c, 1)) return;
    const QString conversationId = c.conversationId();
    c.reply(QJsonObject{{"type", "join_requests_response"},
                        {"conversationId", conversationId},
                        {"data", c.server.store.pendingJoinRequests(conversationId)}});
}

const DevServerModule groupsModule("groups", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("get_group_members"), members);
    t.frames.add(QStringLiteral("group_update"), update);
    // These five types have to match the rows of kSettingFrames, by which setting() finds its key
    // and range.
    t.frames.add({"group_set_mute_all", "group_set_block_links", "group_set_history_visible",
                  "group_set_join_mode", "group_set_add_friend_mode"},
                 setting);
    t.frames.add(QStringLiteral("group_update_remark"), remark);
    t.frames.add(QStringLiteral("group_save_to_contacts"), saveToContacts);
    t.frames.add(QStringLiteral("group_update_my_nickname"), myNickname);
    t.frames.add(QStringLiteral("group_quit"), quit);
    t.frames.add(QStringLiteral("group_disband"), disband);
    t.frames.add(QStringLiteral("group_set_announcement"), setAnnouncement);
    t.frames.add(QStringLiteral("group_delete_announcement"), deleteAnnouncement);
    t.frames.add(QStringLiteral("get_join_requests"), joinRequests);
});

}  // namespace

// Has three outcomes: the store refuses and the result is false; nothing changed and the result is
// true without a push; or the changed keys are sent to the group. Only the keys the store reports
// are pushed, not all that were passed in.
bool updateGroupSettings(DevServerPrivate& server, const QString& conversationId,
                         const QJsonObject& settings) {
    const std::optional<QJsonObject> changed =
        server.store.setGroupSettings(conversationId, settings);
    if (!changed) return false;
    if (changed->isEmpty()) return true;
    QJsonObject data = *changed;
    data.insert("conversationId", conversationId);
    server.fanOut(conversationId, QJsonObject{{"type", "group_settings_updated"}, {"data", data}},
                  -1);
    return true;
}

// Stores first and pushes only on success; the text is the serialised list that
// publishAnnouncements builds.
bool updateGroupAnnouncement(DevServerPrivate& server, const QString& conversationId,
                             const QString& text) {
    if (!server.store.setGroupAnnouncement(conversationId, text)) return false;
    server.fanOut(conversationId,
                  QJsonObject{{"type", "group_announcement_updated"},
                              {"data", QJsonObject{{"conversationId", conversationId},
                                                   {"announcement", text}}}},
                  -1);
    return true;
}

// Gives the id of the new request, or an empty string when the conversation is no group, the user
// is unknown or is already a member. It does not look for an open request; applyViaQr does that
// before calling.
QString addGroupJoinRequest(DevServerPrivate& server, const QString& conversationId,
                            const QString& userId, const QString& message) {
    if (server.store.conversationType(conversationId) != 1 || server.store.user(userId).isEmpty() ||
        server.store.isMember(conversationId, userId))
        return {};
    const QString requestId = server.store.addJoinRequest(conversationId, userId, message);
    // Read again after the insert, so the new request is in the count and its full row can be
    // found for the notice.
    const QJsonArray pending = server.store.pendingJoinRequests(conversationId);
    QJsonObject data;
    for (const QJsonValue& r : pending)
        if (r.toObject().value("requestId").toString() == requestId) data = r.toObject();
    data.insert("pendingCount", int(pending.size()));
    const QJsonObject frame{{"type", "group_join_request_notification"}, {"data", data}};
    // Only the owner and admins hear of it, as they are the ones who may decide.
    for (const QString& member : server.store.members(conversationId))
        if (server.store.memberRole(conversationId, member) >= 1) sendToUser(server, member, frame);
    return requestId;
}

// Fills a freshly seeded group straight into the store, without pushing anything. idOf turns a
// reference from the seed into a user id, and the first one it cannot resolve ends the load with
// false.
bool loadGroupSeedExtras(DevServerPrivate& server, const QString& conversationId,
                         const QJsonObject& group,
                         const std::function<QString(const QJsonValue&)>& idOf) {
    const QJsonArray announcements = group.value("announcements").toArray();
    if (!announcements.isEmpty()) {
        QJsonArray list;
        for (const QJsonValue& v : announcements) {
            const QJsonObject a = v.toObject();
            const QString publisher = idOf(a.value("publisher"));
            // Leaves before the list is stored, so one unknown publisher means that none of the
            // announcements are kept.
            if (publisher.isEmpty()) return false;
            const QJsonObject who = server.store.user(publisher);
            list.append(
                QJsonObject{{"id", QString(QStringLiteral("an") +
                                           QUuid::createUuid().toString(QUuid::Id128).left(12))},
                            {"content", a.value("content").toString()},
                            {"publisherId", publisher},
                            {"publisherName", who.value("displayName")},
                            {"publisherAvatar", who.value("avatarUrl")},
                            {"publishedAt", server.store.stamp()}});
        }
        // The entries keep the order of the seed, so the first one there is the one shown as the
        // latest.
        server.store.setGroupAnnouncement(
            conversationId, QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)));
    }
    for (const QJsonValue& v : group.value("joinRequests").toArray()) {
        const QJsonObject r = v.toObject();
        const QString from = idOf(r.value("from"));
        // Unlike with the announcements, requests before the unknown user are already stored when
        // this returns false.
        if (from.isEmpty()) return false;
        server.store.addJoinRequest(conversationId, from, r.value("message").toString());
    }
    return true;
}

// Takes the same path as a scanned code, so the owner and admins get their notice here too.
QString DevServer::addJoinRequest(const QString& conversationId, const QString& userId,
                                  const QString& message) {
    return addGroupJoinRequest(*d, conversationId, userId, message);
}

}  // namespace zelvora
