// The page's state and its event table, fed frames as the sync layer hands them on.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include "groups/group_settings_state.h"
#include "groups/group_values.h"

using namespace zelvora::groups;

namespace {

// Text that does not parse gives an empty object and no error, so a mistyped literal would still
// meet an expectation of no change. Keep the literals well formed.
QJsonObject frameOf(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// "me" is neither owner nor admin here, so a role seen in a test comes from what that test added.
// There are no counts and no cached members either, which lets tests check that such keys stay
// absent.
QVariantMap baseMap() {
    return {{"id", "g1"}, {"type", 1}, {"ownerId", "owner"}, {"adminIds", QVariantList{"adm"}}};
}

// A negative myRole leaves "me" out of the list. The others are named "0", "1" and so on and carry
// no role, so (“g1”, 0, 2) lists me, 0, 1.
QJsonObject membersAnswer(const QString& cid, int myRole, int others = 2) {
    QJsonArray list;
    if (myRole >= 0) list.append(QJsonObject{{"userId", "me"}, {"role", myRole}});
    for (int i = 0; i < others; ++i) list.append(QJsonObject{{"userId", QString::number(i)}});
    QJsonObject frame{{"type", "group_members_response"}, {"data", list}};
    // Only a null QString leaves the key out. An empty but non-null string would still be inserted
    // as an id.
    if (!cid.isNull()) frame.insert("conversationId", cid);
    return frame;
}

}  // namespace

// Checks the role straight after construction, before any frame. An owner counts as admin too: the
// owner_id case expects both although adminIds lists only "adm".
TEST(GroupState, RoleAtOpenComesFromOwnerAndAdminKeys) {
    struct Case {
        QVariantMap map;
        bool owner;
        bool admin;
    };
    QVariantMap numericOwner = baseMap();
    // The owner is stored as the number 10001 while the user's id is the text "10001"; the two are
    // not converted to match.
    numericOwner["ownerId"] = 10001;
    QVariantMap cachedOwner = baseMap();
    // Role 2 makes "me" the owner when it comes in a members answer, but the same role in the
    // cached list has no say at opening.
    cachedOwner["_cached_members"] = QVariantList{QVariantMap{{"userId", "me"}, {"role", 2}}};
    QVariantMap snakeAdmins = baseMap();
    snakeAdmins["admin_ids"] = QVariantList{"me"};
    QVariantMap listed = baseMap();
    listed["adminIds"] = QVariantList{"me"};
    QVariantMap snakeOwner = baseMap();
    // ownerId has to go, or the map would hold two owners and the case would not show that
    // owner_id is read by itself.
    snakeOwner.remove("ownerId");
    snakeOwner["owner_id"] = "me";
    const QList<std::pair<QString, Case>> cases{
        {"number never equals text", {numericOwner, false, false}},
        {"cached role 2, owner someone else", {cachedOwner, false, false}},
        {"admin_ids is not read", {snakeAdmins, false, false}},
        {"listed in adminIds", {listed, false, true}},
        {"owner_id", {snakeOwner, true, true}},
    };
    for (const auto& [why, c] : cases) {
        // The label also selects the id. If it is reworded in the table, change it here too, or
        // the case runs as "me" and no longer compares a number with its own text.
        const QString myId = why == QLatin1String("number never equals text") ? "10001" : "me";
        GroupSettingsState state(c.map, myId);
        EXPECT_EQ(state.isOwner(), c.owner) << why.toStdString();
        EXPECT_EQ(state.isAdmin(), c.admin) << why.toStdString();
    }
}

// The frame tries to make "me" both owner and admin. The owner id keeps its old value and both
// role flags stay false, while the name and the mute switch are taken over.
TEST(GroupState, InfoEventsCopyAllButOwnerKeysAndNulls) {
    GroupSettingsState state(baseMap(), QStringLiteral("me"));
    const GroupEventEffect effect = state.apply(frameOf(R"({"type": "group_info_updated",
        "data": {"conversationId": "g1", "name": "新名", "groupName": "新名", "ownerId": "me",
                 "adminIds": ["me"], "owner_id": "me", "announcement": null, "muteAll": true}})"));
    EXPECT_TRUE(effect.render);
    EXPECT_EQ(groupNameOf(state.values()), QStringLiteral("新名"));
    EXPECT_EQ(ownerIdOf(state.values()), QStringLiteral("owner"));
    // contains() is needed because the value of a missing key and a stored null both read as empty
    // text. The base map has no such key, so a copied null would show up here.
    EXPECT_FALSE(state.values().contains("announcement"));
    EXPECT_FALSE(state.values().contains("conversationId"));
    EXPECT_FALSE(state.isOwner());
    EXPECT_FALSE(state.isAdmin());
    // This true is also the baseline for the two ignored frames below: the g2 one carries false,
    // so the last check would fail if it were applied.
    EXPECT_TRUE(muteAllOf(state.values()));
    // Another group's frame, and one whose data is no map, pass by.
    EXPECT_FALSE(state
                     .apply(frameOf(R"({"type": "group_settings_updated",
        "data": {"conversationId": "g2", "muteAll": false}})"))
                     .render);
    EXPECT_FALSE(state.apply(frameOf(R"({"type": "group_settings_updated", "data": [1]})")).render);
    EXPECT_TRUE(muteAllOf(state.values()));
}

// "me" must be in the list for the answer to count. Role 1 gives admin, 2 gives owner and admin, 0
// gives neither, and join requests are asked for only when the user is an admin.
TEST(GroupState, MembersAnswerSetsRoleCountIndexAndAsksForRequests) {
    struct Case {
        int myRole;  // -1: not in the list
        bool admin;
        bool ask;
        bool render;
    };
    for (const Case& c : QList<Case>{{1, true, true, true},
                                     {0, false, false, true},
                                     {2, true, true, true},
                                     {-1, false, false, false}}) {
        GroupSettingsState state(baseMap(), QStringLiteral("me"));
        state.noteMembersRequested();
        const GroupEventEffect effect = state.apply(membersAnswer("g1", c.myRole));
        EXPECT_EQ(state.isAdmin(), c.admin) << c.myRole;
        EXPECT_EQ(state.isOwner(), c.myRole == 2) << c.myRole;
        EXPECT_EQ(effect.askJoinRequests, c.ask) << c.myRole;
        EXPECT_EQ(effect.render, c.render) << c.myRole;
        if (c.myRole >= 0) {
            // "me" plus the two others that membersAnswer adds by default.
            EXPECT_EQ(state.members().size(), 3);
            EXPECT_EQ(state.values().value("memberCount").toInt(), 3);
            // The members answer writes only the memberCount spelling. Joined and left frames
            // write both, as JoinedAndLeftKeepIndexAndCounts checks.
            EXPECT_FALSE(state.values().contains("member_count"));
            EXPECT_EQ(state.values().value("_cached_members").toList().size(), 3);
        } else {
            // Without "me" the whole answer is dropped: the others in it reach neither the index
            // nor the count.
            EXPECT_EQ(state.members().size(), 0);
            EXPECT_FALSE(state.values().contains("memberCount"));
        }
    }
}

// An answer without a conversationId can only be matched to this page through its own open
// request, and one request accepts one such answer.
TEST(GroupState, AnswerWithoutIdCountsOnlyWhileOwnRequestIsOpen) {
    GroupSettingsState state(baseMap(), QStringLiteral("me"));
    // Nothing asked: another page's answer changes nothing.
    EXPECT_FALSE(state.apply(membersAnswer(QString(), 1)).render);
    EXPECT_FALSE(state.isAdmin());
    state.noteMembersRequested();
    EXPECT_TRUE(state.apply(membersAnswer(QString(), 1)).render);
    EXPECT_TRUE(state.isAdmin());
    // The request is answered; the next id-less answer is someone else's.
    EXPECT_FALSE(state.apply(membersAnswer(QString(), 0, 5)).render);
    // Three members are left from the accepted answer. The ignored one listed six, "me" and five
    // others.
    EXPECT_EQ(state.members().size(), 3);
    // Another group's answer, with a request open, changes nothing either.
    state.noteMembersRequested();
    // Role 0 would take the admin flag away if this answer were applied, so the flag staying true
    // shows that the id outweighs the open request.
    EXPECT_FALSE(state.apply(membersAnswer("g2", 0)).render);
    EXPECT_TRUE(state.isAdmin());
}

TEST(GroupState, JoinedAndLeftKeepIndexAndCounts) {
    GroupSettingsState state(baseMap(), QStringLiteral("me"));
    state.noteMembersRequested();
    state.apply(membersAnswer("g1", 0, 2));  // me, 0, 1
    // Of the four entries only n1 is new: the empty id and the bare 5 are skipped, and "0" is
    // already known. With no memberCount in the frame the count comes from the index, 3 + 1 = 4.
    state.apply(frameOf(R"({"type": "group_member_joined", "data": {"conversationId": "g1",
        "newMembers": [{"userId": "n1"}, {"userId": ""}, {"userId": "0", "displayName": "again"}, 5]}})"));
    EXPECT_EQ(state.members().size(), 4);
    EXPECT_EQ(state.values().value("memberCount").toInt(), 4);
    EXPECT_EQ(state.values().value("member_count").toInt(), 4);
    // "0" kept its place and took the new map.
    const QVariantList cached = state.values().value("_cached_members").toList();
    ASSERT_EQ(cached.size(), 4);
    EXPECT_EQ(cached.at(1).toMap().value("displayName").toString(), QStringLiteral("again"));
    EXPECT_EQ(cached.at(3).toMap().value("userId").toString(), QStringLiteral("n1"));
    // n2 makes five members in the index, but a count given by the frame wins, and 40.9 is cut to
    // 40, not rounded.
    state.apply(frameOf(R"({"type": "group_member_joined", "data": {"conversationId": "g1",
        "newMembers": [{"userId": "n2"}], "memberCount": 40.9}})"));
    EXPECT_EQ(state.values().value("memberCount").toInt(), 40);
    // A stranger leaving changes nothing, the count included.
    EXPECT_FALSE(state
                     .apply(frameOf(R"({"type": "group_member_left",
        "data": {"conversationId": "g1", "userId": "nobody"}})"))
                     .render);
    EXPECT_EQ(state.values().value("memberCount").toInt(), 40);
    // A real departure recounts from the index, 5 - 1 = 4, and so replaces the 40 that the earlier
    // frame had set.
    EXPECT_TRUE(state
                    .apply(frameOf(R"({"type": "group_member_left",
        "data": {"conversationId": "g1", "userId": "n1"}})"))
                    .render);
    EXPECT_EQ(state.values().value("memberCount").toInt(), 4);
    EXPECT_EQ(state.values().value("member_count").toInt(), 4);
}

TEST(GroupState, PendingCountAndOtherFrames) {
    GroupSettingsState state(baseMap(), QStringLiteral("me"));
    // The steps share one state, so their order matters. A notification without pendingCount adds
    // one, a given count replaces the old one even when it is 0, and a count update without a
    // number resets to 0. A list counts by its length unless the frame or an element names another
    // group.
    const QList<std::pair<const char*, int>> steps{
        {R"({"type": "group_join_request_notification", "data": {"conversationId": "g1"}})", 1},
        {R"({"type": "group_join_request_notification", "data": {"conversationId": "g1"}})", 2},
        {R"({"type": "group_join_request_notification", "data": {"conversationId": "g1", "pendingCount": 0}})",
         0},
        {R"({"type": "group_join_request_count_updated", "data": {"conversationId": "g1", "pendingCount": 7.8}})",
         7},
        {R"({"type": "group_join_request_count_updated", "data": {"conversationId": "g1"}})", 0},
        {R"({"type": "join_requests_response", "data": [{}, {}, {}]})", 3},
        {R"({"type": "join_requests_response", "conversationId": "g2", "data": [{}]})", 3},
        {R"({"type": "join_requests_response", "data": [{"conversationId": "g2"}]})", 3},
        {R"({"type": "join_requests_response", "conversationId": "g1", "data": [{}, {}]})", 2},
        {R"({"type": "group_join_request_notification", "data": {"conversationId": "g2"}})", 2},
    };
    for (const auto& [json, count] : steps) {
        state.apply(frameOf(json));
        EXPECT_EQ(state.pendingJoinCount(), count) << json;
    }
    // These frames name the page's own group, so it is their type and not the id that leaves them
    // without effect.
    for (
        const char* json :
        {R"({"type": "message_pinned", "data": {"conversationId": "g1"}})",
         R"({"type": "message_unpinned", "data": {"conversationId": "g1"}})",
         R"({"type": "create_group_success", "data": {"conversationId": "g1"}})",
         R"({"type": "group_member_info_updated", "data": {"conversationId": "g1", "userId": "me"}})"}) {
        const GroupEventEffect effect = state.apply(frameOf(json));
        EXPECT_FALSE(effect.render || effect.leave || effect.askJoinRequests) << json;
    }
}

// The group id may stand in data or on the frame itself. A frame with neither is taken as meant
// for this page.
TEST(GroupState, LeavesOnlyForItsOwnGroupOrAnUnnamedOne) {
    const QList<std::pair<const char*, bool>> cases{
        {R"({"type": "group_quit_success", "data": {"conversationId": "g2"}})", false},
        {R"({"type": "group_quit_success", "data": {}})", true},
        {R"({"type": "group_quit_success"})", true},
        {R"({"type": "group_quit_success", "data": {"conversationId": "g1"}})", true},
        {R"({"type": "group_disband_success", "conversationId": "g1"})", true},
        {R"({"type": "group_disband_success", "conversationId": "g3"})", false},
    };
    for (const auto& [json, leaves] : cases) {
        // A fresh state for each case keeps an earlier leave from influencing the next.
        GroupSettingsState state(baseMap(), QStringLiteral("me"));
        EXPECT_EQ(state.apply(frameOf(json)).leave, leaves) << json;
    }
}

// The role follows the new owner id at once, in both directions. The former owner does not stay on
// as admin, because adminIds lists only "adm".
TEST(GroupState, OwnerTransferRecomputesRole) {
    QVariantMap map = baseMap();
    map["ownerId"] = "me";
    GroupSettingsState state(map, QStringLiteral("me"));
    ASSERT_TRUE(state.isOwner());
    GroupEventEffect effect = state.apply(frameOf(R"({"type": "group_transfer_owner_success",
        "data": {"conversationId": "g1", "newOwnerId": "adm"}})"));
    EXPECT_FALSE(state.isOwner());
    EXPECT_FALSE(state.isAdmin());
    EXPECT_EQ(effect.successToast, QStringLiteral("群主已转让"));
    // The map started with ownerId alone, so this value was written by the transfer.
    EXPECT_EQ(state.values().value("owner_id").toString(), QStringLiteral("adm"));
    effect = state.apply(frameOf(R"({"type": "group_transfer_owner_success",
        "data": {"conversationId": "g1", "newOwnerId": "me"}})"));
    EXPECT_TRUE(state.isOwner());
    EXPECT_TRUE(state.isAdmin());
}
