// Member records read once from a "group_members_response" list: what each
// field becomes when the server sends it oddly.

#include "groups/group_member_rows.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "store/records/group_member.h"

using namespace zelvora;
using groups::GroupMemberRow;

namespace {

// Pins how a wire element or a stored record becomes a GroupMemberRow. The cases are JSON text
// parsed here, so numbers, text, booleans and null reach the converters as distinct kinds, as they
// would from the server. Text that does not parse gives an empty array, which the size checks then
// report.
QJsonArray listFromJson(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

}  // namespace

TEST(GroupMemberRows, FieldsFromOddRecords) {
    struct Case {
        const char* json;  // one record
        GroupMemberRow expected;
    };
    // The defaults stand for what an absent or unusable field must become: activity 0, not muted,
    // no avatar. The nickname is optional because "" and none are different results.
    const auto row = [](QString id, QString name, std::optional<QString> nick, int role,
                        bool hasRole, qint64 last = 0, bool muted = false,
                        QString avatar = QString()) {
        GroupMemberRow r;
        r.userId = std::move(id);
        r.displayName = std::move(name);
        r.myNickname = std::move(nick);
        r.role = role;
        r.hasRole = hasRole;
        r.lastActiveAt = last;
        r.isMuted = muted;
        r.avatarUrl = std::move(avatar);
        return r;
    };
    // Whole rows are compared, so a case also checks the fields it does not mention. The role
    // -1e300 stops at -1000000000 because it fits no int, activity 12.7 is cut to 12, and "5" as
    // text leaves 0.
    const QList<Case> cases{
        {R"({"userId": "u1", "displayName": "甲", "role": 2, "lastActiveAt": 1700000000000,
             "isMuted": true, "avatarUrl": "http://127.0.0.1/a.png"})",
         row("u1", "甲", std::nullopt, 2, true, 1700000000000LL, true, "http://127.0.0.1/a.png")},
        // A whole-number id is its decimal text; a fraction is no id.
        {R"({"userId": 20001, "role": 0})", row("20001", "", std::nullopt, 0, true)},
        {R"({"userId": 1.5})", row("", "", std::nullopt, 0, false)},
        // Roles: truncated; text, booleans and null are 0 but still name a role.
        {R"({"userId": "a", "role": 1.9})", row("a", "", std::nullopt, 1, true)},
        {R"({"userId": "a", "role": "2"})", row("a", "", std::nullopt, 0, true)},
        {R"({"userId": "a", "role": true})", row("a", "", std::nullopt, 0, true)},
        {R"({"userId": "a", "role": null})", row("a", "", std::nullopt, 0, true)},
        {R"({"userId": "a", "role": -1e300})", row("a", "", std::nullopt, -1000000000, true)},
        // An empty nickname is still the nickname; a null one is none.
        {R"({"userId": "a", "displayName": "D", "myNickname": ""})", row("a", "D", "", 0, false)},
        {R"({"userId": "a", "displayName": "D", "myNickname": null})",
         row("a", "D", std::nullopt, 0, false)},
        // Activity and mute only from their own kinds.
        {R"({"userId": "a", "lastActiveAt": "5", "isMuted": 1})",
         row("a", "", std::nullopt, 0, false)},
        {R"({"userId": "a", "lastActiveAt": 12.7, "isMuted": "true"})",
         row("a", "", std::nullopt, 0, false, 12)},
    };
    for (const Case& c : cases) {
        // The brackets make each record the single element of a list, the shape in which the
        // converter receives it.
        const QJsonArray list = listFromJson((std::string("[") + c.json + "]").c_str());
        ASSERT_EQ(list.size(), 1) << c.json;
        const std::optional<GroupMemberRow> got = groups::memberRowFromWire(list.first());
        // An empty optional means "no record"; even the oddest object above still has to give a
        // row.
        ASSERT_TRUE(got.has_value()) << c.json;
        EXPECT_EQ(*got, c.expected) << c.json;
    }
    // The same display name with two nicknames: an empty one hides "D", an absent one lets it
    // through.
    EXPECT_EQ(row("a", "D", "", 0, false).shownName(), QString());
    EXPECT_EQ(row("a", "D", std::nullopt, 0, false).shownName(), QStringLiteral("D"));
}

// 7, null, "b" and the inner array are dropped, so three of seven elements remain. The empty
// object is still a record and gives a row with an empty id.
TEST(GroupMemberRows, ElementsThatAreNoRecordsAreDroppedInOrder) {
    const QList<GroupMemberRow> rows = groups::memberRowsFromWire(
        listFromJson(R"([7, {"userId": "a"}, null, "b", [], {"userId": "c"}, {}])"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).userId, QStringLiteral("a"));
    EXPECT_EQ(rows.at(1).userId, QStringLiteral("c"));
    EXPECT_EQ(rows.at(2).userId, QString());
}

// The role here is 0, which must not be mistaken for a missing one: a row from the store sets
// hasRole whatever the value.
TEST(GroupMemberRows, StoredRowsAlwaysNameTheirRole) {
    store::GroupMember stored;
    stored.userId = QStringLiteral("u");
    stored.myNickname = QStringLiteral("");
    stored.role = 0;
    stored.lastActiveAt = 9;
    const GroupMemberRow row = groups::memberRowFromStore(stored);
    EXPECT_TRUE(row.hasRole);
    // Qt treats null and empty strings as equal, so what this checks is that the stored "" arrives
    // as a nickname that is present.
    EXPECT_EQ(row.myNickname, std::optional<QString>(QString()));
    EXPECT_EQ(row.displayName, QString());
    EXPECT_EQ(row.lastActiveAt, 9);
    EXPECT_FALSE(row.isMuted);
}
