// Frames of groups: the cached group rows, members and settings, and the
// groupEvents stream.
#include "groups/group_frames.h"

#include <QJsonArray>
#include <QPointer>
#include <optional>

#include "platform/clock.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_error.h"
#include "store/database_service.h"
#include "store/records/wire_reader.h"
#include "store/value_coercion.h"
#include "sync/frame_table.h"
#include "sync/frames/frame_values.h"
#include "sync/sync_service.h"

namespace zelvora::groups {
namespace {

using namespace sync::frames;
using sync::FrameTable;
using sync::SyncService;

// The settings a "group_settings_updated" frame carries; flags are true for
// true or a non-zero integer, as in the conversation upsert. Nothing carried
// gives nullopt.
std::optional<store::Conversation> groupSettings(const QString& cid, const QJsonObject& data) {
    store::Conversation values;
    values.id = cid;
    bool any = false;
    // A missing key leaves the field unset and does not count as carried. A key that is there
    // counts whatever its value, null included, so the frame then yields values to store.
    const auto flag = [&](std::optional<bool>& field, const char* key) {
        const auto it = data.constFind(QLatin1String(key));
        if (it == data.constEnd()) return;
        field = store::wireBoolColumn(*it) == 1;
        any = true;
    };
    const auto mode = [&](std::optional<int>& field, const char* key) {
        const auto it = data.constFind(QLatin1String(key));
        if (it == data.constEnd()) return;
        field = int(store::wireIntOr(*it));
        any = true;
    };
    flag(values.muteAll, "muteAll");
    flag(values.blockLinks, "blockLinks");
    flag(values.searchable, "searchable");
    flag(values.historyVisible, "historyVisible");
    mode(values.addFriendMode, "addFriendMode");
    mode(values.joinMode, "joinMode");
    if (!any) return std::nullopt;
    return values;
}

// Copies only the keys the frame has, so a missing name or count stays out of the row instead of
// becoming a null. A key that is there with a null value is copied as null.
QJsonObject groupRow(const QString& cid, const QJsonObject& data) {
    QJsonObject row{{QStringLiteral("id"), cid}, {QStringLiteral("type"), 1}};
    for (const QString& key : {QStringLiteral("groupName"), QStringLiteral("groupAvatar"),
                               QStringLiteral("ownerId"), QStringLiteral("memberCount")})
        if (data.contains(key)) row.insert(key, data.value(key));
    return row;
}

// The creation frame calls the name and avatar "name" and "avatarUrl", while the row needs
// "groupName" and "groupAvatar". Inserting an undefined value into a QJsonObject leaves the key
// out, so a frame without "name" gives a row without "groupName".
QJsonObject createdGroupRow(const QString& cid, const QJsonObject& data) {
    // A null counts as missing here, so both an absent and a null "lastMessageTime" take the
    // default, which is the current time.
    const auto orDefault = [&](const QString& key, const QJsonValue& def) {
        const QJsonValue v = data.value(key);
        return present(v) ? v : def;
    };
    QJsonObject row{{QStringLiteral("id"), cid},
                    {QStringLiteral("type"), 1},
                    {QStringLiteral("groupName"), data.value(QStringLiteral("name"))},
                    {QStringLiteral("groupAvatar"), data.value(QStringLiteral("avatarUrl"))}};
    for (const QString& key : {QStringLiteral("ownerId"), QStringLiteral("memberCount")})
        if (data.contains(key)) row.insert(key, data.value(key));
    row.insert(QStringLiteral("lastMessageTime"),
               orDefault(QStringLiteral("lastMessageTime"), double(Clock::current().nowMs())));
    row.insert(QStringLiteral("lastMessageContent"),
               orDefault(QStringLiteral("lastMessageContent"),
                         QStringLiteral("群聊创建成功，我们来聊天吧")));
    row.insert(QStringLiteral("lastMessageContentType"),
               orDefault(QStringLiteral("lastMessageContentType"), 6));
    return row;
}

// The name and avatar a "group_info_updated" frame carries, or nullopt.
std::optional<store::Conversation> groupInfo(const QString& cid, const QJsonObject& data) {
    store::Conversation values;
    values.id = cid;
    const auto name = data.constFind(QLatin1String("name"));
    if (name != data.constEnd()) values.groupName = store::wireLooseText(*name);
    const auto avatar = data.constFind(QLatin1String("avatarUrl"));
    if (avatar != data.constEnd()) values.groupAvatar = store::wireLooseText(*avatar);
    if (!values.groupName && !values.groupAvatar) return std::nullopt;
    return values;
}

// --- store reactions, each given the frame's data when it is a map ------------------------

QCoro::Task<void> storeReadMap(SyncService& sync, QJsonObject data) {
    // The service can be destroyed while the coroutine is suspended in the store, so it is watched
    // from before the first co_await and checked before the signal. The data comes by value for
    // the same reason: the caller passes a temporary, and a reference to it would dangle after the
    // first suspension.
    QPointer<SyncService> alive(&sync);
    const QString cid = conversationIdOf(data);
    const QJsonValue readMap = data.value(QStringLiteral("readMap"));
    if (!cid.isEmpty() && readMap.isObject()) {
        const QVariantMap reads = readMap.toObject().toVariantMap();
        co_await sync.db().auxiliary().saveGroupReadMap(cid, reads);
    }
    // Emitted after the write, so a listener that reads the store again finds the new map. It goes
    // out as well when there was no id or no map to save.
    if (alive) Q_EMIT sync.groupReadEvents(data);
}

QCoro::Task<void> storeSettings(SyncService& sync, QJsonObject data) {
    QPointer<SyncService> alive(&sync);
    const QString cid = conversationIdOf(data);
    if (!cid.isEmpty()) {
        const std::optional<store::Conversation> values = groupSettings(cid, data);
        if (values) co_await sync.db().conversations().updateConversation(*values);
    }
    // Listeners hear of the frame even when it carried none of the known settings and nothing was
    // written.
    if (alive) Q_EMIT sync.groupSettingsEvents(data);
}

QCoro::Task<void> storeAnnouncement(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    const QJsonValue a = data.value(QStringLiteral("announcement"));
    store::Conversation values;
    values.id = cid;
    // A frame without the key stores the empty text, so it counts as a cleared announcement and
    // not as no change.
    values.announcement = a.isUndefined() ? store::emptyText() : store::wireLooseText(a);
    co_await sync.db().conversations().updateConversation(values);
}

QCoro::Task<void> storeJoinedMembers(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    const QJsonValue members = data.value(QStringLiteral("newMembers"));
    if (cid.isEmpty() || !members.isArray()) co_return;
    // An empty own id matches no member. The new members are then still cached below, but no
    // conversation row is created for me.
    const QString own = sync.ownUserId();
    bool includesMe = false;
    for (const QJsonValue& m : members.toArray()) {
        if (m.isObject() && !own.isEmpty() &&
            asText(m.toObject().value(QStringLiteral("userId"))) == own)
            includesMe = true;
    }
    QPointer<SyncService> alive(&sync);
    DatabaseService& db = sync.db();
    if (includesMe) {
        const std::optional<store::Conversation> existing =
            co_await db.conversations().getConversation(cid);
        if (!alive) co_return;
        // The row is added only when the group is not stored yet. The frame has just a few of a
        // conversation's fields, and a row that exists already is left to the count update below.
        if (!existing.has_value())
            co_await db.conversations().upsertConversations(oneRow(groupRow(cid, data)));
        if (!alive) co_return;
    }
    // The frame lists only the members who joined: add them beside the cached ones
    // rather than replacing the whole cache with them.
    const QList<store::GroupMember> list = store::groupMembersFromWire(members.toArray());
    co_await db.auxiliary().addGroupMembers(cid, list);
    if (!alive) co_return;
    // Written separately because a stored group gets no new row above; without this step its count
    // would stay as it was before the join. For a row just created the same number is written
    // again.
    if (data.contains(QStringLiteral("memberCount"))) {
        store::Conversation values;
        values.id = cid;
        values.memberCount = store::wireIntOr(data.value(QStringLiteral("memberCount")));
        co_await db.conversations().updateConversation(values);
    }
}

// Removes just the one member entry and needs both ids for it. It does not touch the conversation,
// whoever left; that is removed by removeGroup.
QCoro::Task<void> storeMemberLeft(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    const QString uid = asText(data.value(QStringLiteral("userId")));
    if (!cid.isEmpty() && !uid.isEmpty())
        co_await sync.db().auxiliary().deleteGroupMember(cid, uid);
}

QCoro::Task<void> storeMemberInfo(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    const QString uid = asText(data.value(QStringLiteral("userId")));
    if (cid.isEmpty() || uid.isEmpty()) co_return;
    // An absent or null nickname passes this check, and toString then gives an empty string, so
    // the member's nickname is updated with empty text.
    const QJsonValue nick = data.value(QStringLiteral("myNickname"));
    if (present(nick) && !nick.isString())
        throw DatabaseError(QStringLiteral("group_member_info_updated: myNickname is not text"));
    co_await sync.db().auxiliary().updateGroupMemberNickname(cid, uid, nick.toString());
}

QCoro::Task<void> storeGroupInfo(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    const std::optional<store::Conversation> values = groupInfo(cid, data);
    if (values) co_await sync.db().conversations().updateConversation(*values);
}

QCoro::Task<void> removeGroup(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (!cid.isEmpty()) co_await sync.db().conversations().deleteConversation(cid);
}

QCoro::Task<void> storeJoinRequest(SyncService& sync, QJsonObject data) {
    const QVariantMap request = data.toVariantMap();
    co_await sync.db().auxiliary().saveGroupJoinRequest(request);
}

// Writes the conversation first and the members second, checking in between that the service still
// exists. Unlike a join frame, this one replaces the cached members: an empty list replaces them
// too, while a frame without a "members" list leaves them alone.
QCoro::Task<void> storeCreatedGroup(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    QPointer<SyncService> alive(&sync);
    DatabaseService& db = sync.db();
    const QList<store::Conversation> rows = oneRow(createdGroupRow(cid, data));
    co_await db.conversations().upsertConversations(rows);
    if (!alive) co_return;
    const QJsonValue members = data.value(QStringLiteral("members"));
    if (!members.isArray()) co_return;
    const QList<store::GroupMember> memberRows = store::groupMembersFromWire(members.toArray());
    co_await db.auxiliary().replaceGroupMembers(cid, memberRows);
}

// Upserts without looking for a stored row first, so for a group that is already there the fields
// in the frame are written again. storeJoinedMembers leaves such a row alone.
QCoro::Task<void> storeApprovedJoin(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    co_await sync.db().conversations().upsertConversations(oneRow(groupRow(cid, data)));
}

QCoro::Task<void> storePinned(SyncService& sync, QJsonObject data) {
    QPointer<SyncService> alive(&sync);
    const QString cid = conversationIdOf(data);
    if (!cid.isEmpty()) {
        // Pin and unpin frames share this reaction because both bring the full list of what is
        // pinned now, not the one change. An absent or null "allPinned" saves an empty list, as
        // after the last message is unpinned.
        QVariantList pinned;
        const QJsonValue all = data.value(QStringLiteral("allPinned"));
        if (present(all)) {
            if (!all.isArray()) failFrame("allPinned is not a list");
            for (const QJsonValue& item : all.toArray()) {
                if (!item.isObject()) failFrame("allPinned holds a non-map item");
                pinned.append(item.toObject().toVariantMap());
            }
        }
        co_await sync.db().conversations().savePinnedMessages(cid, pinned);
    }
    if (alive) Q_EMIT sync.pinEvents(data);
}

// The group's mute-all and block-links settings from a member list answer.
void storeSettingsFromMembers(SyncService& sync, const QJsonObject& frame) {
    // The answer to a member request has these values at the top level of the frame, not under
    // "data" as the stored events do.
    const QString conversationId = store::scalarText(frame.value(QStringLiteral("conversationId")));
    if (conversationId.isEmpty()) return;
    store::Conversation values;
    values.id = conversationId;
    if (frame.contains(QStringLiteral("muteAll")))
        values.muteAll = frame.value(QStringLiteral("muteAll")).toBool(false);
    if (frame.contains(QStringLiteral("blockLinks")))
        values.blockLinks = frame.value(QStringLiteral("blockLinks")).toBool(false);
    if (!values.muteAll && !values.blockLinks) return;
    // The lambda captures nothing and takes the values as a parameter: a coroutine keeps its
    // parameters, but captures would die with the temporary closure at the end of this statement.
    // The write is not awaited, so its errors are caught and logged inside, and the caller
    // publishes the frame whether or not it succeeds.
    sync.fireAndForget([](DatabaseService& db, store::Conversation values) -> QCoro::Task<void> {
        try {
            co_await db.conversations().updateConversation(values);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("group settings update failed: ") + QString::fromUtf8(e.what()));
        }
    }(sync.db(), values));
}

// An id a store keeps as it came: text without control characters, lone
// surrogates or the noncharacters U+FFFE and U+FFFF (which the store would
// write as another id than the one the list holds).
bool keepableId(const QString& id) {
    // Walks the UTF-16 units and steps over a valid surrogate pair as one. D83D DE00 passes, while
    // D83D at the end of the text or a DE00 on its own is refused. Empty text passes; the store
    // reactions test for it themselves.
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id.at(i).unicode();
        if (c < 0x20 || c == 0x7f || c == 0xfffe || c == 0xffff) return false;
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= id.size() || !id.at(i + 1).isLowSurrogate()) return false;
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            return false;
        }
    }
    return true;
}

// Why a group frame is refused, or nullptr: an id that is not keepable text,
// or a name that is not text (absent and null are fine for both).
const char* malformed(const QJsonObject& object) {
    static const QLatin1String ids[] = {
        QLatin1String("conversationId"), QLatin1String("userId"),     QLatin1String("ownerId"),
        QLatin1String("newOwnerId"),     QLatin1String("operatorId"), QLatin1String("requestId")};
    static const QLatin1String names[] = {
        QLatin1String("groupName"), QLatin1String("name"),         QLatin1String("groupAvatar"),
        QLatin1String("avatarUrl"), QLatin1String("announcement"), QLatin1String("myNickname"),
        QLatin1String("nickname")};
    // Looks only at the object's own keys, not into nested lists such as "newMembers". {"userId":
    // 42} is refused as not text, {"userId": null} passes, and an id with a line break in it is
    // refused by keepableId.
    for (const QLatin1String key : ids) {
        const QJsonValue v = object.value(key);
        if (!present(v)) continue;
        if (!v.isString()) return "an id that is not text";
        if (!keepableId(v.toString())) return "an id with characters no id has";
    }
    for (const QLatin1String key : names) {
        const QJsonValue v = object.value(key);
        if (present(v) && !v.isString()) return "a name that is not text";
    }
    return nullptr;
}

// false (and logged) for a frame that must reach neither the store nor the
// listeners: one whose ids or names have the wrong kind.
bool acceptable(const QJsonObject& frame) {
    // Checks the frame first and then its "data" map, since ids can stand in either. The log line
    // names the reason and the clipped type, but not the refused value.
    const char* why = malformed(frame);
    const QJsonValue data = frame.value(kData);
    if (!why && data.isObject()) why = malformed(data.toObject());
    if (!why) return true;
    debugLine(QStringLiteral("[WS]"), QStringLiteral("group frame dropped (") +
                                          QString::fromLatin1(why) + QStringLiteral("): ") +
                                          clipForLog(store::scalarText(frame.value("type")), 80));
    return false;
}

// Does its own check because the prefix rows call it directly. Rows that store something check
// earlier as well, since the store must not see a refused frame either.
void publish(SyncService& sync, const QJsonObject& frame) {
    if (acceptable(frame)) Q_EMIT sync.groupEvents(frame);
}

using Reaction = QCoro::Task<void> (*)(SyncService&, QJsonObject);

// A row that stores the frame's data (when it is a map), then publishes the frame.
void addStored(FrameTable& table, const char* type, Reaction reaction) {
    // The handler keeps `type` as a bare pointer for as long as the table lives, so callers must
    // pass a string literal or other text that lasts as long.
    table.add(QLatin1String(type), [type, reaction](SyncService& sync, const QJsonObject& frame) {
        if (!acceptable(frame)) return;
        const QJsonValue data = frame.value(kData);
        // The write is handed to persist and not awaited, so groupEvents listeners cannot count on
        // finding the new data in the store. Those who need it stored can use the signals that
        // storeReadMap, storeSettings and storePinned emit after their write. A frame whose data
        // is not a map skips the store but is still published.
        if (data.isObject()) sync.persist(QLatin1String(type), reaction(sync, data.toObject()));
        publish(sync, frame);
    });
}

}  // namespace

// Sorts the group frames into two kinds: those only passed on to listeners, by prefix or by name,
// and those with a store reaction. A new frame type that must change the store needs a row of its
// own here; with a prefix alone it is published and nothing is saved.
void addGroupFrames(FrameTable& table) {
    for (const char* prefix : {"group_", "create_group_", "join_requests_"})
        table.addPrefix(QLatin1String(prefix), publish);
    table.add(QStringLiteral("search_groups_response"), publish);
    table.add(QStringLiteral("group_members_response"),
              [](SyncService& sync, const QJsonObject& frame) {
                  if (!acceptable(frame)) return;
                  storeSettingsFromMembers(sync, frame);
                  publish(sync, frame);
              });
    addStored(table, "group_read_update", storeReadMap);
    addStored(table, "group_settings_updated", storeSettings);
    addStored(table, "group_announcement_updated", storeAnnouncement);
    addStored(table, "group_member_joined", storeJoinedMembers);
    addStored(table, "group_member_left", storeMemberLeft);
    addStored(table, "group_member_info_updated", storeMemberInfo);
    addStored(table, "group_info_updated", storeGroupInfo);
    addStored(table, "group_disbanded", removeGroup);
    addStored(table, "group_join_request_notification", storeJoinRequest);
    addStored(table, "group_created", storeCreatedGroup);
    addStored(table, "group_join_approved", storeApprovedJoin);
    addStored(table, "message_pinned", storePinned);
    addStored(table, "message_unpinned", storePinned);
}

// Hands over the function itself; no row is added by this call, only when the registered function
// is run with a table.
void registerGroupFrames() {
    sync::FrameTables::registerTable(QStringLiteral("groups"), addGroupFrames);
}

}  // namespace zelvora::groups
