// Reliability of the receive side: acknowledgements only for stored rows,
// the catch-up after authentication, bounded sequence jumps and bounded
// incoming messages.
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include "store/records/catch_up_target.h"
#include "sync/sync_requests.h"
#include "ws_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

class WsReliability : public WsFixture {
protected:
    void TearDown() override {
        if (!reader.isEmpty()) {
            connection.close();
            connection = QSqlDatabase();
            QSqlDatabase::removeDatabase(reader);
        }
        WsFixture::TearDown();
    }

    // A connection of its own to alice's database file, as another process would read it.
    QSqlDatabase& openReader() {
        if (reader.isEmpty()) {
            test::await(db->switchUser(alice));
            reader = QUuid::createUuid().toString();
            connection = QSqlDatabase::addDatabase("QSQLITE", reader);
            connection.setDatabaseName(test::await(db->currentDatabasePath()));
            EXPECT_TRUE(connection.open());
        }
        return connection;
    }
    qint64 scalar(const QString& sql, const QVariantList& args = {}) {
        QSqlQuery q(openReader());
        q.prepare(sql);
        for (const QVariant& a : args) q.addBindValue(a);
        if (!q.exec() || !q.next()) return -1;
        return q.value(0).toLongLong();
    }
    qint64 storedIn(const QString& conversationId) {
        return scalar("SELECT COUNT(*) FROM messages WHERE conversation_id = ?", {conversationId});
    }

    // Every (conversation, seqId) the server received an acknowledgement for.
    QList<QPair<QString, qint64>> acked() const {
        QList<QPair<QString, qint64>> out;
        for (const QJsonObject& f : sent()) {
            const QString type = f.value("type").toString();
            QJsonArray acks;
            if (type == QLatin1String("message_ack")) acks.append(f);
            if (type == QLatin1String("batch_ack")) acks = f.value("acks").toArray();
            for (const QJsonValue& a : acks)
                out.append({a.toObject().value("conversationId").toString(),
                            a.toObject().value("seqId").toInteger()});
        }
        return out;
    }

    // The server's own messages of a conversation, `count` more of them.
    void serverMessages(const QString& conversationId, int count) {
        for (int i = 0; i < count; ++i)
            server->addMessage(conversationId, bob, QStringLiteral("m %1").arg(i));
    }
    // The server's messages of a conversation in its store, as the client keeps them.
    void storeLocally(const QJsonArray& messages) {
        test::await(db->switchUser(alice));
        test::await(db->messages().upsertMessages(store::messagesFromWire(messages)));
    }

    // Incoming "sync" requests outstanding at most at once (answers counted out).
    int mostSyncsOutstanding() const {
        int open = 0;
        int most = 0;
        for (const RecordedFrame& f : server->frames()) {
            const QString type = f.frame.value("type").toString();
            if (f.incoming && type == QLatin1String("sync")) most = qMax(most, ++open);
            if (!f.incoming && type == QLatin1String("sync_response")) --open;
        }
        return most;
    }

    QString reader;
    QSqlDatabase connection;
};

TEST_F(WsReliability, AnAcknowledgedMessageIsAlreadyStoredWhenItsAckArrives) {
    connectAndSettle();
    // Checked on the server side the moment each ack frame is read.
    int checked = 0;
    QStringList missing;
    QObject::connect(server.get(), &DevServer::frameReceived, [&](int, const QJsonObject& f) {
        const QString type = f.value("type").toString();
        QJsonArray acks;
        if (type == QLatin1String("message_ack")) acks.append(f);
        if (type == QLatin1String("batch_ack")) acks = f.value("acks").toArray();
        for (const QJsonValue& a : acks) {
            ++checked;
            const qint64 seq = a.toObject().value("seqId").toInteger();
            if (scalar("SELECT COUNT(*) FROM messages WHERE conversation_id = ? AND seq_id = ?",
                       {direct, seq}) != 1)
                missing.append(QString::number(seq));
        }
    });
    openReader();
    for (qint64 seq = 1; seq <= 300; ++seq) server->pushToUser(alice, message(direct, seq));
    ASSERT_TRUE(waitUntil([&] { return checked == 300; }));
    EXPECT_TRUE(missing.isEmpty()) << qPrintable(missing.join(','));
}

TEST_F(WsReliability, AMessageWhoseWriteFailsIsNotAcknowledged) {
    connectAndSettle();
    // The store refuses some rows, as a full disk or a broken file would.
    QSqlQuery trigger(openReader());
    ASSERT_TRUE(
        trigger.exec("CREATE TRIGGER refuse BEFORE INSERT ON messages "
                     "WHEN NEW.id LIKE 'bad-%' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    struct Case {
        const char* name;
        QList<QPair<qint64, QString>> pushed;  // seqId, message id
        QList<qint64> expectAcked;
    } cases[] = {
        {"one bad row in a batch", {{1, "ok-1"}, {2, "bad-2"}, {3, "ok-3"}}, {1, 3}},
        {"every row refused", {{4, "bad-4"}, {5, "bad-5"}}, {}},
        {"a lone good row", {{6, "ok-6"}}, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->clearRecords();
        for (const auto& [seq, id] : c.pushed) server->pushToUser(alice, message(direct, seq, id));
        // Everything pushed has been handled once the last good row is stored
        // and the window after it has closed.
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& [seq, id] : c.pushed)
                if (id.startsWith("ok") &&
                    scalar("SELECT COUNT(*) FROM messages WHERE id = ?", {id}) != 1)
                    return false;
            return true;
        }));
        pump(200);
        QList<qint64> seqs;
        for (const auto& [conv, seq] : acked()) seqs.append(seq);
        EXPECT_EQ(seqs, c.expectAcked);
    }
}

TEST_F(WsReliability, AWildSequenceNumberDoesNotStopGapRepair) {
    connectAndSettle();
    for (qint64 seq : {1, 2, 3}) server->pushToUser(alice, message(direct, seq));
    ASSERT_TRUE(waitUntil([&] { return sync->gapDetector().last(direct) == 3; }));
    // Far beyond the bound: stored and acknowledged, but not believed.
    server->pushToUser(alice, message(direct, 1'000'000'000'000, "wild"));
    ASSERT_TRUE(waitUntil([&] { return acked().size() == 4; }));
    EXPECT_EQ(sync->gapDetector().last(direct), 3);
    EXPECT_TRUE(sent("sync").isEmpty());
    // The next ordinary skip is still repaired.
    server->pushToUser(alice, message(direct, 7));
    ASSERT_TRUE(waitUntil([&] { return !sent("sync").isEmpty(); }));
    EXPECT_EQ(sent("sync")[0].value("afterSeqId").toInteger(), 3);
    EXPECT_EQ(sync->gapDetector().last(direct), 7);
}

TEST_F(WsReliability, SignInCatchesUpPageByPageWithoutOpeningAChat) {
    clock.setDelayDivisor(1);  // real answer time-outs: pages of 500 on a loaded machine
    serverMessages(direct, 1200);
    const QJsonArray all = server->messages(direct);
    storeLocally(QJsonArray::fromVariantList(all.toVariantList().mid(0, 100)));
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return storedIn(direct) == 1200; }));
    ASSERT_TRUE(waitUntil([&] { return sync->syncRequests().isIdle(); }));
    QList<qint64> afters;
    for (const QJsonObject& s : sent("sync")) afters.append(s.value("afterSeqId").toInteger());
    // Pages of 500 from the highest stored number; the last one reached the
    // listed newest number, so nothing more is asked.
    EXPECT_EQ(afters, (QList<qint64>{100, 600, 1100}));
    EXPECT_TRUE(sync->catchUpPending().isEmpty());
    EXPECT_TRUE(test::await(db->auxiliary().getCatchUpTargets()).isEmpty());
    EXPECT_EQ(
        scalar("SELECT COUNT(DISTINCT seq_id) FROM messages WHERE conversation_id = ?", {direct}),
        1200);
}

TEST_F(WsReliability, CatchUpAsksAFewConversationsAtATime) {
    clock.setDelayDivisor(1);
    QStringList groups;
    for (int g = 0; g < 10; ++g) {
        groups.append(server->addGroup(QStringLiteral("g%1").arg(g), bob, {alice}));
        serverMessages(groups.last(), 520 + g);
    }
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] {
        for (int g = 0; g < 10; ++g)
            if (storedIn(groups[g]) != 520 + g) return false;
        return true;
    }));
    EXPECT_TRUE(sync->syncRequests().isIdle());
    EXPECT_LE(mostSyncsOutstanding(), sync::SyncRequests::kMaxInFlight);
    EXPECT_GE(sent("sync").size(), 20);  // two pages each
    EXPECT_TRUE(sync->catchUpPending().isEmpty());
}

TEST_F(WsReliability, ACatchUpCutShortGoesOnAtTheNextSignIn) {
    clock.setDelayDivisor(1);
    serverMessages(direct, 700);
    const QJsonArray all = server->messages(direct);
    // The crash left the conversation row (so the next list leaves it out),
    // a page of recent history above a hole, and the target.
    storeLocally(QJsonArray::fromVariantList(all.toVariantList().mid(650)));
    QJsonObject row{{"id", direct},
                    {"type", 0},
                    {"lastMessageTime", all.last().toObject().value("createdAt").toInteger() + 1}};
    test::await(db->conversations().upsertConversations({store::conversationFromWire(row)}));
    test::await(db->auxiliary().saveCatchUpTargets({{direct, store::CatchUpTarget{0, 700}}}));

    connectAndSettle();
    EXPECT_TRUE(sent("conversation_list").value(0).contains("afterTimestamp"));
    ASSERT_TRUE(waitUntil([&] { return storedIn(direct) == 700; }));
    ASSERT_TRUE(waitUntil([&] { return sync->catchUpPending().isEmpty(); }));
    EXPECT_EQ(sent("sync").value(0).value("afterSeqId").toInteger(), 0);
    ASSERT_TRUE(
        waitUntil([&] { return test::await(db->auxiliary().getCatchUpTargets()).isEmpty(); }));
}

TEST_F(WsReliability, ASyncInFlightWhenTheSocketWentIsAskedAgain) {
    clock.setDelayDivisor(1);
    serverMessages(direct, 30);
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return storedIn(direct) == 30; }));
    // The next answer never comes on this socket.
    server->setStallFrames(true);
    serverMessages(direct, 5);
    server->pushToUser(alice, message(direct, 40, "late"));
    ASSERT_TRUE(waitUntil([&] { return sent("sync").size() == 2; }));
    EXPECT_EQ(sync->syncRequests().inFlightCount(), 1);
    server->setStallFrames(false);
    server->dropUserSockets(alice);
    ws->reconnectNow();
    ASSERT_TRUE(waitUntil([&] { return storedIn(direct) == 36; }));
    int askedAgain = 0;
    for (const QJsonObject& s : sent("sync")) askedAgain += s.value("afterSeqId").toInteger() == 30;
    EXPECT_EQ(askedAgain, 2);
}

TEST_F(WsReliability, AnOversizedMessageClosesTheSocketWhichReconnects) {
    connectAndSettle();
    const qint64 gen = ws->generation();
    const QString big(int(WebSocketService::kMaxIncomingMessageBytes) + 1024, QLatin1Char('x'));
    int oversized = 0;
    QObject::connect(sync, &sync::SyncService::messageEvents, [&](const QJsonObject& f) {
        if (f.value("type").toString() == QLatin1String("profile_updated")) ++oversized;
    });
    server->pushToUser(alice, QJsonObject{{"type", "profile_updated"}, {"data", big}});
    ASSERT_TRUE(waitUntil([&] { return ws->generation() != gen; }));
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    EXPECT_EQ(oversized, 0);
    // Nothing else lost: the next message arrives and is stored.
    server->pushToUser(alice, message(direct, 1));
    ASSERT_TRUE(waitUntil([&] { return storedIn(direct) == 1; }));
}

}  // namespace
