// Store jobs around the socket: the history prefetch and cache warm-up, the
// friend list sync, and the one-batch-per-turn writing of message rows.
#include <QElapsedTimer>
#include <QJsonArray>

#include "sync/friend_list_sync.h"
#include "sync/history_prefetch.h"
#include "sync/socket_event_persister.h"
#include "ws_fixture.h"

using namespace zelvora;
using namespace zelvora::sync;
using namespace zelvora::test;

namespace {

// Records what the prefetch sends, with the time of each send.
class RecordingHost {
public:
    FrameSender sender() {
        return [this](const QJsonObject& frame) {
            frames.append(frame);
            sentAtMs.append(clock.elapsed());
        };
    }

    QObject object;
    QElapsedTimer clock;
    QList<QJsonObject> frames;
    QList<qint64> sentAtMs;
};

QJsonObject conversation(const QString& id, int unread) {
    return QJsonObject{{"id", id}, {"type", 0}, {"unreadCount", unread}};
}

QVariantMap storedMessage(const QString& id, const QString& conv, int seq) {
    return QVariantMap{{"id", id},          {"conversationId", conv}, {"senderId", "u2"},
                       {"content", "text"}, {"contentType", 0},       {"seqId", seq}};
}

ApiResult listBody(const QJsonObject& body) {
    ApiResult r;
    r.success = body.value("success").toBool();
    r.data = body.value("data");
    r.body = body;
    return r;
}

QStringList friendIds(const QVariantList& rows) {
    QStringList ids;
    for (const QVariant& row : rows) {
        const QVariantMap m = row.toMap();
        ids.append(m.value(m.contains("userId") ? "userId" : "id").toString());
    }
    ids.sort();
    return ids;
}

class StoreJobs : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        test::await(db->switchUser(alice));
    }
};

}  // namespace

TEST_F(StoreJobs, PrefetchAsksTenAtATimeOnlyForUnreadConversationsWithNothingStored) {
    clock.setDelayDivisor(1);  // the real 200 ms pause
    QJsonArray items;
    for (int i = 1; i <= 25; ++i) items.append(conversation(QStringLiteral("c%1").arg(i), 2));
    items.append(conversation("read", 0));          // nothing unread
    items.append(QJsonObject{{"id", "no-count"}});  // absent count is 0
    items.append(conversation("has-history", 4));   // already has a message
    test::await(db->messages().upsertMessage(store::messageFromWire(
        QJsonObject::fromVariantMap(storedMessage("h1", "has-history", 1)))));

    RecordingHost host;
    host.clock.start();
    prefetchHistory(&host.object, host.sender(), *db, items);
    ASSERT_TRUE(waitUntil([&] { return host.frames.size() == 3; }));
    pump(300);
    ASSERT_EQ(host.frames.size(), 3);

    QStringList asked;
    QList<int> sizes;
    for (const QJsonObject& f : host.frames) {
        EXPECT_EQ(f.value("type").toString(), "batch_get_history");
        EXPECT_EQ(f.value("limit").toInt(), 20);
        const QJsonArray ids = f.value("conversationIds").toArray();
        sizes.append(ids.size());
        for (const QJsonValue& id : ids) asked.append(id.toString());
    }
    EXPECT_EQ(sizes, (QList<int>{10, 10, 5}));
    QStringList expected;
    for (int i = 1; i <= 25; ++i) expected.append(QStringLiteral("c%1").arg(i));
    EXPECT_EQ(asked, expected);  // list order, nothing else
    // At most one frame per 200 ms (a timer may fire a millisecond early).
    EXPECT_GE(host.sentAtMs[1] - host.sentAtMs[0], 199);
    EXPECT_GE(host.sentAtMs[2] - host.sentAtMs[1], 199);

    // Nothing unread, or everything already stored: nothing is sent.
    RecordingHost quiet;
    prefetchHistory(&quiet.object, quiet.sender(), *db,
                    QJsonArray{conversation("read", 0), conversation("has-history", 1)});
    pump(100);
    EXPECT_TRUE(quiet.frames.isEmpty());
}

TEST_F(StoreJobs, PrefetchStopsWhenTheHostGoesAway) {
    clock.setDelayDivisor(1);
    QJsonArray items;
    for (int i = 1; i <= 30; ++i) items.append(conversation(QStringLiteral("c%1").arg(i), 1));
    // Sends are counted outside the host, so one made after it is gone shows.
    auto sent = std::make_shared<int>(0);
    const FrameSender count = [sent](const QJsonObject&) { ++*sent; };
    // With its host alive, the three chunks go out within two pauses.
    {
        QObject host;
        prefetchHistory(&host, count, *db, items);
        ASSERT_TRUE(waitUntil([&] { return *sent == 3; }));
    }
    *sent = 0;
    auto host = std::make_unique<QObject>();
    prefetchHistory(host.get(), count, *db, items);
    ASSERT_TRUE(waitUntil([&] { return *sent == 1; }));
    host.reset();  // the pause ends with no one to send for
    pump(800);     // both pauses, with room to spare
    EXPECT_EQ(*sent, 1);
}

TEST_F(StoreJobs, CacheWarmUpReadsWithoutChangingTheStore) {
    test::await(warmMessageCache(*db));  // empty store
    QList<store::Conversation> rows;
    for (int i = 0; i < 12; ++i)
        rows.append(store::conversationFromWire(conversation(QStringLiteral("w%1").arg(i), 0)));
    test::await(db->conversations().upsertConversations(rows));
    test::await(db->messages().upsertMessage(
        store::messageFromWire(QJsonObject::fromVariantMap(storedMessage("w-m", "w1", 1)))));
    test::await(warmMessageCache(*db));
    EXPECT_EQ(test::await(db->messages().countMessages()), 1);
    EXPECT_EQ(test::await(db->conversations().getConversations()).size(), 12);
}

TEST_F(StoreJobs, FriendListSyncAddsRewritesAndRemoves) {
    // Stored: bob and a friend the server no longer lists.
    QVariantList stored;
    stored.append(QVariantMap{{"userId", bob}, {"username", "old-bob"}});
    stored.append(QVariantMap{{"userId", "gone"}, {"username", "gone"}});
    test::await(db->auxiliary().saveFriends(stored));
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗尔"));
    server->addFriendship(alice, carol);

    FriendListSync sync(*db, [a = api](QString path) { return a->get(path); });
    EXPECT_TRUE(test::await(sync.refreshFriendList()));
    const QVariantList rows = test::await(db->auxiliary().getFriends());
    EXPECT_EQ(friendIds(rows), (QStringList{bob, carol}));
    for (const QVariant& row : rows) {
        if (row.toMap().value("userId") == bob) {
            EXPECT_EQ(row.toMap().value("username").toString(), "bob");  // rewritten
        }
    }
}

TEST_F(StoreJobs, FriendListSyncFollowsTheAnswerShape) {
    QVariantList stored;
    stored.append(QVariantMap{{"userId", "a"}});
    stored.append(QVariantMap{{"userId", "c"}});
    test::await(db->auxiliary().saveFriends(stored));
    QJsonObject answer;
    FriendListSync sync(
        *db, [&answer](QString) -> QCoro::Task<ApiResult> { co_return listBody(answer); });

    // A refusal leaves the table alone and comes back unchanged.
    answer = QJsonObject{{"success", false}, {"message", "busy"}};
    const ApiResult refused = test::await(sync.fetchFriendList());
    EXPECT_EQ(refused.body, answer);
    EXPECT_EQ(friendIds(test::await(db->auxiliary().getFriends())), (QStringList{"a", "c"}));

    // An item known only by "id" is stored and kept under it.
    answer = QJsonObject{
        {"success", true},
        {"data", QJsonArray{QJsonObject{{"userId", "a"}}, QJsonObject{{"id", "f-7"}}, 5}}};
    EXPECT_TRUE(test::await(sync.refreshFriendList()));
    EXPECT_EQ(friendIds(test::await(db->auxiliary().getFriends())), (QStringList{"a", "f-7"}));

    // An empty list removes everyone, the friend known only by "id" included.
    answer = QJsonObject{{"success", true}, {"data", QJsonArray()}};
    EXPECT_TRUE(test::await(sync.refreshFriendList()));
    EXPECT_TRUE(test::await(db->auxiliary().getFriends()).isEmpty());
}

TEST_F(StoreJobs, MessagesOfOneTurnAreWrittenBeforeAnyLaterWrite) {
    // Messages and a recall of one of them, all in one event-loop turn: the
    // recall must find its row.
    for (int seq = 1; seq <= 3; ++seq) ws->dispatchServerFrame(message(direct, seq));
    ws->dispatchServerFrame(
        QJsonObject{{"type", "message_recalled"},
                    {"data", QJsonObject{{"messageId", QStringLiteral("m-%1-2").arg(direct)}}}});
    ws->dispatchServerFrame(message(direct, 4));
    ASSERT_TRUE(waitUntil([&] { return test::await(db->messages().countMessages()) == 4; }));
    pump(50);
    const QList<store::Message> page = test::await(db->messages().loadMessagesPage(direct, 10));
    int recalled = 0;
    for (const store::Message& row : page) recalled += row.isRecalled ? 1 : 0;
    EXPECT_EQ(recalled, 1);

    // An acknowledged send: its message row is stored before its outbox row goes.
    test::await(db->auxiliary().savePendingMessage("cm-5", direct, "mine", 0, "{}"));
    QJsonObject ack = message(direct, 5, "mine-5");
    ack.insert("type", "message_sent_ack");
    QJsonObject data = ack.value("data").toObject();
    data.insert("clientMessageId", "cm-5");
    ack.insert("data", data);
    ws->dispatchServerFrame(ack);
    ASSERT_TRUE(
        waitUntil([&] { return test::await(db->auxiliary().getPendingMessages()).isEmpty(); }));
    EXPECT_EQ(test::await(db->messages().countMessages()), 5);
}

TEST_F(StoreJobs, MessagesOfTheLastTurnSurviveLogoutAndShutdown) {
    // Forced logout in the same turn as the messages.
    ws->dispatchServerFrame(message(direct, 1));
    ws->dispatchServerFrame(message(direct, 2));
    ws->dispatchServerFrame(QJsonObject{{"type", "force_offline"}});
    // Closing by request in the same turn.
    renewSocket();
    ws->dispatchServerFrame(message(direct, 3));
    ws->disconnect();
    ASSERT_TRUE(waitUntil([&] { return test::await(db->messages().countMessages()) == 3; }));

    // The service destroyed before the turn ends.
    renewSocket();
    ws->dispatchServerFrame(message(direct, 4));
    ws->dispatchServerFrame(message(direct, 5));
    dropSocket();
    EXPECT_TRUE(waitUntil([&] { return test::await(db->messages().countMessages()) == 5; }));
}
