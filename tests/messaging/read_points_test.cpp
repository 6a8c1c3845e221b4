// Read points: the debounce of the socket's reporter, the flush at closing
// and after authentication, the batch sync, and when the chat reports.
#include <QElapsedTimer>
#include <QJsonArray>

#include "chat_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

// Checks when read points leave the client by comparing the update_read_point frames the devserver
// recorded with the point still pending in the reporter. A point is first held as pending, where a
// higher number replaces a lower one, and goes out when the quiet interval ends, when the chat
// closes or after the next authentication. Tests that depend on the interval set the delay divisor
// to 1 before connecting and then pump for less or more than 800 ms to tell a timer's send from an
// immediate one.
class ReadPoints : public ChatFixture {
protected:
    // Keeps the order of arrival and repeats, so a test comparing the whole list also catches a
    // second send of the same point.
    QList<qint64> reported() const {
        QList<qint64> out;
        for (const QJsonObject& f : fromAlice("update_read_point"))
            if (f.value("conversationId").toString() == direct)
                out.append(f.value("seqId").toInteger());
        return out;
    }
};

}  // namespace

TEST_F(ReadPoints, ABurstGoesOutOnceWithItsHighestAfterTheQuietInterval) {
    clock.setDelayDivisor(1);  // the real 800 ms
    connectQuietly();
    serverMessages(direct, 12, bob);
    ws->reportReadPoint(direct, 10);
    pump(400);
    ws->reportReadPoint(direct, 12);
    QElapsedTimer sinceTwelve;
    sinceTwelve.start();
    ws->reportReadPoint(direct, 11);
    // 11 neither replaces 12 nor restarts the wait.
    EXPECT_EQ(ws->readPointReporter().pending(direct), 12);
    // Negative until the first report arrives, so later frames do not overwrite the measured time.
    qint64 arrivedAfter = -1;
    QObject::connect(server.get(), &DevServer::frameReceived, server.get(),
                     [&](int, const QJsonObject& f) {
                         if (f.value("type") == "update_read_point" && arrivedAfter < 0)
                             arrivedAfter = sinceTwelve.elapsed();
                     });
    ASSERT_TRUE(waitUntil([&] { return arrivedAfter >= 0; }));
    // 800 ms after 12 (not 400 ms, as 10's wait would have been), less a
    // coarse timer's 5 % and some slack.
    EXPECT_GE(arrivedAfter, 700) << arrivedAfter;
    // Longer than the interval: a separate send of 11 would have shown up by now.
    pump(900);
    EXPECT_EQ(reported(), QList<qint64>{12});

    // Once sent, a lower report is a new one; the server keeps the maximum.
    ws->reportReadPoint(direct, 11);
    ASSERT_TRUE(waitUntil([&] { return reported().size() == 2; }));
    EXPECT_EQ(reported(), (QList<qint64>{12, 11}));
    EXPECT_EQ(server->readPoint(direct, alice), 12);
}

TEST_F(ReadPoints, ClosingTheChatSendsThePendingPointAtOnceAndOnlyOnce) {
    clock.setDelayDivisor(1);
    connectQuietly();
    storeMessages(direct, 1, 20);
    ChatMessageState* chat = open(directMap());
    EXPECT_EQ(ws->readPointReporter().pending(direct), 20);
    // Well short of 800 ms, so the send seen after close() comes from closing and not from the
    // timer.
    pump(300);
    EXPECT_TRUE(reported().isEmpty());
    close(chat);
    ASSERT_TRUE(waitUntil([&] { return reported().size() == 1; }));
    EXPECT_FALSE(ws->readPointReporter().hasTimer(direct));
    // Outlasts the interval, so a timer that survived the close would have produced a second 20.
    pump(900);
    EXPECT_EQ(reported(), QList<qint64>{20});
    EXPECT_TRUE(sync->activeConversationId().isEmpty());
}

TEST_F(ReadPoints, PointsOfALostSocketGoOutRightAfterTheNextAuthentication) {
    clock.setDelayDivisor(1);
    connectQuietly();
    serverMessages(direct, 9, bob);
    ws->reportReadPoint(direct, 5);
    server->dropUserSockets(alice);
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::disconnected; }));
    // Reported while no socket exists, and a chat closed meanwhile: neither
    // is dropped.
    ws->reportReadPoint(direct, 7);
    // The interval runs out with no socket to send on; the point has to stay pending.
    pump(900);
    storeMessages(direct, 1, 9);
    // Opening with rows up to 9 stored raises the pending point from 7 to 9, and closing cannot
    // send it while disconnected.
    ChatMessageState* chat = open(directMap());
    close(chat);
    EXPECT_EQ(ws->readPointReporter().pending(direct), 9);
    EXPECT_TRUE(reported().isEmpty());

    ws->reconnectNow();
    ASSERT_TRUE(waitUntil([&] { return !reported().isEmpty(); }));
    EXPECT_EQ(reported(), QList<qint64>{9});
    // Right after "auth_success": before the post-auth requests.
    ASSERT_TRUE(waitUntil([&] { return !fromAlice("getUserInfo").isEmpty(); }));
    const QStringList types = sentTypes();
    // indexOf gives -1 for a missing type, which would pass this comparison; the waits above make
    // sure both frames are there.
    EXPECT_LT(types.indexOf("update_read_point"), types.indexOf("getUserInfo"))
        << qPrintable(types.join(','));
    ASSERT_TRUE(waitUntil([&] { return server->readPoint(direct, alice) == 9; }));
}

TEST_F(ReadPoints, StoredPointsGoOutInBatchesOfFifty) {
    QList<store::Conversation> rows;
    for (int i = 0; i < 120; ++i) {
        store::Conversation c;
        // Zero padding makes text order match number order, so rp-000 comes first and carries
        // point 1.
        c.id = QStringLiteral("rp-%1").arg(i, 3, 10, QLatin1Char('0'));
        c.type = 0;
        c.readSeqId = i + 1;
        rows.append(c);
    }
    await(db->conversations().upsertConversations(rows));
    // Capture has to begin before connecting, since the batch line is logged during the
    // connection.
    testing::internal::CaptureStderr();
    connectAndSettle();
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    const QList<QJsonObject> batches = fromAlice("batch_update_read_points");
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].value("points").toArray().size(), 50);
    EXPECT_EQ(batches[1].value("points").toArray().size(), 50);
    // 120 points make 50 + 50 and a last batch of 20.
    EXPECT_EQ(batches[2].value("points").toArray().size(), 20);
    EXPECT_EQ(batches[0].value("points").toArray().first().toObject(),
              (QJsonObject{{"conversationId", "rp-000"}, {"seqId", 1}}));
    EXPECT_EQ(log.count("[ReadSync] batch synced 120 read points"), 1) << qPrintable(log);
}

TEST_F(ReadPoints, AMessageIsReportedOnlyWhileTheNewestEndIsInView) {
    connectQuietly();
    serverMessages(direct, 3, bob);
    ChatMessageState* chat = open(directMap());
    ASSERT_TRUE(waitUntil([&] { return reported() == QList<qint64>{3}; }));
    // Away from the newest end, so message 4 is shown but must not move the read point.
    scroll.setPosition(400, 5000);
    bobClient().send({{"type", "chat_message"},
                      {"clientMessageId", "b-1"},
                      {"conversationId", direct},
                      {"content", "away"}});
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 4; }));
    pump(100);
    EXPECT_EQ(reported(), QList<qint64>{3});
    scroll.setPosition(0, 5000);
    bobClient().send({{"type", "chat_message"},
                      {"clientMessageId", "b-2"},
                      {"conversationId", direct},
                      {"content", "here"}});
    // Message 4 gets no report of its own: the point 5 covers it.
    ASSERT_TRUE(waitUntil([&] { return reported().size() == 2; }));
    EXPECT_EQ(reported(), (QList<qint64>{3, 5}));
}
