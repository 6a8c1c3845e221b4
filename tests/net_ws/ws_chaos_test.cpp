// Bounded chaos run: another user sends 1,000 messages while the server drops
// the client's socket 20 times; afterwards the store holds every message once.
#include <QRandomGenerator>
#include <QUuid>
#include <QWebSocket>

#include "ws_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {
using WsChaos = WsFixture;
}

TEST_F(WsChaos, EveryMessageLandsOnceThroughTwentyDrops) {
    clock.setDelayDivisor(200);  // back-off 2 s -> 10 ms
    connectAndSettle();

    QWebSocket sender;
    sender.open(QUrl(server->wsUrl()));
    ASSERT_TRUE(waitUntil([&] { return sender.state() == QAbstractSocket::ConnectedState; }));
    sender.sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "auth"},
                                                    {"token", server->issueToken(bob, "dev-b")},
                                                    {"deviceId", "dev-b"}})
                              .toJson(QJsonDocument::Compact)));
    ASSERT_TRUE(waitUntil([&] { return !server->sessionsOf(bob).isEmpty(); }));
    const auto sendOne = [&](int n) {
        sender.sendTextMessage(QString::fromUtf8(
            QJsonDocument(
                QJsonObject{{"type", "chat_message"},
                            {"clientMessageId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                            {"conversationId", direct},
                            {"content", QStringLiteral("消息 %1").arg(n)},
                            {"contentType", 0}})
                .toJson(QJsonDocument::Compact)));
    };

    // The client has the conversation's first message before the drops start:
    // a conversation's first number sets its baseline, so every later hole is
    // seen as a gap.
    sendOne(1);
    ASSERT_TRUE(waitUntil([&] { return sync->gapDetector().last(direct) == 1; }));

    QRandomGenerator random(20261217);
    QSet<int> points;
    while (points.size() < 20) points.insert(random.bounded(2, 1000));
    QList<int> dropAt = points.values();
    std::sort(dropAt.begin(), dropAt.end());
    int drops = 0;
    for (int n = 2; n <= 1000; ++n) {
        sendOne(n);
        if (!dropAt.isEmpty() && dropAt.first() == n) {
            dropAt.removeFirst();
            // Each drop hits a live, authenticated socket.
            ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }, 30'000));
            const qint64 gen = ws->generation();
            drops += server->dropUserSockets(alice) > 0 ? 1 : 0;
            // The client may be back before a poll sees it down: a new socket counts.
            ASSERT_TRUE(
                waitUntil([&] { return !ws->authenticated() || ws->generation() != gen; }, 30'000));
        }
        if (n % 20 == 0) pump(2);
    }
    EXPECT_EQ(drops, 20);
    ASSERT_TRUE(waitUntil([&] { return server->messages(direct).size() == 1000; }, 60'000));

    // The drops are over: one more message, then everything is in the store.
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }, 30'000));
    pump(100);
    sendOne(1001);
    const auto stored = [&] {
        const QHash<QString, qint64> maxSeq = test::await(db->messages().getMaxSeqIds());
        return qMakePair(test::await(db->messages().countMessages()), maxSeq.value(direct));
    };
    const bool complete =
        waitUntil([&] { return stored() == qMakePair(qint64(1001), qint64(1001)); }, 60'000);
    EXPECT_TRUE(complete) << "count " << stored().first << ", max seq " << stored().second;
    // Contiguous: 1001 distinct rows whose numbers run 1..1001.
    const QList<store::Message> page = test::await(db->messages().loadMessagesPage(direct, 2000));
    QSet<qint64> seqs;
    for (const store::Message& row : page) seqs.insert(row.seqId);
    EXPECT_EQ(seqs.size(), 1001);
    EXPECT_TRUE(seqs.contains(1) && seqs.contains(1001));
    if (seqs.size() != 1001) {
        QStringList holes;
        for (qint64 i = 1; i <= 1001; ++i)
            if (!seqs.contains(i) && (i == 1 || seqs.contains(i - 1)))
                holes.append(QString::number(i));
        ADD_FAILURE() << "holes start at " << qPrintable(holes.join(','));
    }
}
