// A "batch" that comes through the receive path is handed out member by
// member in the receive queue's short slices: in order, before what came
// after it, each member on its own.
#include <QJsonArray>
#include <QTimer>

#include "ws_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

class WsBatchSlices : public WsFixture {
protected:
    // The answer to the connection's list request is on messageEvents too:
    // it is taken before a test watches that stream, or it would show up
    // among the frames the test counts.
    void settleList() {
        ASSERT_TRUE(waitUntil([&] { return !sync->initialListPending(); }))
            << "the conversation list was not answered";
    }
};

namespace {

QString textOf(const QJsonObject& frame) {
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

}  // namespace

TEST_F(WsBatchSlices, ALargeBatchIsHandedOutInSlicesAndInOrder) {
    connectAndSettle();
    settleList();
    const int n = 3000;
    QJsonArray members;
    for (int i = 1; i <= n; ++i) members.append(message(direct, i));
    // Other events run between the slices: a zero timer ticks while the batch is handed out.
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    QList<qint64> order;
    QList<int> ticksAt;
    // The subscription ends with the test body, before the lists it fills.
    QObject subscription;
    QObject::connect(sync, &sync::SyncService::messageEvents, &subscription,
                     [&](const QJsonObject& f) {
                         order.append(f.value("data").toObject().value("seqId").toInteger());
                         ticksAt.append(ticks);
                     });
    probe.start(0);
    ws->onSocketText(textOf(QJsonObject{{"type", "batch"}, {"messages", members}}));
    ws->onSocketText(textOf(message(direct, n + 1)));
    ASSERT_TRUE(waitUntil([&] { return order.size() == n + 1; })) << order.size();
    probe.stop();
    QList<qint64> expected;
    for (int i = 1; i <= n + 1; ++i) expected.append(i);
    EXPECT_EQ(order, expected);
    EXPECT_GT(ticksAt.last(), ticksAt.first());
    // Every row stored and acknowledged once stored.
    ASSERT_TRUE(waitUntil([&] { return await(db->messages().countMessages()) == n + 1; }));
    ASSERT_TRUE(waitUntil([&] {
        qsizetype acks = sent("message_ack").size();
        for (const QJsonObject& f : sent("batch_ack")) acks += f.value("acks").toArray().size();
        return acks == n + 1;
    }));
}

TEST_F(WsBatchSlices, AMemberThatCannotBeDispatchedCostsOnlyItself) {
    QList<qint64> order;
    QObject subscription;  // ends with the test body, before `order`
    QObject::connect(sync, &sync::SyncService::messageEvents, &subscription,
                     [&](const QJsonObject& f) {
                         order.append(f.value("data").toObject().value("seqId").toInteger());
                     });
    ws->onSocketText(textOf(QJsonObject{
        {"type", "batch"},
        {"messages",
         QJsonArray{message(direct, 1), QJsonObject{{"type", 5}}, "x", message(direct, 2),
                    QJsonObject{{"type", "batch"}, {"messages", QJsonArray{message(direct, 99)}}},
                    message(direct, 3)}}}));
    // A batch whose members are not a list is dropped whole; what follows still comes.
    ws->onSocketText(textOf(QJsonObject{{"type", "batch"}, {"messages", "x"}}));
    ws->onSocketText(textOf(message(direct, 4)));
    ASSERT_TRUE(waitUntil([&] { return order.size() == 4; })) << order.size();
    pump(50);
    EXPECT_EQ(order, (QList<qint64>{1, 2, 3, 4}));
}

TEST_F(WsBatchSlices, AMessageFarLargerThanTheReceiveBufferArrivesWholeAndInOrder) {
    connectAndSettle();
    settleList();
    // Twelve megabytes: many times the socket's receive buffer, below the
    // largest message taken.
    const QString big(12 * 1024 * 1024, QLatin1Char('x'));
    QStringList order;
    qsizetype bigSize = 0;
    // The subscription ends with the test body, before the values it fills.
    QObject subscription;
    QObject::connect(sync, &sync::SyncService::messageEvents, &subscription,
                     [&](const QJsonObject& f) {
                         order.append(f.value("type").toString());
                         if (f.value("type").toString() == QLatin1String("profile_updated"))
                             bigSize = f.value("data").toString().size();
                     });
    server->pushToUser(alice, message(direct, 1));
    server->pushToUser(alice, QJsonObject{{"type", "profile_updated"}, {"data", big}});
    server->pushToUser(alice, message(direct, 2));
    ASSERT_TRUE(waitUntil([&] { return order.size() == 3; })) << order.size();
    EXPECT_EQ(order, (QStringList{"new_message", "profile_updated", "new_message"}));
    EXPECT_EQ(bigSize, big.size());
}
