// Catch-up targets in the sync state table: where each one starts, how a
// later list answer changes it, and when it goes.
#include "store/auxiliary_dao.h"
#include "store/message_dao.h"
#include "store_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using store::CatchUpTarget;

namespace {

using CatchUpStateTest = UserStoreTest;

void storeSeqs(DatabaseService& db, const QString& conv, const QList<qint64>& seqs) {
    QVariantList rows;
    for (qint64 s : seqs) rows << msg(QStringLiteral("%1-%2").arg(conv).arg(s), conv, s);
    sync(db.messages().upsertMessages(wireMessages(rows)));
}

QList<qint64> range(qint64 from, qint64 to) {
    QList<qint64> out;
    for (qint64 s = from; s <= to; ++s) out << s;
    return out;
}

TEST_F(CatchUpStateTest, TheStartIsTheHighestStoredNumberAndMovesOnlyDown) {
    storeSeqs(store(), "a", range(1, 40));
    storeSeqs(store(), "b", {1, 2, 3, 90});  // recent history above a hole
    sync(store().auxiliary().saveCatchUpTargets({{"a", CatchUpTarget{-1, 100}},
                                                 {"b", CatchUpTarget{-1, 95}},
                                                 {"fresh", CatchUpTarget{-1, 7}}}));
    QHash<QString, CatchUpTarget> targets = sync(store().auxiliary().getCatchUpTargets());
    EXPECT_EQ(targets.value("a"), (CatchUpTarget{40, 100}));
    EXPECT_EQ(targets.value("b"), (CatchUpTarget{90, 95}));
    EXPECT_EQ(targets.value("fresh"), (CatchUpTarget{0, 7}));

    // A later answer: targets only rise, starts only fall.
    storeSeqs(store(), "a", range(41, 60));
    sync(store().auxiliary().saveCatchUpTargets(
        {{"a", CatchUpTarget{-1, 80}}, {"b", CatchUpTarget{2, 99}}}));
    targets = sync(store().auxiliary().getCatchUpTargets());
    // "a" kept 40 as its start, but 41 to 60 follow it without a break.
    EXPECT_EQ(targets.value("a"), (CatchUpTarget{60, 100}));
    EXPECT_EQ(targets.value("b"), (CatchUpTarget{3, 99}));
}

TEST_F(CatchUpStateTest, TheStartFollowsOnlyRowsWithoutABreak) {
    struct Case {
        const char* name;
        QList<qint64> stored;
        qint64 keptStart;
        qint64 expectedStart;
    } cases[] = {
        {"nothing after the start", {1, 2, 3}, 3, 3},
        {"a run after the start", {1, 2, 3, 4, 5, 9}, 2, 5},
        {"the number after the start missing", {1, 2, 4, 5}, 2, 2},
        {"nothing stored", {}, 0, 0},
        {"a run from the beginning", {1, 2, 3, 7}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString conv = QString::fromUtf8(c.name);
        storeSeqs(store(), conv, c.stored);
        sync(store().auxiliary().saveCatchUpTargets({{conv, CatchUpTarget{c.keptStart, 100}}}));
        EXPECT_EQ(sync(store().auxiliary().getCatchUpTargets()).value(conv).fromSeqId,
                  c.expectedStart);
    }
}

TEST_F(CatchUpStateTest, ATargetGoesOnlyWhenReached) {
    sync(store().auxiliary().saveCatchUpTargets(
        {{"a", CatchUpTarget{0, 50}}, {"b", CatchUpTarget{0, 50}}}));
    sync(store().auxiliary().clearCatchUpTargets({{"a", 49}, {"b", 50}}));
    QHash<QString, CatchUpTarget> targets = sync(store().auxiliary().getCatchUpTargets());
    EXPECT_EQ(targets.keys(), QList<QString>{"a"});
    // Neither a start nor a target of "b" is left behind.
    EXPECT_EQ(raw_->value("SELECT COUNT(*) FROM sync_state WHERE key LIKE '%:b'").toInt(), 0);
    sync(store().auxiliary().clearCatchUpTargets({{"a", 4'000'000'000'000}}));
    EXPECT_TRUE(sync(store().auxiliary().getCatchUpTargets()).isEmpty());
    EXPECT_EQ(sync(store().auxiliary().getFriendSyncVersion()), 0);  // the table's other row
}

}  // namespace
