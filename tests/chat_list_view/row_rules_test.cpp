// The rules of what stands beside each bubble: day separators, the
// new-messages divider, group read counts and who may pin.
#include "chat/list/row_rules.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include "messaging/message_record.h"

using namespace zelvora;
using namespace zelvora::chat;

namespace {

// Feeds hand-built records to the plain functions that decide what accompanies a bubble, and
// compares their answers with tables of cases. Separator and divider look at a record together
// with its next older neighbour, where a null neighbour means the oldest loaded record; read
// counts and pinning look at the record and its conversation. Times are built in the local zone
// because days are split at local midnight, and the current time is passed in, so the results
// don't depend on the day the tests run.
qint64 localMsInRowRulesTest(int y, int mo, int d, int h = 12) {
    return QDateTime(QDate(y, mo, d), QTime(h, 0)).toMSecsSinceEpoch();
}

// The time is stored as given, in seconds or milliseconds, so cases can exercise both units. The
// sequence number also forms the id, so two records made with the default share both.
store::Message at(std::optional<qint64> createdAt, qint64 seq = 1) {
    store::Message m;
    m.id = QStringLiteral("m%1").arg(seq);
    m.seqId = seq;
    m.createdAt = createdAt;
    return m;
}

}  // namespace

TEST(DateSeparator, LabelsByDayAgainstNow) {
    // Just after midnight, elapsed hours and calendar days disagree: 23:00 on the 16th is only 1.5
    // hours back yet must read as yesterday, while 23:00 on the 15th is 25.5 hours back and must
    // already show a date.
    const qint64 now = localMsInRowRulesTest(2026, 12, 17, 0) + 30 * 60 * 1000;  // 00:30
    struct Case {
        const char* name;
        std::optional<qint64> created;
        std::optional<QString> label;
    };
    const Case cases[] = {
        {"today", localMsInRowRulesTest(2026, 12, 17, 0), QStringLiteral("今天")},
        // now − 24 h is yesterday 00:30; the whole of that day reads "昨天".
        {"yesterday late", localMsInRowRulesTest(2026, 12, 16, 23), QStringLiteral("昨天")},
        {"two days back", localMsInRowRulesTest(2026, 12, 15, 23), QStringLiteral("12月15日")},
        {"this year", localMsInRowRulesTest(2026, 1, 5), QStringLiteral("1月5日")},
        {"earlier year", localMsInRowRulesTest(2025, 3, 1), QStringLiteral("2025年3月1日")},
        {"seconds", localMsInRowRulesTest(2025, 3, 1) / 1000, QStringLiteral("2025年3月1日")},
        {"missing", std::nullopt, std::nullopt},
        {"zero", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const store::Message m = at(c.created);
        // The oldest loaded record always gets its separator when it has a time.
        EXPECT_EQ(dateSeparatorLabel(m, nullptr, now), c.label);
    }
    // The boundary: 999999999999 is still seconds (far in the future), one
    // more is milliseconds (September 2001).
    EXPECT_EQ(createdAtMs(at(999'999'999'999LL)), 999'999'999'999'000LL);
    EXPECT_EQ(createdAtMs(at(1'000'000'000'000LL)), 1'000'000'000'000LL);
}

TEST(DateSeparator, OnlyWhereTheOlderRecordIsOnAnotherDayAndHasATime) {
    const qint64 now = localMsInRowRulesTest(2026, 12, 17);
    const store::Message today = at(localMsInRowRulesTest(2026, 12, 17, 9));
    const store::Message sameDay = at(localMsInRowRulesTest(2026, 12, 17, 8));
    const store::Message dayBefore = at(localMsInRowRulesTest(2026, 12, 16, 22));
    const store::Message noTime = at(std::nullopt);
    EXPECT_FALSE(dateSeparatorLabel(today, &sameDay, now));
    EXPECT_EQ(dateSeparatorLabel(today, &dayBefore, now), QStringLiteral("今天"));
    // An older neighbour without a time leaves nothing to compare, so no label is given. That
    // differs from having no neighbour at all, where the label does appear.
    EXPECT_FALSE(dateSeparatorLabel(today, &noTime, now));
    EXPECT_FALSE(dateSeparatorLabel(noTime, &dayBefore, now));
    // Seconds and milliseconds of the same day are the same day.
    const store::Message inSeconds = at(localMsInRowRulesTest(2026, 12, 17, 7) / 1000);
    EXPECT_FALSE(dateSeparatorLabel(today, &inSeconds, now));
}

TEST(NewMessagesDivider, StandsAboveTheOldestRecordAfterTheReadPoint) {
    const qint64 pending = messaging::kPlaceholderSeqId;
    struct Case {
        const char* name;
        qint64 seq;
        std::optional<qint64> olderSeq;  // nullopt: the oldest loaded record
        std::optional<qint64> divider;
        bool shows;
    };
    // The divider shows when the record is past the read point and its older neighbour is not.
    // With the point at 25, record 26 over 25 shows it, but 27 over 26 does not, since 26 already
    // carries it. The placeholder number of an unconfirmed message counts as past the point too.
    const Case cases[] = {
        {"no read point", 26, 25, std::nullopt, false},
        {"first after the point", 26, 25, 25, true},
        {"later unread", 27, 26, 25, false},
        {"at the point", 25, 24, 25, false},
        {"oldest loaded, unread", 26, std::nullopt, 20, true},
        {"oldest loaded, read", 20, std::nullopt, 20, false},
        {"pending after read ones", pending, 25, 25, true},
        {"pending above unread", pending, 26, 25, false},
        {"missing seq counts 0", 0, std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const store::Message m = at(1, c.seq);
        // The 0 only serves to build an object; when there is no older record the call below gets
        // a null pointer instead.
        const store::Message older = at(1, c.olderSeq.value_or(0));
        EXPECT_EQ(showsNewMessagesDivider(m, c.olderSeq ? &older : nullptr, c.divider), c.shows);
    }
}

TEST(GroupReadCount, OwnConfirmedMessagesCountOtherMembersAtOrPastThem) {
    // Around sequence 10, b sits exactly on the message and counts, while d is one short and
    // doesn't. Counting the entry of me by mistake would give 3 instead of 2.
    const QHash<QString, qint64> reads{{"me", 999}, {"b", 10}, {"c", 12}, {"d", 9}};
    const std::optional<QString> me = QStringLiteral("me");
    store::Message own = at(1, 10);
    own.isMe = true;
    // Each variant copies the counted message and changes one condition, so its zero can only come
    // from that condition.
    store::Message theirs = own;
    theirs.isMe = false;
    store::Message pending = own;
    pending.seqId = messaging::kPlaceholderSeqId;

    EXPECT_EQ(groupReadCount(own, true, reads, me), 2);  // b and c; never the own entry
    EXPECT_EQ(groupReadCount(theirs, true, reads, me), 0);
    EXPECT_EQ(groupReadCount(pending, true, reads, me), 0);
    EXPECT_EQ(groupReadCount(own, false, reads, me), 0);
}

TEST(Pinning, ByConversationTypeAndRoleAndNeverForUnconfirmed) {
    store::Message confirmed = at(1, 5);
    store::Message pending = at(1, messaging::kPlaceholderSeqId);
    struct Case {
        int type;
        bool admin;
        bool may;
    };
    // Type 0 lets anyone pin, type 1 only an admin, and type 2 refuses even an admin.
    const Case cases[] = {{0, false, true}, {1, true, true}, {1, false, false}, {2, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " admin " << c.admin);
        EXPECT_EQ(canPinMessages(c.type, c.admin), c.may);
        EXPECT_EQ(mayPin(confirmed, c.type, c.admin), c.may);
        // An unconfirmed message is refused even where the conversation allows pinning, so both
        // conditions have to hold.
        EXPECT_FALSE(mayPin(pending, c.type, c.admin));
    }
    const QVariantList pinned{QVariantMap{{"messageId", "a"}}, QVariantMap{{"messageId", 42}},
                              QVariantMap{{"messageId", ""}}, QVariantMap{{"seqId", 3}}};
    // The numeric id 42 is turned into text so it can match string ids; the empty id and the entry
    // without a messageId are dropped.
    EXPECT_EQ(pinnedIdSet(pinned), (QSet<QString>{"a", "42"}));
}
