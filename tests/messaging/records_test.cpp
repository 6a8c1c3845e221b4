// The records of the open chat: what each builder sets, the sender names it
// takes from the member cache and the conversation, and the time label.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

#include "messaging/chat_member.h"
#include "messaging/message_builders.h"
#include "messaging/message_record.h"
#include "platform/clock.h"

using namespace zelvora;
using namespace zelvora::messaging;

namespace {

// Builds message records from wire JSON, stored rows and pending rows, and checks the fields each
// source fills. A sender context gives the builders the user's own id, the member cache and the
// conversation, from which they fill in missing names, avatars and roles. Time labels depend on
// the current clock, so the fixture installs a manual one. Times are made from local calendar
// values, which keeps the expected labels the same in any time zone.
qint64 localMs(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch();
}

class Records : public ::testing::Test {
protected:
    void SetUp() override { Clock::setCurrent(&clock); }
    // The clock is a member of the fixture, so the global pointer must be reset before the fixture
    // goes away.
    void TearDown() override { Clock::setCurrent(nullptr); }

    // Passes addresses rather than copies, so a test can fill the cache or change the conversation
    // between calls and the next record sees it.
    SenderContext context() const { return SenderContext{"me", &members, &conversation}; }

    ManualClock clock{localMs(2024, 1, 1, 10, 0)};
    MemberCache members;
    QVariantMap conversation;
};

}  // namespace

TEST_F(Records, TimeLabels) {
    struct Case {
        std::optional<qint64> at;
        const char* label;
    };
    // The calendar date decides, not the time elapsed: 23:59 on 31 December is only about ten
    // hours before the clock's 10:00, yet it falls in another year and gets the full date.
    const Case cases[] = {
        {std::nullopt, "刚刚"},
        {localMs(2024, 1, 1, 9, 5), "09:05"},
        {localMs(2024, 1, 1, 0, 0), "00:00"},
        {localMs(2023, 12, 31, 23, 59), "2023年12月31日 23:59"},
    };
    for (const Case& c : cases) EXPECT_EQ(messageTimeLabel(c.at), QString::fromUtf8(c.label));
    // Same year but another day: the year is dropped, and month and day have no leading zero while
    // hours and minutes keep theirs.
    clock.setNow(localMs(2024, 7, 9, 8, 0));
    EXPECT_EQ(messageTimeLabel(localMs(2024, 3, 5, 9, 5)), QStringLiteral("3月5日 09:05"));
}

TEST_F(Records, AServerMessageKeepsWhatItCarries) {
    const QJsonObject wire{{"id", "m1"},
                           {"conversationId", "c"},
                           {"senderId", "me"},
                           {"senderName", ""},
                           {"senderRole", 2},
                           {"seqId", 7},
                           {"content", "hi"},
                           {"contentType", 17},
                           {"createdAt", localMs(2024, 1, 1, 9, 30)},
                           {"clientMessageId", "cm-1"}};
    const store::Message r = normalizeMessage(wire, context());
    EXPECT_EQ(r.id, "m1");
    EXPECT_EQ(r.clientMessageId, QStringLiteral("cm-1"));
    EXPECT_EQ(r.content, "hi");
    EXPECT_EQ(r.contentType, 17);
    EXPECT_TRUE(r.isMe);
    EXPECT_EQ(r.seqId, 7);
    EXPECT_EQ(r.senderRole, 2);
    EXPECT_EQ(r.time, QStringLiteral("09:30"));
    EXPECT_FALSE(r.isRecalled);
    // An empty name and no cached member: no name at all, not an empty one.
    EXPECT_FALSE(r.senderName.has_value());
    EXPECT_FALSE(r.senderAvatar.has_value());
    // A wire message without mentions gets an empty array, whereas stored and pending rows leave
    // the field unset.
    EXPECT_EQ(r.mentions, QJsonArray());
    EXPECT_TRUE(r.replyTo.isUndefined());
    EXPECT_FALSE(r.sendFailed.has_value());
    EXPECT_FALSE(r.failedAtMaxSeqId.has_value());

    // A given empty avatar is kept; a missing one comes from the member.
    members.insert("u2", ChatMember{"u2", "老王", "王五", "https://a/u2.png"});
    const store::Message other = normalizeMessage(
        QJsonObject{{"id", "m2"}, {"senderId", "u2"}, {"senderAvatar", ""}, {"seqId", 8}},
        context());
    // The member has two names and the first one wins; the second is a fallback.
    EXPECT_EQ(other.senderName, QStringLiteral("老王"));
    EXPECT_EQ(other.senderAvatar, QStringLiteral(""));
    EXPECT_FALSE(other.isMe);
    // Without createdAt there is no time to format, so the label is the one for a missing time.
    EXPECT_EQ(other.time, QStringLiteral("刚刚"));
    const store::Message third =
        normalizeMessage(QJsonObject{{"id", "m3"}, {"senderId", "u2"}}, context());
    EXPECT_EQ(third.senderAvatar, QStringLiteral("https://a/u2.png"));
}

TEST_F(Records, AQuotedSenderIsNamedAsTheChatKnowsThem) {
    conversation = {{"peer_remark", "备注名"}, {"name", "Bob"}};
    struct Case {
        QJsonObject quote;
        const char* name;  // nullptr: no senderName key
    };
    // With its first name unset, this member is known by the second one.
    members.insert("u3", ChatMember{"u3", std::nullopt, "群成员三", std::nullopt});
    // A quoted name is replaced only when it is merely the sender's id or is missing. The lookup
    // goes to the member cache first, then, for someone other than oneself, to the conversation's
    // remark and name.
    const Case cases[] = {
        // A real name stays.
        {{{"senderId", "peer"}, {"senderName", "鲍勃"}}, "鲍勃"},
        // The id as name: the remark of the one-to-one peer.
        {{{"senderId", "peer"}, {"senderName", "peer"}}, "备注名"},
        // A cached member wins over the remark.
        {{{"senderId", "u3"}, {"senderName", "u3"}}, "群成员三"},
        // Quoting oneself: no remark; the name as it came.
        {{{"senderId", "me"}, {"senderName", "me"}}, "me"},
        {{{"senderId", "me"}}, nullptr},
    };
    for (const Case& c : cases) {
        const store::Message r = normalizeMessage(
            QJsonObject{{"id", "m"}, {"senderId", "peer"}, {"replyTo", c.quote}}, context());
        ASSERT_TRUE(r.replyTo.isObject());
        const QJsonValue name = r.replyTo.toObject().value("senderName");
        if (c.name)
            EXPECT_EQ(name.toString(), QString::fromUtf8(c.name)) << c.name;
        else
            EXPECT_TRUE(name.isUndefined());
    }
    // An empty remark counts as none, so the conversation's name is used. The quote below has no
    // senderName at all and still gets one.
    conversation = {{"peer_remark", ""}, {"name", "Bob"}};
    const store::Message named = normalizeMessage(
        QJsonObject{{"id", "m"}, {"replyTo", QJsonObject{{"senderId", "peer"}}}}, context());
    EXPECT_EQ(named.replyTo.toObject().value("senderName").toString(), "Bob");
    // A quote given as text is no quote on the wire.
    EXPECT_TRUE(normalizeMessage(QJsonObject{{"id", "m"}, {"replyTo", "{}"}}, context())
                    .replyTo.isUndefined());
}

TEST_F(Records, AStoredRowTakesNamesFromTheCacheButNeverTheRowsNickname) {
    // A stored member row's my_nickname is not read; a socket member's is.
    store::GroupMember row;
    row.userId = "u1";
    row.displayName = "显示名";
    row.myNickname = "群昵称";
    row.avatarUrl = "https://a/u1.png";
    row.role = 1;
    members.insert("u1", memberFromRow(row));
    // The wire member has both a display name and a nickname, and the nickname is what later shows
    // as the sender's name.
    members.insert("u2",
                   memberFromWire(QJsonObject{
                       {"userId", "u2"}, {"displayName", "显示名2"}, {"myNickname", "昵称2"}}));

    store::Message stored;
    stored.id = "s1";
    stored.senderId = "u1";
    stored.seqId = 3;
    stored.createdAt = localMs(2023, 6, 1, 8, 0);
    stored.isRecalled = true;
    // A stored quote is JSON text and gets parsed, unlike on the wire, where text is not accepted
    // as a quote.
    stored.replyTo = QStringLiteral(R"({"messageId":"s0","content":"x"})");
    store::Message r = messageFromRow(stored, context());
    EXPECT_EQ(r.senderName, QStringLiteral("显示名"));
    EXPECT_EQ(r.senderAvatar, QStringLiteral("https://a/u1.png"));
    // The stored message sets no role, so it comes from the cached member.
    EXPECT_EQ(r.senderRole, 1);
    EXPECT_TRUE(r.isRecalled);
    EXPECT_FALSE(r.clientMessageId.has_value());
    EXPECT_FALSE(r.mentions.has_value());
    EXPECT_EQ(r.time, QStringLiteral("2023年6月1日 08:00"));
    EXPECT_EQ(r.replyTo.toObject().value("messageId").toString(), "s0");

    stored.senderId = "u2";
    EXPECT_EQ(messageFromRow(stored, context()).senderName, QStringLiteral("昵称2"));
    // Bad or non-object quotes are no quote; the record stays.
    for (const char* text : {"{not json", "[1,2]", "\"x\"", ""}) {
        stored.replyTo = QString::fromUtf8(text);
        EXPECT_TRUE(messageFromRow(stored, context()).replyTo.isUndefined()) << text;
    }
    stored.senderId = "stranger";
    const store::Message unknown = messageFromRow(stored, context());
    EXPECT_FALSE(unknown.senderName.has_value());
    EXPECT_FALSE(unknown.senderAvatar.has_value());
    // With no cached member, name and avatar stay unset but the role falls back to 0.
    EXPECT_EQ(unknown.senderRole, 0);
}

TEST_F(Records, APendingRowIsPlacedAfterTheMessagesBeforeIt) {
    const auto stored = [](qint64 seq, qint64 at) {
        store::Message m;
        m.id = QStringLiteral("s%1").arg(seq);
        m.seqId = seq;
        m.createdAt = at;
        return m;
    };
    // Newest first, as the chat holds them, with times 3000, 2000 and 1000 to place the pending
    // rows against.
    const QList<store::Message> built{stored(12, 3000), stored(11, 2000), stored(10, 1000)};
    const auto pending = [](const char* id, qint64 sentAt, int status) {
        store::PendingMessage p;
        p.clientMessageId = QString::fromUtf8(id);
        p.conversationId = "c";
        p.content = "x";
        p.sentAt = sentAt;
        p.sendStatus = status;
        return p;
    };
    struct Case {
        qint64 sentAt;
        int status;
        qint64 failedAt;
        const char* time;
    };
    // The row takes the number of the newest message not sent after it. 2500 lies between 2000 and
    // 3000, so it gets 11; 9000 is later than everything, so 12; 500 precedes 1000 and finds no
    // message, so the highest number passed in, 12, is used.
    const Case cases[] = {
        {2500, 1, 11, "发送失败"},  // after 11, before 12
        {9000, 0, 12, "上传中..."},
        {500, 1, 12, "发送失败"},  // before any stored message: the load's highest
    };
    for (const Case& c : cases) {
        const store::Message r =
            messageFromPendingRow(pending("cm", c.sentAt, c.status), built, 12, context());
        EXPECT_EQ(r.id, "cm");
        EXPECT_EQ(r.clientMessageId, QStringLiteral("cm"));
        // A pending row has no server number yet, so its place in the list rests on
        // failedAtMaxSeqId instead.
        EXPECT_EQ(r.seqId, kPlaceholderSeqId);
        // The pending row names no sender, so it is taken as the user's own.
        EXPECT_EQ(r.senderId, "me");
        EXPECT_TRUE(r.isMe);
        EXPECT_EQ(r.createdAt, c.sentAt);
        // Status 1 means the send failed, and it also selects the failure label; status 0 shows
        // the upload label.
        EXPECT_EQ(r.sendFailed, c.status == 1);
        EXPECT_EQ(r.failedAtMaxSeqId, c.failedAt) << c.sentAt;
        EXPECT_EQ(r.time, QString::fromUtf8(c.time));
        EXPECT_FALSE(r.senderName.has_value());
        EXPECT_FALSE(r.mentions.has_value());
    }
    // Two rows sent before any stored message both stand after the highest.
    const store::Message first = messageFromPendingRow(pending("a", 100, 1), built, 12, context());
    QList<store::Message> withFirst = built;
    withFirst.append(first);
    // The earlier pending row was sent at 100, before this one at 200, but it holds only a
    // placeholder number. The result must be 12 and not that placeholder.
    EXPECT_EQ(
        messageFromPendingRow(pending("b", 200, 1), withFirst, 12, context()).failedAtMaxSeqId, 12);
    store::PendingMessage other = pending("c", 9000, 0);
    // A sender given on the row is kept, and isMe follows from comparing it with the context's own
    // id.
    other.senderId = "someone";
    other.replyToJson = R"({"messageId":"q"})";
    const store::Message r = messageFromPendingRow(other, built, 12, context());
    EXPECT_EQ(r.senderId, "someone");
    EXPECT_FALSE(r.isMe);
    EXPECT_EQ(r.replyTo.toObject().value("messageId").toString(), "q");
}
