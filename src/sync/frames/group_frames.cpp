// Frames of groups: the cached group rows, members and settings, and the
// groupEvents stream.
#include <QJsonArray>
#include <QPointer>

#include "platform/clock.h"
#include "platform/log.h"
#include "store/database_error.h"
#include "store/database_service.h"
#include "store/value_coercion.h"
#include "sync/frames/builtin_frames.h"
#include "sync/frames/frame_values.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {
namespace {

// Columns of a "group_settings_updated" frame; flags are 1 for true or a
// non-zero integer, as in the conversation upsert.
QVariantMap groupSettingsValues(const QJsonObject& data) {
    // Only keys the frame carries enter the map, so a frame with just muteAll true yields the
    // single column mute_all = 1. A frame with none of the keys gives an empty map, which
    // storeSettings takes as nothing to write.
    QVariantMap values;
    const QList<QPair<QString, QString>> flags{
        {QStringLiteral("muteAll"), QStringLiteral("mute_all")},
        {QStringLiteral("blockLinks"), QStringLiteral("block_links")},
        {QStringLiteral("searchable"), QStringLiteral("searchable")},
        {QStringLiteral("historyVisible"), QStringLiteral("history_visible")}};
    for (const auto& [key, column] : flags)
        if (data.contains(key))
            values.insert(column, store::toBoolColumn(data.value(key).toVariant()));
    // The two modes are not flags: their values go on as the frame gives them, without the 0/1
    // coercion above.
    if (data.contains(QStringLiteral("addFriendMode")))
        values.insert(QStringLiteral("add_friend_mode"),
                      data.value(QStringLiteral("addFriendMode")).toVariant());
    if (data.contains(QStringLiteral("joinMode")))
        values.insert(QStringLiteral("join_mode"),
                      data.value(QStringLiteral("joinMode")).toVariant());
    return values;
}

// Builds a partial conversation row under the frame's own key names, not column names. Keys
// missing from the frame stay out of the row, so a frame with only groupName gives id, type and
// groupName. The id comes from the caller, which has already checked that it is not empty.
QJsonObject groupRow(const QString& cid, const QJsonObject& data) {
    QJsonObject row{{QStringLiteral("id"), cid}, {QStringLiteral("type"), 1}};
    for (const QString& key : {QStringLiteral("groupName"), QStringLiteral("groupAvatar"),
                               QStringLiteral("ownerId"), QStringLiteral("memberCount")})
        if (data.contains(key)) row.insert(key, data.value(key));
    return row;
}

// A creation frame calls its fields name and avatarUrl, while the row wants groupName and
// groupAvatar, hence a builder apart from groupRow. An absent name reads as undefined, and
// QJsonObject leaves undefined values out, so the key is then missing from the row rather than
// null.
QJsonObject createdGroupRow(const QString& cid, const QJsonObject& data) {
    // Tests with present, not contains, so that an explicit null gets the default just as a
    // missing key does.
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
    // A new group may have no message yet; the local clock in milliseconds then serves as its last
    // message time. The cast to double is there because JSON numbers are doubles, which hold such
    // values exactly.
    row.insert(QStringLiteral("lastMessageTime"),
               orDefault(QStringLiteral("lastMessageTime"), double(Clock::current().nowMs())));
    row.insert(QStringLiteral("lastMessageContent"),
               orDefault(QStringLiteral("lastMessageContent"),
                         QStringLiteral("群聊创建成功，我们来聊天吧")));
    row.insert(QStringLiteral("lastMessageContentType"),
               orDefault(QStringLiteral("lastMessageContentType"), 6));
    return row;
}

// Renames the frame's keys to column names. The test is for the key, not for its value: an
// explicit null is passed on, and only an absent key leaves its column out.
QVariantMap groupInfoValues(const QJsonObject& data) {
    QVariantMap values;
    if (data.contains(QStringLiteral("name")))
        values.insert(QStringLiteral("group_name"), data.value(QStringLiteral("name")).toVariant());
    if (data.contains(QStringLiteral("avatarUrl")))
        values.insert(QStringLiteral("group_avatar"),
                      data.value(QStringLiteral("avatarUrl")).toVariant());
    return values;
}

// --- store reactions, each given the frame's data when it is a map ------------------------

QCoro::Task<void> storeReadMap(SyncService& sync, QJsonObject data) {
    // The service may be destroyed while the save is suspended. QPointer turns null when that
    // happens, so it is taken before the first co_await and tested before sync is touched again.
    QPointer<SyncService> alive(&sync);
    const QString cid = conversationIdOf(data);
    const QJsonValue readMap = data.value(QStringLiteral("readMap"));
    // The save is awaited before the signal, so a listener of groupReadEvents that reads the store
    // finds the new map. If the save throws, the signal is not sent. A frame without an id or with
    // a readMap of another kind skips the save but is still announced.
    if (!cid.isEmpty() && readMap.isObject()) {
        const QVariantMap reads = readMap.toObject().toVariantMap();
        co_await sync.db().saveGroupReadMap(cid, reads);
    }
    if (alive) Q_EMIT sync.groupReadEvents(data);
}

// Follows the same pattern as storeReadMap: write first, then announce if the service still
// exists. The announcement carries the raw data and goes out even when no known setting was in the
// frame.
QCoro::Task<void> storeSettings(SyncService& sync, QJsonObject data) {
    QPointer<SyncService> alive(&sync);
    const QString cid = conversationIdOf(data);
    if (!cid.isEmpty()) {
        const QVariantMap values = groupSettingsValues(data);
        if (!values.isEmpty()) co_await sync.db().updateConversation(cid, values);
    }
    if (alive) Q_EMIT sync.groupSettingsEvents(data);
}

QCoro::Task<void> storeAnnouncement(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    const QJsonValue a = data.value(QStringLiteral("announcement"));
    QVariantMap values;
    // An absent key and an explicit null take different paths: only the missing key gets the
    // literal here, while a null goes through toVariant like any other value.
    values.insert(QStringLiteral("announcement"),
                  a.isUndefined() ? QVariant(QString(QLatin1String(""))) : a.toVariant());
    // Nothing uses sync after this await, so no QPointer is needed; adding code below this line
    // that does would require one.
    co_await sync.db().updateConversation(cid, values);
}

// Has up to three dependent steps: make sure the conversation exists if the user is among the
// joiners, add the members, then update the count. Each await is followed by a check that the
// service still exists, and the remaining steps are dropped if it does not.
QCoro::Task<void> storeJoinedMembers(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    const QJsonValue members = data.value(QStringLiteral("newMembers"));
    if (cid.isEmpty() || !members.isArray()) co_return;
    // With no own id known, the comparison below is switched off, so an entry without a userId
    // cannot be mistaken for the user.
    const QString own = sync.ownUserId();
    bool includesMe = false;
    for (const QJsonValue& m : members.toArray()) {
        if (m.isObject() && !own.isEmpty() &&
            asText(m.toObject().value(QStringLiteral("userId"))) == own)
            includesMe = true;
    }
    QPointer<SyncService> alive(&sync);
    DatabaseService& db = sync.db();
    // When the user has just been added, the group may not be in the store yet. The row is built
    // only if none is found, so a cached conversation is not overwritten with the few fields of
    // this frame. It goes in before the members and the count that belong to it.
    if (includesMe) {
        const std::optional<QVariantMap> existing = co_await db.getConversation(cid);
        if (!alive) co_return;
        if (!existing.has_value()) co_await db.upsertConversations(oneRow(groupRow(cid, data)));
        if (!alive) co_return;
    }
    // The frame lists only the members who joined: add them beside the cached ones
    // rather than replacing the whole cache with them.
    QVariantList list;
    // Entries that are not maps are skipped here, whereas storePinned rejects the whole frame for
    // one.
    for (const QJsonValue& m : members.toArray())
        if (m.isObject()) list.append(m.toObject().toVariantMap());
    co_await db.addGroupMembers(cid, list);
    if (!alive) co_return;
    // Needed even though groupRow also copies memberCount: that row is written only for a
    // conversation that did not exist, and for a cached group this update is what brings the new
    // count in.
    if (data.contains(QStringLiteral("memberCount"))) {
        QVariantMap values;
        values.insert(QStringLiteral("member_count"),
                      data.value(QStringLiteral("memberCount")).toVariant());
        co_await db.updateConversation(cid, values);
    }
}

// Needs both ids, and a null text from asText counts as empty too. Only the member row is deleted;
// the conversation row is left as it is.
QCoro::Task<void> storeMemberLeft(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    const QString uid = asText(data.value(QStringLiteral("userId")));
    if (!cid.isEmpty() && !uid.isEmpty()) co_await sync.db().deleteGroupMember(cid, uid);
}

QCoro::Task<void> storeMemberInfo(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    const QString uid = asText(data.value(QStringLiteral("userId")));
    if (cid.isEmpty() || uid.isEmpty()) co_return;
    const QJsonValue nick = data.value(QStringLiteral("myNickname"));
    // Checked before the write because toString would turn a number or a map into a null string
    // without complaint. An absent or null nickname is accepted and does reach the update as a
    // null string.
    if (present(nick) && !nick.isString())
        throw DatabaseError(QStringLiteral("group_member_info_updated: myNickname is not text"));
    co_await sync.db().updateGroupMemberNickname(cid, uid, nick.toString());
}

// A frame with neither name nor avatarUrl leads to no write at all.
QCoro::Task<void> storeGroupInfo(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    const QVariantMap values = groupInfoValues(data);
    if (!values.isEmpty()) co_await sync.db().updateConversation(cid, values);
}

QCoro::Task<void> removeGroup(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (!cid.isEmpty()) co_await sync.db().deleteConversation(cid);
}

// The data is stored whole, with no id check here, unlike the reactions around it.
QCoro::Task<void> storeJoinRequest(SyncService& sync, QJsonObject data) {
    const QVariantMap request = data.toVariantMap();
    co_await sync.db().saveGroupJoinRequest(request);
}

// The conversation row is written before its members. The members list is taken as complete, so it
// replaces the cached one, in contrast to storeJoinedMembers, which adds. An empty list still
// replaces; a missing one, or a value of another kind, leaves the cached members alone.
QCoro::Task<void> storeCreatedGroup(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    QPointer<SyncService> alive(&sync);
    DatabaseService& db = sync.db();
    const QJsonObject row = createdGroupRow(cid, data);
    co_await db.upsertConversations(oneRow(row));
    if (!alive) co_return;
    const QJsonValue members = data.value(QStringLiteral("members"));
    if (!members.isArray()) co_return;
    const QVariantList memberRows = members.toArray().toVariantList();
    co_await db.replaceGroupMembers(cid, memberRows);
}

// Upserts without first looking for an existing row, so the fields this frame carries are also
// applied to a conversation already cached.
QCoro::Task<void> storeApprovedJoin(SyncService& sync, QJsonObject data) {
    const QString cid = conversationIdOf(data);
    if (cid.isEmpty()) co_return;
    co_await sync.db().upsertConversations(oneRow(groupRow(cid, data)));
}

// Serves both pinning and unpinning, since the frame brings the full list of pinned messages each
// time. An absent or null allPinned is saved as an empty list.
QCoro::Task<void> storePinned(SyncService& sync, QJsonObject data) {
    QPointer<SyncService> alive(&sync);
    const QString cid = conversationIdOf(data);
    if (!cid.isEmpty()) {
        QVariantList pinned;
        const QJsonValue all = data.value(QStringLiteral("allPinned"));
        if (present(all)) {
            // The whole list is checked and converted before the save, so one bad item means that
            // nothing is written. The throw also leaves the coroutine before pinEvents is emitted.
            if (!all.isArray()) failFrame("allPinned is not a list");
            for (const QJsonValue& item : all.toArray()) {
                if (!item.isObject()) failFrame("allPinned holds a non-map item");
                pinned.append(item.toObject().toVariantMap());
            }
        }
        co_await sync.db().savePinnedMessages(cid, pinned);
    }
    if (alive) Q_EMIT sync.pinEvents(data);
}

// The group's mute-all and block-links settings from a member list answer.
void storeSettingsFromMembers(SyncService& sync, const QJsonObject& frame) {
    // The fields of this answer sit at the top level of the frame, not under data.
    const QString conversationId = store::scalarText(frame.value(QStringLiteral("conversationId")));
    if (conversationId.isEmpty()) return;
    QVariantMap values;
    // Only a JSON true gives 1. toBool returns its default for other kinds, so a number 1 is
    // stored as 0 here, while groupSettingsValues takes it as true.
    if (frame.contains(QStringLiteral("muteAll")))
        values.insert(QStringLiteral("mute_all"),
                      frame.value(QStringLiteral("muteAll")).toBool(false) ? 1 : 0);
    if (frame.contains(QStringLiteral("blockLinks")))
        values.insert(QStringLiteral("block_links"),
                      frame.value(QStringLiteral("blockLinks")).toBool(false) ? 1 : 0);
    if (values.isEmpty()) return;
    // The lambda captures nothing and gets everything as parameters: parameters are kept in the
    // coroutine frame, whereas captures would die with the temporary lambda at the first
    // suspension. Errors are caught inside because no caller awaits the result.
    sync.fireAndForget([](DatabaseService& db, QString id,
                          QVariantMap values) -> QCoro::Task<void> {
        try {
            co_await db.updateConversation(id, values);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("group settings update failed: ") + QString::fromUtf8(e.what()));
        }
    }(sync.db(), conversationId, values));
}

// Matches the table's handler signature, so it can be registered directly as well as called from
// other handlers.
void publish(SyncService& sync, const QJsonObject& frame) {
    Q_EMIT sync.groupEvents(frame);
}

using Reaction = QCoro::Task<void> (*)(SyncService&, QJsonObject);

// A row that stores the frame's data (when it is a map), then publishes the frame.
void addStored(FrameTable& table, const char* type, Reaction reaction) {
    // Only the pointer of type is captured, so callers must pass a string that outlives the table;
    // string literals do. The reaction gets its own copy of the data, since it may still be
    // running after the handler has returned and the frame is gone.
    table.add(QLatin1String(type), [type, reaction](SyncService& sync, const QJsonObject& frame) {
        const QJsonValue data = frame.value(kData);
        // The handler does not await the reaction, so groupEvents may reach listeners before the
        // write is finished. Data that is not a map is not stored, but the frame is still
        // published.
        if (data.isObject()) sync.persist(QLatin1String(type), reaction(sync, data.toObject()));
        publish(sync, frame);
    });
}

}  // namespace

// The prefix rows forward a frame without storing anything, so a type whose data must be kept
// needs its own row below. search_groups_response begins with none of the three prefixes and
// therefore has to be listed by name.
void addGroupFrames(FrameTable& table) {
    for (const char* prefix : {"group_", "create_group_", "join_requests_"})
        table.addPrefix(QLatin1String(prefix), publish);
    table.add(QStringLiteral("search_groups_response"), publish);
    table.add(QStringLiteral("group_members_response"),
              [](SyncService& sync, const QJsonObject& frame) {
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
    // Both types share storePinned. Their frames go out on groupEvents, and their data on
    // pinEvents once the list is saved.
    addStored(table, "message_pinned", storePinned);
    addStored(table, "message_unpinned", storePinned);
}

}  // namespace zelvora::sync::frames
