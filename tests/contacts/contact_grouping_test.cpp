// Grouping by pinyin initial, the search over the flat list, the jump
// estimate and the index bar's mapping: pure functions over real ICU.

#include <gtest/gtest.h>

#include "contacts/contact_entries.h"
#include "contacts/pinyin.h"
#include "contacts/placeholder_avatar.h"

namespace zelvora::contacts {
namespace {

// Feeds hand-built friend records to the grouping and checks what comes out: section keys,
// entries, flat order, search, scroll estimates and index bar letters. Records go through
// groupFriendsByInitial with the dictionary returned here, and the resulting ContactSections are
// then the input of searchContacts and letterOffset. The dictionary is one shared instance, so
// what it has cached carries over from test to test; the wait keeps a lookup from running before
// it is ready.
PinyinDictionary& dictionary() {
    PinyinDictionary& d = PinyinDictionary::shared();
    d.waitUntilReady();
    return d;
}

// Undefined leaves the key out of the record, while Null writes an explicit null, so the cases can
// tell a missing name from an empty one. The record's own id is "fs-" plus the user id, which
// keeps the two apart in the checks.
QJsonObject friendRecord(const QString& userId, const QJsonValue& displayName,
                         const QJsonValue& username = QJsonValue::Undefined) {
    QJsonObject r{{"userId", userId}, {"id", QString("fs-" + userId)}};
    if (!displayName.isUndefined()) r.insert("displayName", displayName);
    if (!username.isUndefined()) r.insert("username", username);
    return r;
}

TEST(ContactGrouping, SectionKeysFollowThePinyinInitial) {
    struct Case {
        QJsonValue displayName;
        QJsonValue username;
        QString name;
        QString key;
    };
    // A `{}` username is a JSON null here, as a default QJsonValue is. The last case shows that
    // the fallback name is grouped like a real one: 未 reads wei, so it lands under W.
    const QList<Case> cases{
        {QStringLiteral("张三"), {}, QStringLiteral("张三"), "Z"},
        {QStringLiteral("王大伟"), {}, QStringLiteral("王大伟"), "W"},
        {QStringLiteral("陈思思"), {}, QStringLiteral("陈思思"), "C"},
        {"alice", {}, "alice", "A"},
        {"Bob", {}, "Bob", "B"},
        {"1x", {}, "1x", "#"},
        {"_x", {}, "_x", "#"},
        {QStringLiteral("αλφα"), {}, QStringLiteral("αλφα"), "#"},
        {QStringLiteral("😀笑"), {}, QStringLiteral("😀笑"), "#"},
        {QStringLiteral("éclair"), {}, QStringLiteral("éclair"), "#"},
        // An empty display name stays empty (the username does not stand in).
        {"", "carol", "", "#"},
        // A missing one falls back to the username, then to "未知用户".
        {QJsonValue::Undefined, "dave", "dave", "D"},
        {QJsonValue::Null, "erin", "erin", "E"},
        {QJsonValue::Undefined, QJsonValue::Undefined, QStringLiteral("未知用户"), "W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const ContactSections s = groupFriendsByInitial(
            QJsonArray{friendRecord("u1", c.displayName, c.username)}, dictionary());
        ASSERT_EQ(s.flat.size(), 1);
        EXPECT_EQ(s.flat.first().name, c.name);
        EXPECT_EQ(s.flat.first().sectionKey, c.key);
        EXPECT_EQ(s.entries(c.key).size(), 1);
    }
}

TEST(ContactGrouping, EntriesCarryTheRecordAndSkipRepeatsAndIdlessRecords) {
    // The host is shared by the whole process, so it is set for this test and emptied at its end.
    setPlaceholderAvatarHost("http://127.0.0.1:9");
    QJsonObject full = friendRecord("u1", QStringLiteral("张三"), "zs");
    full.insert("avatarUrl", "http://127.0.0.1:9/a.png");
    full.insert("conversationId", "c1");
    full.insert("remark", "老同学");
    const QJsonArray records{
        full,
        friendRecord("u1", QStringLiteral("张三二"), "again"),  // same user: left out
        friendRecord("", "nobody"),                             // no id: left out
        QJsonObject{{"id", "fs-x"}, {"displayName", "noUserId"}},
        QJsonObject{{"userId", 42}, {"displayName", "numeric"}},
        friendRecord("u2", "alice"),
    };
    const ContactSections s = groupFriendsByInitial(records, dictionary());
    // Six records give three entries: u1 once, with the first record winning, the numeric id 42
    // turned into the text "42", and u2. A record's own id does not make up for an absent userId.
    ASSERT_EQ(s.friendCount(), 3);
    const ContactEntry& zs = s.entries("Z").first();
    EXPECT_EQ(zs.map().value("id").toString(), "u1");
    EXPECT_EQ(zs.map().value("friendshipId").toString(), "fs-u1");
    EXPECT_EQ(zs.map().value("name").toString(), QStringLiteral("张三"));
    EXPECT_EQ(zs.map().value("avatar").toString(), "http://127.0.0.1:9/a.png");
    EXPECT_EQ(zs.map().value("conversationId").toString(), "c1");
    EXPECT_EQ(zs.map().value("remark").toString(), QStringLiteral("老同学"));
    EXPECT_EQ(zs.map().value("userId").toString(), "u1");
    EXPECT_EQ(s.entries("N").first().id, "42");
    // Without an avatar: the placeholder seeded with the user id.
    EXPECT_EQ(s.entries("A").first().avatar, "http://127.0.0.1:9/seed/u2/200");
    setPlaceholderAvatarHost({});
}

TEST(ContactGrouping, TheFlatListPutsHashFirstTheScreenLast) {
    const QJsonArray records{friendRecord("1", "bob"), friendRecord("2", "1x"),
                             friendRecord("3", "alice"), friendRecord("4", "amy"),
                             friendRecord("5", "_y")};
    const ContactSections s = groupFriendsByInitial(records, dictionary());
    QStringList flat;
    for (const ContactEntry& e : s.flat) flat << e.name;
    // Within a section the records keep their order.
    EXPECT_EQ(flat, (QStringList{"1x", "_y", "alice", "amy", "bob"}));
    // The screen order differs from the flat one: the sections run A, B, # here, and letterOffset
    // adds up heights in this order.
    EXPECT_EQ(s.shownKeys(), (QStringList{"A", "B", "#"}));
}

TEST(ContactGrouping, SearchMatchesNamesUsernamesPinyinAndInitials) {
    const QJsonArray records{
        friendRecord("1", QStringLiteral("张三"), "san"),
        friendRecord("2", QStringLiteral("王大伟"), "bob"),
        friendRecord("3", QStringLiteral("陈思思"), "carol"),
        friendRecord("4", "Alice", "alice01"),
        friendRecord("5", QStringLiteral("李A明"), "li"),
    };
    const ContactSections s = groupFriendsByInitial(records, dictionary());
    struct Case {
        QString query;
        QStringList ids;
    };
    const QList<Case> cases{
        {"zs", {"1"}},       {"zhang", {"1"}},
        {"ZHANGSAN", {"1"}}, {"wdw", {"2"}},
        {"chen", {"3"}},     {QStringLiteral("思思"), {"3"}},
        {"carol", {"3"}},    {" ali ", {"4"}},
        {"lam", {"5"}},  // initials keep the Latin letter between the syllables
        {"   ", {}},     // spaces list every friend, in flat order (checked below)
        {"nomatch", {}},
    };
    // The grouped order is not the record order: by section it is 4 (A), 3 (C), 5 (L), 2 (W), 1
    // (Z), so a blank query is compared with this list instead of the table.
    QStringList flatIds;
    for (const ContactEntry& e : s.flat) flatIds << e.id;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        QStringList ids;
        for (const ContactEntry& e : searchContacts(s.flat, c.query)) ids << e.id;
        if (c.query.trimmed().isEmpty())
            EXPECT_EQ(ids, flatIds);
        else
            EXPECT_EQ(ids, c.ids);
    }
}

TEST(ContactGrouping, JumpEstimateAndIndexBarMapping) {
    QJsonArray records;
    for (int i = 0; i < 3; ++i)
        records.append(friendRecord(QString("a%1").arg(i), QString("a" + QString::number(i))));
    for (int i = 0; i < 2; ++i)
        records.append(friendRecord(QString("c%1").arg(i), QString("c" + QString::number(i))));
    records.append(friendRecord("h", "#hash"));
    const ContactSections s = groupFriendsByInitial(records, dictionary());
    struct Offset {
        QString letter;
        double factor;
        double expected;
    };
    // The offset is 180 plus, for each section shown before the letter, 28 for the header and 50 a
    // row. A has 3 rows (178) and C has 2 (128), so C starts at 358 and # at 486; the factor
    // scales the whole sum, giving 716 for C at 2.0.
    const QList<Offset> offsets{
        {"A", 1.0, 180},
        {"C", 1.0, 180 + 28 + 50 * 3},
        {"#", 1.0, 180 + (28 + 150) + (28 + 100)},              // "#" is shown last
        {"B", 1.0, 180 + (28 + 150) + (28 + 100) + (28 + 50)},  // no section: everything
        {"C", 2.0, 2 * (180 + 28 + 150)},
    };
    for (const Offset& o : offsets) {
        SCOPED_TRACE(o.letter.toStdString());
        EXPECT_DOUBLE_EQ(letterOffset(s, o.letter, o.factor), o.expected);
    }
    struct Index {
        double y;
        double height;
        QString key;
    };
    // 270 over 27 labels is 10 a slot: 135 falls in slot 13, and with # in slot 0 and A in slot 1
    // that is M. Positions outside the bar take the nearest end, and a height of 0 gives no key,
    // as there is no slot to divide by.
    const QList<Index> indexes{
        {0, 270, "#"},   {9.9, 270, "#"}, {10, 270, "A"}, {260, 270, "Z"},
        {999, 270, "Z"}, {-5, 270, "#"},  {5, 0, ""},     {135, 270, "M"},
    };
    for (const Index& i : indexes) {
        SCOPED_TRACE(i.y);
        EXPECT_EQ(indexBarKeyAt(i.y, i.height), i.key);
    }
    EXPECT_EQ(indexBarLabels().first(), QStringLiteral("★"));
    EXPECT_EQ(indexBarLabels().size(), 27);
}

TEST(ContactGrouping, EachCharacterReachesIcuOnce) {
    PinyinDictionary& d = dictionary();
    const QString first = d.pinyin(QStringLiteral("龙龘"));
    // Counted after the first lookup, which may still reach ICU. The string "龙龙" was not looked up
    // before, so an unchanged count shows that characters are cached and not whole strings.
    const qint64 before = d.icuCalls();
    EXPECT_EQ(d.pinyin(QStringLiteral("龙龘")), first);
    EXPECT_EQ(d.pinyin(QStringLiteral("龙龙")), "longlong");
    EXPECT_EQ(d.icuCalls(), before);
    EXPECT_EQ(d.initials(QStringLiteral("张三 a1")), "zs a1");
    // The separator follows each syllable, the last one included.
    EXPECT_EQ(d.pinyin(QStringLiteral("张三"), ","), "zhang,san,");
}

}  // namespace
}  // namespace zelvora::contacts
