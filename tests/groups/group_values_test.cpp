/*
 * Checks the functions that turn a group's map or raw text into what the page shows. Most tests
 * are tables: a JSON literal or a string goes through one function and is compared with the
 * expected text or value. The readers are tried on key order, nulls and wrong kinds, the
 * announcement and time functions on odd input and limits. The last test starts from a stored
 * conversation and checks that its modes survive the way into a map and back through the same
 * readers. No test relies on another having run.
 */
#include "groups/group_values.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "conversations/conversation_row.h"
#include "groups/group_dialogs.h"
#include "groups/group_member_grid.h"

using namespace zelvora::groups;

namespace {

// Going through JSON keeps the differences the readers depend on: true and 1 stay different kinds,
// and a null leaves its key present in the map.
QVariantMap mapFromJson(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object().toVariantMap();
}

}  // namespace

// A null is passed over as if the key were absent, and the next spelling is tried. A value of the
// wrong kind is not converted: it falls to the default.
TEST(GroupValues, ReadersFollowKeyOrderNullsAndKinds) {
    struct Case {
        const char* json;
        // Wrapping each result in a QVariant lets readers that return text, bool and int share one
        // table.
        std::function<QVariant(const QVariantMap&)> read;
        QVariant expected;
    };
    const auto name = [](const QVariantMap& m) { return QVariant(groupNameOf(m)); };
    const auto history = [](const QVariantMap& m) { return QVariant(historyVisibleOf(m)); };
    const auto muteAll = [](const QVariantMap& m) { return QVariant(muteAllOf(m)); };
    // Mode and label are read together, so the cases with 7, 1.5 or the text "1" show that the
    // pair ends at 不限制, not which of the two falls back.
    const auto join = [](const QVariantMap& m) { return QVariant(joinModeLabel(joinModeOf(m))); };
    const auto friends = [](const QVariantMap& m) {
        return QVariant(addFriendModeLabel(addFriendModeOf(m)));
    };
    const auto saved = [](const QVariantMap& m) { return QVariant(savedToContactsOf(m)); };
    const auto count = [](const QVariantMap& m) { return QVariant(memberCountOf(m)); };
    const auto avatar = [](const QVariantMap& m) { return QVariant(groupAvatarOf(m)); };
    // The kind expected depends on the spelling: mute_all takes 1 but not true, muteAll takes true
    // but not 1. Saved state accepts either under saved_to_contacts, while savedToContacts and
    // isSaved refuse 1. History is visible when no key is given, hidden for 0 or false, and
    // visible for 2.
    const QList<Case> cases{
        {R"({"groupName": null, "name": "A"})", name, "A"},
        {R"({})", name, QStringLiteral("群聊")},
        {R"({"group_name": "下", "name": "中"})", name, QStringLiteral("中")},
        {R"({})", history, true},
        {R"({"historyVisible": 0})", history, false},
        {R"({"historyVisible": false})", history, false},
        {R"({"history_visible": 2})", history, true},
        {R"({"historyVisible": null, "history_visible": 0})", history, false},
        {R"({"mute_all": 1})", muteAll, true},
        {R"({"mute_all": true})", muteAll, false},
        {R"({"muteAll": true})", muteAll, true},
        {R"({"muteAll": 1})", muteAll, false},
        {R"({"joinMode": "1"})", join, QStringLiteral("不限制")},
        {R"({"joinMode": 2})", join, QStringLiteral("仅管理员")},
        {R"({"join_mode": 1})", join, QStringLiteral("成员拉人")},
        {R"({"joinMode": 1.5})", join, QStringLiteral("不限制")},
        {R"({"joinMode": 7})", join, QStringLiteral("不限制")},
        {R"({"addFriendMode": 3})", friends, QStringLiteral("仅群成员")},
        {R"({"add_friend_mode": 9})", friends, QStringLiteral("所有人")},
        {R"({"saved_to_contacts": 1})", saved, true},
        {R"({"saved_to_contacts": true})", saved, true},
        {R"({"is_saved": 1})", saved, true},
        {R"({"isSaved": 1})", saved, false},
        {R"({"savedToContacts": 1})", saved, false},
        {R"({"memberCount": null, "member_count": 4})", count, 4},
        {R"({"memberCount": "4"})", count, 0},
        {R"({"avatarUrl": "http://a/b.png"})", avatar, QStringLiteral("http://a/b.png")},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(mapFromJson(c.json)), c.expected) << c.json;
}

// Text counts as a list only if it is a JSON array made up of objects; then the first one's
// content is taken, empty if it has none. Everything else comes back unchanged, including a single
// object and an array with one stray number.
TEST(GroupValues, LatestAnnouncementText) {
    const QList<std::pair<QString, QString>> cases{
        {QString(), QString()},
        {QStringLiteral("hello"), QStringLiteral("hello")},
        {QStringLiteral("[]"), QString()},
        {QStringLiteral(R"([{"content":"first"},{"content":"second"}])"), QStringLiteral("first")},
        {QStringLiteral(R"([3,{"content":"x"}])"), QStringLiteral(R"([3,{"content":"x"}])")},
        {QStringLiteral(R"([{"id":"1"}])"), QString()},
        {QStringLiteral(R"({"content":"x"})"), QStringLiteral(R"({"content":"x"})")},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(latestAnnouncementText(text), expected) << text.toStdString();
}

TEST(GroupValues, BadgeAndGroupIdAndCaptions) {
    for (const auto& [count, text] : QList<std::pair<int, QString>>{
             {-1, QString()}, {0, QString()}, {1, "1"}, {99, "99"}, {100, "99+"}, {4000, "99+"}})
        EXPECT_EQ(pendingBadgeText(count), text) << count;
    // Twelve characters are shown whole; the thirteenth brings the cut to the first twelve plus
    // three dots.
    EXPECT_EQ(shortGroupId(QStringLiteral("123456789012")), QStringLiteral("123456789012"));
    EXPECT_EQ(shortGroupId(QStringLiteral("1234567890123")), QStringLiteral("123456789012..."));

    // Empty names are skipped like missing ones, so an empty myNickname gives way to displayName.
    // The userId is not used as a last resort: the caption stays empty.
    const QList<std::pair<const char*, QString>> captions{
        {R"({"nickname": "N", "name": "M", "displayName": "D"})", "N"},
        {R"({"name": "M", "displayName": "D"})", "M"},
        {R"({"myNickname": "", "displayName": "D"})", "D"},
        {R"({"myNickname": "群里的我", "displayName": "D"})", QStringLiteral("群里的我")},
        {R"({"userId": "1"})", QString()},
    };
    for (const auto& [json, caption] : captions)
        EXPECT_EQ(memberCaption(mapFromJson(json)), caption) << json;
    EXPECT_EQ(memberPicture(mapFromJson(R"({"avatar": "http://x/a.png"})")),
              QStringLiteral("http://x/a.png"));
    EXPECT_EQ(memberPicture(mapFromJson(R"({"avatarUrl": "", "avatar": "http://x/a.png"})")),
              QStringLiteral("http://x/a.png"));
}

// Text that is not a list of objects becomes one entry with the id "legacy" and the whole text as
// its content, so old plain announcements still show.
TEST(GroupValues, ParseAnnouncements) {
    EXPECT_TRUE(parseAnnouncements(QString()).isEmpty());
    EXPECT_TRUE(parseAnnouncements(QStringLiteral("[]")).isEmpty());
    const QList<QJsonObject> legacy = parseAnnouncements(QStringLiteral("hello"));
    ASSERT_EQ(legacy.size(), 1);
    EXPECT_EQ(legacy.first().value("id").toString(), QStringLiteral("legacy"));
    EXPECT_EQ(legacy.first().value("content").toString(), QStringLiteral("hello"));
    // isNull() holds only for a key that is present with null; a missing key would be undefined
    // and fail here.
    EXPECT_TRUE(legacy.first().value("publisherName").isNull());
    EXPECT_EQ(legacy.first().value("publishedAt").toInteger(), 0);
    const QList<QJsonObject> two = parseAnnouncements(
        QStringLiteral(R"([{"id":"b","content":"2"},{"id":"a","content":"1"}])"));
    // Entries keep the order of the text, and latestAnnouncementText relies on the first one being
    // the latest.
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two.at(0).value("id").toString(), QStringLiteral("b"));
    EXPECT_EQ(two.at(1).value("id").toString(), QStringLiteral("a"));
    // One element that is no object turns the whole text into a single legacy entry; the valid
    // {"id":"a"} is not kept on its own.
    const QString mixed = QStringLiteral(R"([{"id":"a"},3])");
    const QList<QJsonObject> withNumber = parseAnnouncements(mixed);
    ASSERT_EQ(withNumber.size(), 1);
    EXPECT_EQ(withNumber.first().value("content").toString(), mixed);
    EXPECT_EQ(parseAnnouncements(QStringLiteral(R"({"id":"a"})")).first().value("id").toString(),
              QStringLiteral("legacy"));
}

// Days are told apart by date, not by elapsed hours. 14 March 00:00 is 34 h 30 min before now and
// still reads 昨天; one minute earlier is 13 March and gets its date.
TEST(GroupValues, FormatAnnouncementTimeByCalendarDay) {
    // 2026-03-15 10:30 local time as "now".
    const QDateTime now(QDate(2026, 3, 15), QTime(10, 30));
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Built in local time like now, so the expected texts do not depend on the machine's time
    // zone.
    const auto at = [](QDate d, QTime t) {
        return QJsonValue(double(QDateTime(d, t).toMSecsSinceEpoch()));
    };
    // Within the current year the date comes with the time; an earlier year drops the time, even
    // for last 31 December. Zero, negative, null, text and the two huge numbers all give empty
    // text.
    const QList<std::pair<QJsonValue, QString>> cases{
        {at(QDate(2026, 3, 15), QTime(8, 5)), QStringLiteral("今天 08:05")},
        {at(QDate(2026, 3, 14), QTime(23, 59)), QStringLiteral("昨天 23:59")},
        {at(QDate(2026, 3, 14), QTime(0, 0)), QStringLiteral("昨天 00:00")},
        {at(QDate(2026, 3, 13), QTime(23, 59)), QStringLiteral("3月13日 23:59")},
        {at(QDate(2026, 1, 2), QTime(9, 7)), QStringLiteral("1月2日 09:07")},
        {at(QDate(2025, 12, 31), QTime(23, 0)), QStringLiteral("2025年12月31日")},
        {at(QDate(2019, 4, 5), QTime(1, 2)), QStringLiteral("2019年4月5日")},
        {QJsonValue(0), QString()},
        {QJsonValue(-5), QString()},
        {QJsonValue(), QString()},
        {QJsonValue(QStringLiteral("1700000000000")), QString()},
        {QJsonValue(8640000000000001.0), QString()},
        {QJsonValue(1e300), QString()},
    };
    // A JSON document holds an array or an object, not a bare value, so the value is wrapped to be
    // printed.
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(formatAnnouncementTime(value, nowMs), expected)
            << QJsonDocument(QJsonArray{value}).toJson().toStdString();
}

// A "<" without a closing ">" is no tag and stays. Input that is only a tag or only spaces ends up
// empty.
TEST(GroupValues, DialogResultTrimsThenStripsTags) {
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral(" <b>家</b> "), QStringLiteral("家")},
        {QStringLiteral("<b>hi</b>"), QStringLiteral("hi")},
        {QStringLiteral("<br>"), QString()},
        {QStringLiteral("< 3"), QStringLiteral("< 3")},
        {QStringLiteral("<3"), QStringLiteral("<3")},
        {QStringLiteral("   "), QString()},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(groupDialogResult(input), expected) << input.toStdString();
}

TEST(GroupValues, ChatRouteMapCarriesTheStoredModes) {
    zelvora::store::Conversation stored;
    stored.id = QStringLiteral("g1");
    stored.type = 1;
    // The modes differ from what the readers fall back to, so a field lost on the way would change
    // the result.
    stored.addFriendMode = 3;
    stored.historyVisible = false;
    stored.joinMode = 2;
    const QVariantMap map =
        zelvora::conversations::rowToMap(zelvora::conversations::conversationFromRow(stored));
    EXPECT_EQ(addFriendModeLabel(addFriendModeOf(map)), QStringLiteral("仅群成员"));
    EXPECT_FALSE(historyVisibleOf(map));
    EXPECT_EQ(joinModeOf(map), 2);
    EXPECT_EQ(map.value("add_friend_mode").toInt(), 3);
    // toInt() gives 0 for a missing key as well. The historyVisibleOf check above is the one that
    // shows the value arrived, since that reader defaults to true.
    EXPECT_EQ(map.value("history_visible").toInt(), 0);
}
