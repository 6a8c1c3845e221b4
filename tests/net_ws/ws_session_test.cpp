// After authentication: queued frames, the post-auth sequence, acks, read
// points, gap sync, and the framing switch.
#include <QJsonArray>

#include "ws_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {
using WsSession = WsFixture;

QList<store::Conversation> oneConversation(const QJsonObject& row) {
    return {store::conversationFromWire(row)};
}
}  // namespace

TEST_F(WsSession, QueuedFramesGoFirstThenThePostAuthSequenceInOrder) {
    // Stored state that the sequence reports: a read point and a pending send.
    test::await(db->switchUser(alice));
    test::await(db->conversations().upsertConversations((oneConversation(
        QJsonObject{{"id", direct}, {"type", 0}, {"readSeqId", 7}, {"lastMessageTime", 0}}))));
    const QJsonObject pending{{"type", "chat_message"},
                              {"clientMessageId", "cm-1"},
                              {"conversationId", direct},
                              {"content", "queued"}};
    test::await(db->auxiliary().savePendingMessage(
        "cm-1", direct, "queued", 0, QString::fromUtf8(QJsonDocument(pending).toJson())));

    session->storedToken = aliceToken;
    session->holdToken = true;
    QSignalSpy synced(sync, &sync::SyncService::initialSync);
    ws->connect();
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::connected; }));
    ws->send(QJsonObject{{"type", "typing_status"}, {"conversationId", direct}});
    ws->send(QJsonObject{{"type", "presence_query"}, {"targetUserId", bob}});
    EXPECT_EQ(ws->authPendingCount(), 2);
    session->holdToken = false;
    ASSERT_TRUE(waitUntil([&] { return contactSync->restarts == 1; }));
    ASSERT_TRUE(waitUntil([&] { return synced.count() == 1; }));
    // The resend goes out after the list request, once the store has handed
    // over the pending row; the list answer can be back before the devserver
    // has read it. It is the last frame of the sequence: once it is there,
    // everything written before it on this socket is there too.
    ASSERT_TRUE(waitUntil([&] { return !sent("chat_message").isEmpty(); }))
        << "the pending message was never resent; the server has "
        << qPrintable(sentTypes().join(','));

    const QStringList types = sentTypes();
    const QStringList expected{"auth",
                               "typing_status",
                               "presence_query",
                               "getUserInfo",
                               "batch_update_read_points",
                               "conversation_list",
                               "chat_message"};
    EXPECT_EQ(types.mid(0, expected.size()), expected) << qPrintable(types.join(','));
    // value(0): a frame missing from a wrong order above fails these checks
    // instead of reading past the end of the list.
    EXPECT_EQ(sent("batch_update_read_points").value(0).value("points").toArray(),
              (QJsonArray{QJsonObject{{"conversationId", direct}, {"seqId", 7}}}));
    const QJsonObject list = sent("conversation_list").value(0);
    EXPECT_EQ(list.value("limit").toInt(), 100);
    EXPECT_FALSE(list.contains("afterTimestamp"));
    EXPECT_EQ(sent("chat_message").value(0).value("clientMessageId").toString(), "cm-1");

    // userInfo sets the current user; the resend was acknowledged and its row removed.
    ASSERT_TRUE(waitUntil([&] { return sync->currentUser().has_value(); }));
    EXPECT_EQ(sync->currentUser()->value("id").toString(), alice);
    ASSERT_TRUE(
        waitUntil([&] { return test::await(db->auxiliary().getPendingMessages()).isEmpty(); }));
    EXPECT_TRUE(ws->pendingSends().isEmpty());
}

TEST_F(WsSession, ListRequestAsksOnlyForNewerConversationsWhenTheStoreHasSome) {
    test::await(db->switchUser(alice));
    test::await(db->conversations().upsertConversations((
        oneConversation(QJsonObject{{"id", "old"}, {"type", 0}, {"lastMessageTime", 1'234'567}}))));
    connectAndSettle();
    const QJsonObject list = sent("conversation_list").value(0);
    EXPECT_EQ(list.value("afterTimestamp").toInteger(), 1'234'567);
    EXPECT_FALSE(list.contains("limit"));
}

TEST_F(WsSession, ThreeMessagesInTheWindowGiveOneBatchAck) {
    clock.setDelayDivisor(1);  // the real 500 ms window
    connectAndSettle();
    for (qint64 seq : {1, 2, 3}) server->pushToUser(alice, message(direct, seq));
    ASSERT_TRUE(waitUntil([&] { return !sent("batch_ack").isEmpty(); }));
    pump(600);
    EXPECT_TRUE(sent("message_ack").isEmpty());
    ASSERT_EQ(sent("batch_ack").size(), 1);
    const QJsonArray acks = sent("batch_ack")[0].value("acks").toArray();
    ASSERT_EQ(acks.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(acks[i].toObject().value("seqId").toInt(), i + 1);
        EXPECT_EQ(acks[i].toObject().value("conversationId").toString(), direct);
    }
    // A message without a seqId is stored and published but not acknowledged.
    QJsonObject noSeq = message(direct, 4, "no-seq");
    QJsonObject data = noSeq.value("data").toObject();
    data.remove("seqId");
    noSeq.insert("data", data);
    QSignalSpy events(sync, &sync::SyncService::messageEvents);
    server->pushToUser(alice, noSeq);
    ASSERT_TRUE(waitUntil([&] { return events.count() == 1; }));
    pump(700);
    EXPECT_TRUE(sent("message_ack").isEmpty());
    EXPECT_EQ(sent("batch_ack").size(), 1);
}

TEST_F(WsSession, ReadPointsAreDebouncedToTheHighest) {
    clock.setDelayDivisor(1);
    connectAndSettle();
    ws->reportReadPoint(direct, 10);
    ws->reportReadPoint(direct, 8);
    ws->reportReadPoint(direct, 12);
    ASSERT_TRUE(waitUntil([&] { return !sent("update_read_point").isEmpty(); }));
    pump(900);
    const QList<QJsonObject> points = sent("update_read_point");
    ASSERT_EQ(points.size(), 1);
    EXPECT_EQ(points[0].value("seqId").toInt(), 12);
    EXPECT_EQ(points[0].value("conversationId").toString(), direct);
}

TEST_F(WsSession, ReadPointOfALostSocketGoesOutAfterTheNextAuth) {
    clock.setDelayDivisor(1);
    connectAndSettle();
    ws->reportReadPoint(direct, 5);
    server->dropUserSockets(alice);
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::disconnected; }));
    EXPECT_EQ(ws->readPointReporter().pending(direct), 5);
    EXPECT_FALSE(ws->readPointReporter().hasTimer(direct));
    ws->reconnectNow();
    ASSERT_TRUE(waitUntil([&] { return !sent("update_read_point").isEmpty(); }));
    EXPECT_EQ(sent("update_read_point")[0].value("seqId").toInt(), 5);
}

TEST_F(WsSession, SkippedSequenceNumbersAskForASync) {
    connectAndSettle();
    for (qint64 seq : {5, 6, 9}) server->pushToUser(alice, message(direct, seq));
    ASSERT_TRUE(waitUntil([&] { return !sent("sync").isEmpty(); }));
    const QJsonObject sync = sent("sync")[0];
    EXPECT_EQ(sync.value("conversationId").toString(), direct);
    EXPECT_EQ(sync.value("afterSeqId").toInt(), 6);
    server->pushToUser(alice, message(direct, 8));
    server->pushToUser(alice, message(direct, 10));
    pump(100);
    EXPECT_EQ(sent("sync").size(), 1);
}

TEST_F(WsSession, GapDetectorIsSeededFromTheStore) {
    test::await(db->switchUser(alice));
    test::await(db->messages().upsertMessage(
        store::messageFromWire(message(direct, 20).value("data").toObject())));
    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return sync->gapDetector().last(direct) == 20; }));
    server->pushToUser(alice, message(direct, 23));
    ASSERT_TRUE(waitUntil([&] { return !sent("sync").isEmpty(); }));
    EXPECT_EQ(sent("sync")[0].value("afterSeqId").toInt(), 20);
}

TEST_F(WsSession, ServerErrorReleasesTheInitialListWaitOnce) {
    // No socket needed: the sequence runs and its sends are dropped.
    ws->dispatchServerFrame(QJsonObject{{"type", "auth_success"}});
    ASSERT_TRUE(waitUntil([&] { return sync->initialListPending(); }));
    QSignalSpy synced(sync, &sync::SyncService::initialSync);
    QSignalSpy events(sync, &sync::SyncService::messageEvents);
    ws->dispatchServerFrame(QJsonObject{{"type", "error"}, {"message", "busy"}});
    EXPECT_EQ(synced.count(), 1);
    EXPECT_EQ(events.count(), 1);
    ws->dispatchServerFrame(
        QJsonObject{{"type", "conversation_list_response"}, {"data", QJsonArray()}});
    pump(100);
    EXPECT_EQ(synced.count(), 1);
    EXPECT_FALSE(ws->manuallyClosed());
}

TEST_F(WsSession, ProtobufFramingCarriesEverythingAfterAuth) {
    server->setOfferProtobuf(true);
    session->storedToken = aliceToken;
    session->holdToken = true;
    ws->connect();
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::connected; }));
    ws->send(QJsonObject{{"type", "typing_status"}, {"conversationId", direct}});
    session->holdToken = false;
    ASSERT_TRUE(waitUntil([&] { return contactSync->restarts == 1; }));
    EXPECT_EQ(ws->protocol(), WsProtocol::protobuf);
    // The end of the sequence on this side does not say the devserver has read it.
    ASSERT_TRUE(waitUntil([&] { return !sent("getUserInfo").isEmpty(); }))
        << "the server has " << qPrintable(sentTypes().join(','));
    EXPECT_EQ(sentTypes().mid(0, 3), (QStringList{"auth", "typing_status", "getUserInfo"}));
    ASSERT_TRUE(waitUntil([&] { return sync->currentUser().has_value(); }));

    // A frame that is not a JSON object is refused alone; the socket stays.
    const qint64 gen = ws->generation();
    ws->send(QStringLiteral("[1,2,3]"));
    ws->send(QStringLiteral("{\"type\": 5}"));
    ws->send(QJsonObject{{"type", "presence_query"}, {"targetUserId", bob}});
    ASSERT_TRUE(waitUntil([&] { return !sent("presence_query").isEmpty(); }));
    EXPECT_EQ(ws->generation(), gen);
    EXPECT_EQ(ws->status(), WsStatus::connected);
    EXPECT_FALSE(ws->reconnectPending());

    // Incoming binary frames are dispatched like text ones. The list answer
    // is on messageEvents too: it is taken before the spy watches the stream.
    ASSERT_TRUE(waitUntil([&] { return !sync->initialListPending(); }))
        << "the conversation list was not answered";
    QSignalSpy events(sync, &sync::SyncService::messageEvents);
    server->pushToUser(alice, message(direct, 1));
    ASSERT_TRUE(waitUntil([&] { return events.count() == 1; })) << events.count();
    EXPECT_EQ(events[0].at(0).toJsonObject().value("type").toString(), "new_message");

    // The next socket authenticates with a text frame again.
    ws->reconnectNow();
    ASSERT_TRUE(waitUntil([&] { return sent("auth").size() == 2; }));
    EXPECT_EQ(sent("auth")[1].value("token").toString(), aliceToken);
}

TEST_F(WsSession, BadInputIsDroppedWithoutADisconnect) {
    connectAndSettle();
    const qint64 gen = ws->generation();
    QSignalSpy general(sync, &sync::SyncService::generalEvents);
    const QString huge = QStringLiteral("{\"type\":\"meeting_blob\",\"data\":\"") +
                         QString(5 * 1024 * 1024, QLatin1Char('z')) + QStringLiteral("\"}");
    const QStringList inputs{
        QStringLiteral("not json at all"),
        QStringLiteral("[1,2,3]"),
        QStringLiteral("\"text\""),
        QStringLiteral("{\"type\":\"no_such_type\"}"),  // no row: logged once, dropped
        QStringLiteral("{\"type\":\"meeting_before\"}"),
        QStringLiteral("{\"type\":42}"),
        QStringLiteral("{\"type\":\"new_message\",\"data\":\"x\"}"),
        QStringLiteral(
            "{\"type\":\"new_message\",\"data\":{\"seqId\":\"abc\",\"conversationId\":[1]}}"),
        QStringLiteral("{\"type\":\"batch\",\"messages\":7}"),
        QStringLiteral("{\"type\":\"batch\",\"messages\":[{\"type\":\"batch\",\"messages\":[{"
                       "\"type\":\"deep\"}]}]}"),
        QStringLiteral(
            "{\"type\":\"read_point_updated\",\"readSeqId\":\"x\",\"conversationId\":\"c\"}"),
        QStringLiteral("{\"type\":\"ended_meetings_sync\",\"data\":{\"meetingIds\":5}}"),
        huge,
        QStringLiteral("{\"type\":\"meeting_after_all\"}")};
    for (const QString& in : inputs) ws->onSocketText(in);
    ws->onSocketBinary(QByteArray("\xff\xfe garbage", 10));
    ASSERT_TRUE(waitUntil([&] { return general.count() == 3; }, 10'000));
    QStringList types;
    for (const auto& args : general)
        types.append(args.at(0).toJsonObject().value("type").toString());
    // Arrival order kept, the huge frame included; the nested batch was dropped.
    EXPECT_EQ(types, (QStringList{"meeting_before", "meeting_blob", "meeting_after_all"}));
    EXPECT_EQ(ws->generation(), gen);
    EXPECT_EQ(ws->status(), WsStatus::connected);
}

TEST_F(WsSession, OneSendIsOneSerialisationInEitherFraming) {
    server->setOfferProtobuf(true);
    connectAndSettle();
    ASSERT_EQ(ws->protocol(), WsProtocol::protobuf);
    // An object goes into the envelope without being written as text first.
    qint64 before = ws->serialisations();
    ws->send(QJsonObject{{"type", "presence_query"}, {"targetUserId", bob}});
    EXPECT_EQ(ws->serialisations() - before, 1);
    // The acks of a burst are kept as objects: one envelope for the batch.
    before = ws->serialisations();
    for (int seq : {1, 2, 3}) ws->queueReadAck(QJsonValue(seq), QJsonValue(direct));
    ws->sendPendingAcks();
    EXPECT_EQ(ws->serialisations() - before, 1);
    // Text handed to send is read back once, then enveloped.
    before = ws->serialisations();
    ws->send(QStringLiteral("{\"type\":\"typing_status\",\"conversationId\":\"") + direct +
             QStringLiteral("\"}"));
    EXPECT_EQ(ws->serialisations() - before, 2);
    ASSERT_TRUE(waitUntil([&] { return !sent("typing_status").isEmpty(); }));
    ASSERT_EQ(sent("batch_ack").size(), 1);
    EXPECT_EQ(sent("batch_ack")[0].value("acks").toArray().size(), 3);
    EXPECT_EQ(sent("presence_query").size(), 1);

    // Text framing: an object is written once, text as it is.
    server->setOfferProtobuf(false);
    ws->reconnectNow();
    ASSERT_TRUE(waitUntil([&] { return ws->authenticated(); }));
    ASSERT_EQ(ws->protocol(), WsProtocol::json);
    before = ws->serialisations();
    ws->send(QJsonObject{{"type", "presence_query"}, {"targetUserId", bob}});
    EXPECT_EQ(ws->serialisations() - before, 1);
    before = ws->serialisations();
    ws->queueReadAck(QJsonValue(4), QJsonValue(direct));
    ws->sendPendingAcks();
    EXPECT_EQ(ws->serialisations() - before, 0);  // the ack frame is written as text
    ASSERT_TRUE(waitUntil([&] { return sent("presence_query").size() == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !sent("message_ack").isEmpty(); }));
    EXPECT_EQ(sent("message_ack")[0].value("seqId").toInt(), 4);
}
