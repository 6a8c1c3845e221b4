// The order of the list and the merge, as plain logic and as the model's
// signals: a table of merge cases with their "[GHOST]" lines, the place of
// failed messages, and a randomised run checked against the plain rule
// (append, then sort) with a mirror built from the model's signals alone.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QStringList>
#include <algorithm>

#include "messaging/chat_message_model.h"
#include "messaging/message_list.h"
#include "messaging/message_order.h"
#include "messaging/message_record.h"
#include "platform/log.h"

using namespace zelvora;
using namespace zelvora::messaging;

namespace {

// Without `at` the time is 1'000 + seq, so number and time sort the same way: number 2 gets 1'002.
// Pass `at` where the two must disagree. A zero `at` counts as not given.
store::Message confirmed(const QString& id, qint64 seq, qint64 at = 0) {
    store::Message m;
    m.id = id;
    m.seqId = seq;
    m.createdAt = at ? at : 1'000 + seq;
    return m;
}

// A send without a server copy: it has no number of its own and uses the client id as its id too.
// `failedAt` is tested for presence, not value, so a failure at number 0 still marks the record as
// failed.
store::Message pending(const QString& clientId, qint64 at, std::optional<qint64> failedAt = {}) {
    store::Message m;
    m.id = clientId;
    m.clientMessageId = clientId;
    m.seqId = kPlaceholderSeqId;
    m.createdAt = at;
    if (failedAt) {
        m.sendFailed = true;
        m.failedAtMaxSeqId = *failedAt;
    }
    return m;
}

// The server's copy of a send: a new id and a real number, with the client id as the one link back
// to the pending record it answers.
store::Message echo(const QString& id, const QString& clientId, qint64 seq) {
    store::Message m = confirmed(id, seq);
    m.clientMessageId = clientId;
    return m;
}

// Keeps the list's own order, newest first, so the expected lists in the tests read from the top
// row down.
QStringList ids(const MessageList& list) {
    QStringList out;
    for (const store::Message& m : list.records()) out.append(m.id);
    return out;
}

// Rows as a view sees them, rebuilt from the model's signals only.
class Mirror : public QObject {
public:
    // Starts with no rows and never reads the list, so it has to be attached while the model is
    // still empty. A missing or wrong signal then shows up as a difference between `rows` and the
    // ids of the list.
    explicit Mirror(ChatMessageModel& model) : model_(model) {
        connect(&model, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) {
                    // Goes upwards so that each index exists when it is used: for rows 1 to 2 put
                    // into a single row, 1 is filled before 2.
                    for (int i = first; i <= last; ++i) rows.insert(i, idAt(i));
                    ++inserts;
                });
        connect(&model, &QAbstractItemModel::rowsRemoved, this,
                [this](const QModelIndex&, int first, int last) {
                    rows.remove(first, last - first + 1);
                    ++removes;
                });
        connect(&model, &QAbstractItemModel::rowsMoved, this,
                [this](const QModelIndex&, int from, int, const QModelIndex&, int dest) {
                    // Qt gives the destination as a row counted before the move, while QList::move
                    // wants the final index. Moving row 0 to destination 3 therefore ends at index
                    // 2; upward moves need no correction. One row is moved per signal here, so a
                    // move of a longer range would put the mirror out of step.
                    rows.move(from, dest > from ? dest - 1 : dest);
                    ++moves;
                });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b) {
                    // The id is read again because replacing a pending record by its server copy
                    // changes the id of a row that stays.
                    for (int i = a.row(); i <= b.row(); ++i) rows[i] = idAt(i);
                    ++changes;
                });
        // A reset is counted but rebuilds nothing, so it can't hide a signal that was left out.
        connect(&model, &QAbstractItemModel::modelReset, this, [this] { ++resets; });
    }
    // Asks the model by role, as a view does, so the model's own row mapping is tested as well.
    QString idAt(int row) const {
        return model_.data(model_.index(row), ChatMessageModel::IdRole).toString();
    }

    QStringList rows;
    int inserts = 0, removes = 0, moves = 0, changes = 0, resets = 0;

private:
    ChatMessageModel& model_;
};

// Captures the debug lines from construction until take(). GoogleTest allows one stderr capture at
// a time, so take() must run once for each object before the next one is made.
struct Lines {
    Lines() {
        setDebugLoggingEnabled(true);
        testing::internal::CaptureStderr();
    }
    QString take() {
        const QString out = QString::fromStdString(testing::internal::GetCapturedStderr());
        setDebugLoggingEnabled(false);
        return out;
    }
};

}  // namespace

TEST(MessageOrder, FailedMessagesStandWhereTheyFailed) {
    const store::Message c120 = confirmed("120", 120, 5'000);
    const store::Message c121 = confirmed("121", 121, 6'000);
    const store::Message c122 = confirmed("122", 122, 7'000);
    // `order` is the expected list, newest first.
    struct Case {
        store::Message failed;
        QStringList order;
    };
    // A message that failed at 120 ranks like number 121: it beats 120, loses to 122 and ties with
    // 121, where the time decides. 6'500 is later than 121's 6'000 and goes above it, 5'500 goes
    // below. In the third case the early time of 100 doesn't matter, since the rank is already
    // past 122.
    const Case cases[] = {
        // Failed at 120: above 120, below 122; against 121 the later time first.
        {pending("f", 6'500, 120), {"122", "f", "121", "120"}},
        {pending("f", 5'500, 120), {"122", "121", "f", "120"}},
        // Failed later, at 122: above everything confirmed so far.
        {pending("f", 100, 122), {"f", "122", "121", "120"}},
        // Unconfirmed and not failed: above every confirmed message.
        {pending("f", 1), {"f", "122", "121", "120"}},
    };
    for (const Case& c : cases) {
        MessageList list;
        // The batch is given out of order, so the result can't come from the order of arrival.
        list.merge({c120, c.failed, c122, c121});
        EXPECT_EQ(ids(list), c.order);
        EXPECT_EQ(list.maxConfirmedSeqId(), 122);
    }
    // A failed record that does not say where stands above the list's maximum.
    store::Message unplaced = pending("u", 1);
    // Set by hand, because pending() always stores the place together with the failure.
    unplaced.sendFailed = true;
    EXPECT_EQ(effectiveSeqId(unplaced, 40), 41);
    MessageList list;
    list.merge({c120, unplaced, confirmed("119", 119)});
    EXPECT_EQ(ids(list), (QStringList{"u", "120", "119"}));
    // The rank follows the maximum: 121 while 120 is the highest number, 123 once 122 arrives. So
    // "u" stays on top, where a record with a stored place of 120 would drop below 122.
    list.merge({c122});
    EXPECT_EQ(ids(list), (QStringList{"u", "122", "120", "119"}));
    // Several pending: the newest first.
    MessageList many;
    many.merge({pending("p1", 10), c120, pending("p3", 30), pending("p2", 20)});
    EXPECT_EQ(ids(many), (QStringList{"p3", "p2", "p1", "120"}));
}

TEST(MessageMerge, CasesAndTheirGhostLines) {
    // `before` is merged first and without capture; `lines` lists what merging `batch` must log,
    // without the "[GHOST] " prefix.
    struct Case {
        const char* name;
        QList<store::Message> before;
        QList<store::Message> batch;
        QStringList after;
        QStringList lines;
    };
    // Two cases depend on the order within the batch. In the dropped one, "b" moves from 5 to 7
    // first, yet "x" is still refused for number 5, which was known when the merge began. In the
    // last one, "s9" has to find "cm-9", which the same batch added just before it.
    const Case cases[] = {
        {"server copy replaces the pending record",
         {confirmed("a", 1), pending("cm-1", 5)},
         {echo("s2", "cm-1", 2)},
         {"s2", "a"},
         {"merge REPLACE idx=0, id=s2, clientMsgId=cm-1, pending=false, oldId=cm-1"}},
        {"the same message twice",
         {confirmed("a", 1), confirmed("b", 2)},
         {confirmed("b", 2)},
         {"b", "a"},
         {"merge SKIP_DUP id=b, clientMsgId=null"}},
        {"new messages are added",
         {confirmed("a", 1)},
         {confirmed("c", 3), confirmed("b", 2)},
         {"c", "b", "a"},
         {"merge ADD id=c, clientMsgId=null, pending=false, contentType=0", "merge DONE total=3"}},
        {"a known number under a new id replaces the old record",
         {confirmed("a", 1), confirmed("b", 2)},
         {confirmed("b2", 2)},
         {"b2", "a"},
         {"merge REPLACE_SEQ seq=2, id=b2, oldId=b"}},
        {"a number no longer in the list is dropped without a line",
         {confirmed("a", 1), echo("b", "cm-b", 5)},
         {echo("b", "cm-b", 7), confirmed("x", 5)},
         {"b", "a"},
         {"merge REPLACE idx=0, id=b, clientMsgId=cm-b, pending=false, oldId=b"}},
        {"a batch that names a pending record twice",
         {},
         {pending("cm-9", 50), echo("s9", "cm-9", 9)},
         {"s9"},
         {"merge ADD id=cm-9, clientMsgId=cm-9, pending=true, contentType=0",
          "merge REPLACE idx=0, id=s9, clientMsgId=cm-9, pending=false, oldId=cm-9"}},
    };
    for (const Case& c : cases) {
        MessageList list;
        list.merge(c.before);
        // Made after the first merge, so the lines of `before` stay out of the log.
        Lines lines;
        list.merge(c.batch);
        const QString log = lines.take();
        EXPECT_EQ(ids(list), c.after) << c.name;
        // Looks for each line anywhere in the log: neither their order nor additional lines make a
        // case fail.
        for (const QString& line : c.lines)
            EXPECT_TRUE(log.contains(QStringLiteral("[GHOST] ") + line))
                << c.name << "\nmissing: " << qPrintable(line) << "\nlog:\n"
                << qPrintable(log);
    }
    // The dropped record leaves no line of its own.
    MessageList list;
    // Repeats the dropped case by itself, since the table can demand a line but not forbid one.
    list.merge({confirmed("a", 1), echo("b", "cm-b", 5)});
    Lines lines;
    list.merge({echo("b", "cm-b", 7), confirmed("x", 5)});
    EXPECT_FALSE(lines.take().contains("id=x"));
}

TEST(MessageMerge, GhostsGoAfterAnswersAndOnlyHistoryLogsThem) {
    // The ghost must go in both modes; the flag decides only whether it is logged.
    for (const bool history : {true, false}) {
        MessageList list;
        list.merge({confirmed("a", 1), pending("cm-1", 5), pending("cm-2", 6)});
        // The server's copy came under a new id without replacing (a record
        // merged by number), so the pending one lingers as a ghost.
        store::Message copy = confirmed("s1", 1);
        copy.clientMessageId = "cm-1";
        // A merge would match "cm-1" and replace the pending record, leaving no ghost. Updating
        // the row of "a" directly leaves two records with that client id, one confirmed and one
        // pending. "cm-2" has no answer, so it stays and is the one counted as remaining.
        list.updateAt(list.indexOfId("a"), copy);
        Lines lines;
        const QStringList removed = list.removeGhosts(history);
        const QString log = lines.take();
        EXPECT_EQ(removed, QStringList{"cm-1"});
        EXPECT_EQ(ids(list), (QStringList{"cm-2", "s1"}));
        // Compared with the flag rather than just expected, so a line logged in the other mode
        // fails too.
        EXPECT_EQ(log.contains("[GHOST] cleanup GHOST removed id=cm-1, clientMsgId=cm-1"), history);
        EXPECT_EQ(log.contains("[GHOST] cleanup removed 1 ghost(s), remaining pending=1"), history);
    }
}

TEST(MessageMerge, TheModelSignalsEachChangeAndIsNeverReset) {
    MessageList list;
    ChatMessageModel model(list);
    // Checks the model's signals and indexes at each change and aborts the program on the first
    // inconsistency.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Mirror mirror(model);

    list.merge({confirmed("a", 1), confirmed("b", 2), pending("cm-1", 50)});
    EXPECT_EQ(mirror.rows, ids(list));
    // One new message: one row inserted at the newest end.
    const int inserts = mirror.inserts;
    list.merge({confirmed("c", 3)});
    // "c" goes in below the pending "cm-1", which keeps the top row.
    EXPECT_EQ(mirror.inserts, inserts + 1);
    EXPECT_EQ(mirror.rows, ids(list));
    // The acknowledgement replaces the pending record in place: a change and
    // a move down past nothing (it is the newest), no insert.
    list.replaceAt(list.indexOfClientMessageId("cm-1"), echo("s4", "cm-1", 4));
    EXPECT_EQ(mirror.inserts, inserts + 1);
    EXPECT_EQ(mirror.rows, (QStringList{"s4", "c", "b", "a"}));
    // An older page lands at the far end in one insert.
    QList<store::Message> older;
    // Thirty numbers from -29 to 0, all below "a" and equal to none in the list. They come oldest
    // first, the reverse of the list's order.
    for (int i = -29; i <= 0; ++i) older.append(confirmed(QStringLiteral("o%1").arg(i), i));
    const int before = mirror.inserts;
    list.merge(older);
    // Counts signals, not rows: thirty separate inserts would give the same rows but fail here.
    EXPECT_EQ(mirror.inserts, before + 1);
    EXPECT_EQ(mirror.rows, ids(list));
    EXPECT_EQ(mirror.resets, 0);
}

TEST(MessageMerge, IndexedAndScanningMergesAgree) {
    for (int run = 0; run < 30; ++run) {
        QStringList results[2];
        for (int mode = 0; mode < 2; ++mode) {
            // From 1 record on the merge uses its index; 1'000'000 is out of reach, as twelve
            // batches of at most 19 add up to 228, so the second mode always scans.
            MessageList::setIndexedMergeFrom(mode == 0 ? 1 : 1'000'000);
            // Seeded anew for each mode, and no draw depends on the list, so both modes get
            // identical batches.
            QRandomGenerator random(7000 + run);
            MessageList list;
            for (int step = 0; step < 12; ++step) {
                QList<store::Message> batch;
                const int size = random.bounded(1, 20);
                for (int k = 0; k < size; ++k) {
                    // Narrow ranges on purpose: 39 numbers and 15 client ids make records collide
                    // by id, client id and number, where the two ways of searching could differ.
                    const qint64 seq = random.bounded(1, 40);
                    const QString c = QStringLiteral("cm%1").arg(random.bounded(15));
                    switch (random.bounded(4)) {
                        case 0:
                            batch.append(confirmed(QStringLiteral("s%1").arg(seq), seq));
                            break;
                        case 1:
                            batch.append(pending(c, random.bounded(1, 100)));
                            break;
                        case 2:
                            batch.append(
                                echo(QStringLiteral("e%1").arg(random.bounded(30)), c, seq));
                            break;
                        default:
                            batch.append(
                                confirmed(QStringLiteral("r%1").arg(random.bounded(60)), seq));
                    }
                }
                list.merge(batch);
            }
            results[mode] = ids(list);
        }
        // Doesn't leave the test on failure, so the threshold below is still set back.
        EXPECT_EQ(results[0], results[1]) << "run " << run;
    }
    // The threshold is static and outlives this test, so the tests after it would otherwise run
    // with 1'000'000.
    MessageList::setIndexedMergeFrom(8);
}

TEST(MessageMerge, RandomRunsKeepThePlainOrderAndTheModelInStep) {
    // A fixed seed: the run and step in a failure message point to the same data next time.
    QRandomGenerator random(20240601);
    for (int run = 0; run < 40; ++run) {
        MessageList list;
        ChatMessageModel model(list);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        Mirror mirror(model);
        int nextClient = 0;
        for (int step = 0; step < 30; ++step) {
            QList<store::Message> batch;
            const int size = random.bounded(1, 14);
            for (int k = 0; k < size; ++k) {
                // Half the records are plain confirmed ones, with times unrelated to their
                // numbers. Two in ten are sends, two are server copies and one is a known or new
                // number under another id. While nothing has been sent yet, the copies fall
                // through to that last kind, as there is no client id to draw.
                const int kind = random.bounded(10);
                const qint64 seq = random.bounded(1, 60);
                if (kind < 5) {
                    batch.append(
                        confirmed(QStringLiteral("s%1").arg(seq), seq, random.bounded(1, 100)));
                } else if (kind < 7) {
                    std::optional<qint64> failedAt;
                    // About half of the sends are failed, at a place that need not match the
                    // list's maximum.
                    if (random.bounded(2)) failedAt = random.bounded(0, 60);
                    batch.append(pending(QStringLiteral("cm%1").arg(nextClient++),
                                         random.bounded(1, 100), failedAt));
                } else if (kind < 9 && nextClient > 0) {
                    // The server's copy of some earlier send.
                    const QString c = QStringLiteral("cm%1").arg(random.bounded(nextClient));
                    batch.append(echo(QStringLiteral("e%1").arg(seq), c, seq));
                } else {
                    batch.append(confirmed(QStringLiteral("r%1").arg(random.bounded(1000)), seq));
                }
            }
            list.merge(batch);
            if (random.bounded(4) == 0 && !list.isEmpty()) {
                const int i = random.bounded(list.size());
                // Changes a copy and hands it back through replaceAt, so that the list can move
                // the row and signal it; the new number may put it anywhere.
                store::Message copy = list.at(i);
                if (isPending(copy)) {
                    copy.sendFailed = true;
                    // The failure is placed at the current maximum, as when a send fails in an
                    // open chat.
                    copy.failedAtMaxSeqId = list.maxConfirmedSeqId();
                } else {
                    copy.seqId = random.bounded(1, 60);
                }
                list.replaceAt(i, copy);
            }
            if (random.bounded(5) == 0)
                list.removeIf([&](const store::Message&) { return random.bounded(6) == 0; });
            // Runs after the other changes, since a replaced or removed record can alter which
            // pending ones are already answered.
            list.removeGhosts(false);

            // Sorted by the rule, ids unique where the rule keeps them so.
            const qint64 max = list.maxConfirmedSeqId();
            // Comparing neighbours is enough to prove the order. The maximum is read after the
            // last change because the rank of a failed record without a place depends on it. Zero
            // is allowed, for neighbours the rule doesn't tell apart.
            for (int i = 1; i < list.size(); ++i)
                ASSERT_LE(compareMessages(list.at(i - 1), list.at(i), max), 0)
                    << "run " << run << " step " << step << " at " << i;
            // Checked after each step, so a lost signal is reported where it happened and not at
            // the end of the run.
            ASSERT_EQ(mirror.rows, ids(list)) << "run " << run << " step " << step;
        }
        EXPECT_EQ(mirror.resets, 0);
    }
}
