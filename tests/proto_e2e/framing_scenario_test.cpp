// One scenario, two framings: a client session and a peer talk through the
// devserver first in JSON text, then in binary envelopes, with the same result.
#include <QJsonArray>
#include <QWebSocket>

#include "net/protobuf_frame.h"
#include "net_ws/ws_fixture.h"

namespace zelvora::test {
namespace {

// A bare peer on its own socket: "auth" as text, then the framing the server
// answered, counting what arrives in each.
class Peer : public QObject {
public:
    // The handlers are connected before open(), so no frame can arrive unseen. The constructor
    // then runs the event loop until the socket is connected, for at most 30 seconds, and auth()
    // can send straight away.
    explicit Peer(const QString& url) {
        QObject::connect(&socket_, &QWebSocket::textMessageReceived, this,
                         [this](const QString& t) {
                             ++textIn;
                             inbox.append(QJsonDocument::fromJson(t.toUtf8()).object());
                         });
        QObject::connect(&socket_, &QWebSocket::binaryMessageReceived, this,
                         [this](const QByteArray& bytes) {
                             // Counted before decoding, so a binary message that fails to decode
                             // still shows up in binaryIn although it never reaches the inbox.
                             ++binaryIn;
                             const DecodedFrame d = decodeEnvelope(bytes);
                             if (d.ok()) inbox.append(*d.frame);
                         });
        socket_.open(QUrl(url));
        waitUntil([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, 30'000);
    }

    // Must run before send(), because the framing is unknown until the server answers. The request
    // always asks for protobuf; whether it is used depends on negotiatedProtocol in the reply.
    // Returns false if no auth_success arrives in time.
    bool auth(const QString& token) {
        socket_.sendTextMessage(
            QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "auth"},
                                                        {"token", token},
                                                        {"deviceName", "peer"},
                                                        {"platform", "macos"},
                                                        {"deviceId", "dev-peer"},
                                                        {"supportsBatch", false},
                                                        {"protocol", "protobuf"}})
                                  .toJson(QJsonDocument::Compact)));
        const std::optional<QJsonObject> ok = take("auth_success");
        if (!ok) return false;
        binary = ok->value("negotiatedProtocol").toString() == QLatin1String("protobuf");
        // The handshake itself is not what the scenario measures, so both counters restart here
        // and later hold just the frames received after it. The inbox is left as it is.
        textIn = binaryIn = 0;
        return true;
    }

    // Skips the encoder, which lets a test send bytes that send() would not produce.
    void sendRaw(const QByteArray& bytes) { socket_.sendBinaryMessage(bytes); }
    bool isOpen() const { return socket_.state() == QAbstractSocket::ConnectedState; }

    void send(const QJsonObject& frame) {
        if (binary)
            socket_.sendBinaryMessage(encodeProtobufFrame(frame).bytes);
        else
            socket_.sendTextMessage(
                QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    // Removes and returns the oldest frame of the given type, running the event loop until one
    // arrives or 30 seconds pass, then gives nullopt. Frames of other types stay in the inbox, so
    // a test may take types in another order than they came, and two calls for one type need two
    // frames.
    std::optional<QJsonObject> take(const QString& type) {
        std::optional<QJsonObject> found;
        waitUntil(
            [&] {
                for (qsizetype i = 0; i < inbox.size(); ++i) {
                    if (inbox[i].value("type").toString() == type) {
                        // takeAt shifts the list, so the loop must end right here, and found
                        // carries the frame out of the lambda.
                        found = inbox.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            30'000);
        return found;
    }

    // Set by auth(); until then send() writes text.
    bool binary = false;
    int textIn = 0;
    int binaryIn = 0;
    QList<QJsonObject> inbox;

private:
    // Declared after the counters and the inbox, so it is destroyed before them, and a signal
    // raised while it closes still finds them alive.
    QWebSocket socket_;
};

// The parameter is whether the server offers protobuf: false runs the scenario in JSON text, true
// in binary envelopes.
class FramingScenario : public WsFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(FramingScenario, AuthQueueChatAcksAndReadPoints) {
    const bool protobuf = GetParam();
    // Set before either side connects, since the framing is settled during "auth".
    server->setOfferProtobuf(protobuf);

    Peer bob(server->wsUrl());
    // The local peer hides the fixture's member of the same name, so this->bob is the user id and
    // bob the socket.
    ASSERT_TRUE(bob.auth(server->issueToken(this->bob, "dev-peer")));
    EXPECT_EQ(bob.binary, protobuf);
    ASSERT_EQ(server->sessionsOf(this->bob).size(), 1);
    // Noted while bob is the sole party connected. It later separates his frames from alice's in
    // the server's record.
    const int bobSession = server->sessionsOf(this->bob).first();

    // A frame sent while "auth" is unanswered waits and goes out right after it.
    int queuedAtOpen = -1;
    QObject::connect(ws, &WebSocketService::statusChanged, ws, [&](WsStatus status) {
        // The second condition makes this a one-time action: queuedAtOpen starts at -1 and holds
        // the queue length afterwards, so another "connected" status would not send a second
        // frame.
        if (status != WsStatus::connected || queuedAtOpen >= 0) return;
        ws->send(QJsonObject{{"type", "typing_status"}, {"conversationId", direct}});
        queuedAtOpen = ws->authPendingCount();
    });
    ws->connect(aliceToken);
    // The sync restart marks the end of the client's login. By then the queue must have gone from
    // one frame to none and the protocol must be settled.
    ASSERT_TRUE(waitUntil([&] { return contactSync->restarts == 1; }));
    EXPECT_EQ(queuedAtOpen, 1);
    EXPECT_EQ(ws->authPendingCount(), 0);
    EXPECT_EQ(ws->protocol(), protobuf ? WsProtocol::protobuf : WsProtocol::json);
    // Builds the list anew from the server's record on each call, so it can be polled. Frames the
    // server sent, bob's session and pings are left out.
    const auto aliceTypes = [&] {
        QStringList types;
        for (const RecordedFrame& f : server->frames()) {
            const QString type = f.frame.value("type").toString();
            // Heartbeat pings may fall anywhere.
            if (f.incoming && f.sessionId != bobSession && type != QLatin1String("ping"))
                types.append(type);
        }
        return types;
    };
    // The client may be done before the devserver (same thread) read its frames.
    ASSERT_TRUE(waitUntil([&] { return aliceTypes().contains("getUserInfo"); }))
        << "the server has " << qPrintable(aliceTypes().join(','));
    // Compares the first three alone, because later frames may follow in any number. The queued
    // typing_status must come after "auth", which has to be answered first, and before the
    // client's own first request.
    EXPECT_EQ(aliceTypes().mid(0, 3), (QStringList{"auth", "typing_status", "getUserInfo"}));
    // Reaching bob shows that the server acted on the queued frame and did not merely receive it.
    const auto typing = bob.take("typing_status");
    ASSERT_TRUE(typing);

    // Alice's chat message is stored, acknowledged to her and delivered to bob.
    ws->sendChatMessage(direct, QStringLiteral("你好，鲍勃"), std::nullopt, 0,
                        QStringLiteral("c-alice-1"));
    // An empty pending list means the server's acknowledgement has made its way back to alice.
    ASSERT_TRUE(waitUntil([&] { return ws->pendingSends().isEmpty(); }));
    const auto delivered = bob.take("new_message");
    ASSERT_TRUE(delivered);
    const QJsonObject data = delivered->value("data").toObject();
    EXPECT_EQ(data.value("content").toString(), QStringLiteral("你好，鲍勃"));
    EXPECT_EQ(data.value("clientMessageId").toString(), "c-alice-1");
    const qint64 firstSeq = data.value("seqId").toInteger();
    // toInteger() returns 0 when the value is missing or is a string, so this also checks that
    // seqId arrives as a number in both framings.
    EXPECT_GT(firstSeq, 0);

    // Bob's answer reaches alice's message stream; she acknowledges it.
    QSignalSpy events(sync, &sync::SyncService::messageEvents);
    bob.send(QJsonObject{{"type", "chat_message"},
                         {"conversationId", direct},
                         {"content", "收到"},
                         {"contentType", 0},
                         {"clientMessageId", "c-bob-1"}});
    ASSERT_TRUE(bob.take("message_sent_ack"));
    ASSERT_TRUE(waitUntil([&] { return events.count() >= 1; }));
    const QJsonObject event = events.takeFirst().at(0).toJsonObject();
    EXPECT_EQ(event.value("type").toString(), "new_message");
    const QJsonObject got = event.value("data").toObject();
    EXPECT_EQ(got.value("content").toString(), QStringLiteral("收到"));
    const qint64 bobSeq = got.value("seqId").toInteger();
    // Both messages belong to the same conversation, so the second takes the next number. If
    // alice's message got 1, bob's gets 2.
    EXPECT_EQ(bobSeq, firstSeq + 1);

    // The client may acknowledge singly or in a batch, and either is right. The wait accepts
    // whichever comes first, and the loops below gather the numbers from both forms.
    ASSERT_TRUE(
        waitUntil([&] { return !sent("batch_ack").isEmpty() || !sent("message_ack").isEmpty(); }));
    QList<qint64> acked;
    for (const QJsonObject& f : sent("message_ack")) acked.append(f.value("seqId").toInteger());
    for (const QJsonObject& f : sent("batch_ack"))
        for (const QJsonValue& a : f.value("acks").toArray())
            acked.append(a.toObject().value("seqId").toInteger());
    EXPECT_TRUE(acked.contains(bobSeq));

    // Her read point lands on the server and is announced to bob.
    ws->reportReadPoint(direct, bobSeq);
    ws->flushReadPoints();
    // Polls the server's own state first, so a failure here can be told from one in the
    // announcement to bob.
    ASSERT_TRUE(waitUntil([&] { return server->readPoint(direct, alice) == bobSeq; }));
    const auto moved = bob.take("read_point_updated");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->value("readSeqId").toInteger(), bobSeq);

    // Everything bob got after "auth_success" came in the negotiated framing.
    EXPECT_EQ(bob.binaryIn > 0, protobuf);
    EXPECT_EQ(bob.textIn > 0, !protobuf);
}

class DevserverBinaryInput : public WsFixture {};

TEST_F(DevserverBinaryInput, BadBytesKeepTheSession) {
    server->setOfferProtobuf(true);
    Peer bob(server->wsUrl());
    ASSERT_TRUE(bob.auth(server->issueToken(this->bob, "dev-peer")));
    ASSERT_TRUE(bob.binary);

    // Bytes that are no envelope get an error frame; the socket stays.
    const QByteArray garbage[] = {QByteArray::fromHex("0a7f616263"),
                                  QByteArray::fromHex("fa0f03224422"), QByteArray("\xff\xfe{", 3)};
    for (const QByteArray& bytes : garbage) {
        bob.sendRaw(bytes);
        // take() removes the error it finds, so each bad message has to bring an error of its own.
        // ASSERT stops at the first silent one and prints its bytes.
        ASSERT_TRUE(bob.take("error")) << bytes.toHex().toStdString();
    }
    // UTF-8 JSON text in a binary message is still understood.
    bob.sendRaw(R"({"type":"ping"})");
    // Must be the answer to the text ping: the next ping is sent in the negotiated framing after
    // this one has been taken.
    EXPECT_TRUE(bob.take("pong"));
    bob.send(QJsonObject{{"type", "ping"}});
    EXPECT_TRUE(bob.take("pong"));
    EXPECT_TRUE(bob.isOpen());
    // One session, as at the start: the bad input neither ended it nor made the server open
    // another.
    EXPECT_EQ(server->sessionsOf(this->bob).size(), 1);
}

// The generator names the runs Json and Protobuf in place of 0 and 1, so a failing framing can be
// read from the test name.
INSTANTIATE_TEST_SUITE_P(Framing, FramingScenario, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Protobuf") : std::string("Json");
                         });

}  // namespace
}  // namespace zelvora::test
