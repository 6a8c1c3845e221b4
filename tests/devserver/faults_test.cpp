/*
 * Arms the dev server's fault switches and checks what REST and WebSocket clients see, and in most
 * cases that normal service returns afterwards. Counted faults are used up by the requests they
 * match, while delays, stalled frames and withheld acks stay until they are reset. The order of
 * steps therefore matters, as a fault left armed would hit the next request. The last test starts
 * the executable itself instead of the server inside the test process.
 */
#include <QElapsedTimer>
#include <QProcess>

#include "server_fixture.h"

namespace zelvora::test {
namespace {

using FaultTest = DevServerTest;

TEST_F(FaultTest, FailNextRequestsAnswersTheStatusThenRecovers) {
    const Account a = makeUser("amy");
    struct Case {
        int status;
        QByteArray body;
        bool jsonBody;
    };
    // With an empty body the server writes a JSON answer of its own, with a message in it. The
    // last case gives a body that is not JSON and must arrive without being wrapped, so the parsed
    // answer is empty.
    const Case cases[] = {
        {401, {}, true}, {429, {}, true}, {500, {}, true}, {500, "Gateway exploded", false}};
    for (const Case& c : cases) {
        server.failNextRequests(1, c.status, "/appserver/api/friend", c.body);
        const HttpAnswer faulted = http.get(api("/api/friend/list"), a.token);
        EXPECT_EQ(faulted.status, c.status);
        EXPECT_EQ(!faulted.json.isEmpty(), c.jsonBody) << c.status;
        if (c.jsonBody) {
            EXPECT_FALSE(faulted.json.value("message").toString().isEmpty());
        }
        // The count was 1, so the same request succeeds the second time. This also leaves nothing
        // armed for the next case.
        EXPECT_EQ(http.get(api("/api/friend/list"), a.token).status, 200);
    }
    // The prefix limits the fault; a count covers several requests.
    server.failNextRequests(2, 401, "/appserver/api/user/");
    // Falls outside the prefix and must not use up the count: the two requests below still get
    // 401, and the third gets 200.
    EXPECT_EQ(http.get(api("/api/friend/list"), a.token).status, 200);
    EXPECT_EQ(http.get(api("/api/user/" + a.id), a.token).status, 401);
    EXPECT_EQ(http.get(api("/api/user/" + a.id), a.token).status, 401);
    EXPECT_EQ(http.get(api("/api/user/" + a.id), a.token).status, 200);
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().status, 200);
    // The server names the user of a recorded request, although the request carried just a token.
    EXPECT_EQ(requests.last().userId, a.id);
}

TEST_F(FaultTest, StallDropDelayAndRefuse) {
    server.stallNextRequests(1, "/config");
    // The client gives up after 300 ms. A stalled request gets no answer at all, so the error is
    // the client's own cancellation and not a status.
    const HttpAnswer stalled = http.call("GET", QUrl(server.cdnUrl()), {}, {}, {}, 300);
    EXPECT_EQ(stalled.error, QNetworkReply::OperationCanceledError);

    // Two, since the network stack repeats a request once when its connection closes early.
    server.dropNextRequests(2);
    const HttpAnswer dropped = http.get(QUrl(server.cdnUrl()));
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    // Status 0 means that the connection ended before an HTTP answer came.
    EXPECT_EQ(dropped.status, 0);

    server.setRequestDelay(300, "/config");
    // The client waits 100 ms against a delay of 300 ms, so it cancels before the answer is due.
    const HttpAnswer slow = http.call("GET", QUrl(server.cdnUrl()), {}, {}, {}, 100);
    EXPECT_EQ(slow.error, QNetworkReply::OperationCanceledError);
    // A delay is not used up by requests, so it has to be taken back before the next step.
    server.setRequestDelay(0);

    server.setRefuseConnections(true);
    Http fresh;  // no pooled connection to reuse
    EXPECT_EQ(fresh.get(QUrl(server.cdnUrl())).error, QNetworkReply::ConnectionRefusedError);
    server.setRefuseConnections(false);
    EXPECT_EQ(fresh.get(QUrl(server.cdnUrl())).status, 200);
}

TEST_F(FaultTest, ChatFaultSwitches) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    auto amy = connect(a, "d");
    auto ben = connect(b, "d");

    server.setWithholdAcks(true, a.id);
    amy->send(chatFrame(conv, "w-1"));
    EXPECT_TRUE(ben->take("new_message"));  // stored and delivered
    // Waits 200 ms for something that should not come. Ben's copy was taken first, so the message
    // is known to have been handled by then.
    EXPECT_FALSE(amy->take("message_sent_ack", 200));
    server.setWithholdAcks(false, a.id);
    amy->send(chatFrame(conv, "w-1"));  // the resend gets the original
    const auto ack = amy->take("message_sent_ack");
    ASSERT_TRUE(ack);
    // The same clientMessageId is recognised as a resend and answered with the first message's
    // seqId 1. A second copy would have been given 2.
    EXPECT_EQ(ack->value("data").toObject().value("seqId").toInteger(), 1);

    server.failNextChatMessages(1, QStringLiteral("对方已将你删除"), a.id);
    amy->send(chatFrame(conv, "f-1"));
    const auto failed = amy->take("message_send_failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->value("data").toObject().value("clientMessageId").toString(), "f-1");
    EXPECT_EQ(failed->value("data").toObject().value("reason").toString(),
              QStringLiteral("对方已将你删除"));

    server.errorOnNextChatMessages(1, "rate_limited");
    amy->send(chatFrame(conv, "e-1"));
    const auto error = amy->take("error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->value("message").toString(), "rate_limited");
    EXPECT_EQ(error->value("clientMessageId").toString(), "e-1");
    // Of the frames sent so far just "w-1" is stored, and once despite being sent twice. The
    // failed "f-1" and the refused "e-1" left nothing behind.
    EXPECT_EQ(server.messages(conv).size(), 1);

    server.setRequireFriendship(true);
    const Account c = makeUser("cat");
    // Makes a conversation without a friendship, which is the case the switch is meant to refuse.
    // The friends' conversation below must still accept messages.
    const QString stranger = server.addDirectConversation(a.id, c.id);
    amy->send(chatFrame(stranger, "s-1"));
    const auto notFriend = amy->take("message_send_failed");
    ASSERT_TRUE(notFriend);
    EXPECT_TRUE(notFriend->value("data").toObject().value("reason").toString().contains(
        QStringLiteral("好友")));
    amy->send(chatFrame(conv, "s-2"));
    EXPECT_TRUE(amy->take("message_sent_ack"));
}

TEST_F(FaultTest, SocketFaultSwitches) {
    const Account a = makeUser("amy");
    auto amy = connect(a, "d1");
    auto amy2 = connect(a, "d2");

    server.setStallFrames(true);
    amy->send({{"type", "ping"}});
    EXPECT_FALSE(amy->take("pong", 200));
    EXPECT_FALSE(server.framesFromUser(a.id, "ping").isEmpty());  // still recorded
    server.setStallFrames(false);

    server.setFrameDelay(250);
    QElapsedTimer timer;
    timer.start();
    amy->send({{"type", "ping"}});
    // At 100 ms the pong is not due yet, as frames are held for 250 ms. The next take then
    // receives it.
    EXPECT_FALSE(amy->take("pong", 100));
    EXPECT_TRUE(amy->take("pong"));
    server.setFrameDelay(0);

    // The first session listed is taken to be that of d1, connected first. The push below confirms
    // it by arriving at amy and not at amy2.
    const int session = server.sessionsOf(a.id).first();
    EXPECT_TRUE(
        server.pushToSession(session, {{"type", "new_device_login"}, {"data", QJsonObject{}}}));
    EXPECT_TRUE(amy->take("new_device_login"));
    EXPECT_FALSE(server.framesToSession(session, "new_device_login").isEmpty());
    // What each session sent is listed apart; the auth frame comes first.
    const QList<QJsonObject> fromFirst = server.framesFromSession(session);
    ASSERT_FALSE(fromFirst.isEmpty());
    EXPECT_EQ(fromFirst.first().value("type").toString(), "auth");
    // The ping sent while frames were stalled and the delayed one: both are recorded, whatever
    // became of the answer.
    EXPECT_EQ(server.framesFromSession(session, "ping").size(), 2);
    EXPECT_TRUE(server.framesFromSession(server.sessionsOf(a.id).last(), "ping").isEmpty());

    EXPECT_EQ(server.dropUserSockets(a.id), 2);
    EXPECT_TRUE(amy->waitClosed());
    EXPECT_TRUE(amy2->waitClosed());
    EXPECT_TRUE(server.sessionsOf(a.id).isEmpty());
    // The session went away with its socket, so dropping it again by its id reports false.
    EXPECT_FALSE(server.dropSession(session));
}

TEST_F(FaultTest, HandshakeFaultsOnlyWhenArmedForTheSocketPath) {
    const Account a = makeUser("amy");
    const QString socketPath = QStringLiteral("/websocket");

    // A fault armed for every path stays with REST; the handshake goes through.
    server.failNextRequests(1, 503);
    {
        WsClient client(server.wsUrl());
        EXPECT_TRUE(client.isOpen());
    }
    // The fault was armed before the socket opened and is still there for this request, which
    // shows that the handshake did not use it up.
    EXPECT_EQ(http.get(QUrl(server.cdnUrl())).status, 503);

    server.failNextRequests(1, 401, socketPath);
    {
        WsClient refused(server.wsUrl());
        EXPECT_FALSE(refused.isOpen());
        EXPECT_EQ(refused.handshakeStatus(), 401) << refused.errorString().toStdString();
    }
    // One is enough here, unlike for the REST requests above, where the network stack tries a
    // second time.
    server.dropNextRequests(1, socketPath);
    {
        WsClient dropped(server.wsUrl());
        EXPECT_FALSE(dropped.isOpen());
    }
    server.stallNextRequests(1, socketPath);
    {
        // The client stops waiting after 500 ms. A handshake that was not completed must not leave
        // a session behind.
        WsClient stalled(server.wsUrl(), 500);
        EXPECT_FALSE(stalled.isOpen());
        EXPECT_EQ(server.sessionCount(), 0);
    }
    server.setRequestDelay(300, socketPath);
    {
        QElapsedTimer timer;
        timer.start();
        // The timer starts before the client is made, because the constructor waits for the
        // handshake and the delay passes inside it.
        WsClient delayed(server.wsUrl());
        EXPECT_TRUE(delayed.isOpen());
        EXPECT_GE(timer.elapsed(), 300);
    }
    server.setRequestDelay(0);
    // Every fault was used up: the next socket signs in as usual.
    auto amy = connect(a, "d");
    EXPECT_EQ(server.sessionsOf(a.id).size(), 1);
}

TEST_F(FaultTest, PerSessionStallAndDelayLeaveOtherSessionsAlone) {
    const Account a = makeUser("amy");
    auto slow = connect(a, "d1");
    auto quick = connect(a, "d2");
    const QList<int> sessions = server.sessionsOf(a.id);
    ASSERT_EQ(sessions.size(), 2);
    // Relies on the sessions being listed in the order of connection, so that index 0 belongs to
    // d1. With the order reversed the stall would hit the quick client.
    const int slowId = sessions.at(0);

    server.setStallFrames(true, slowId);
    slow->send({{"type", "ping"}});
    quick->send({{"type", "ping"}});
    // Taken first on purpose: once the quick client has its pong, the silence of the slow one is
    // due to the stall and not to a server that is busy.
    EXPECT_TRUE(quick->take("pong"));
    EXPECT_FALSE(slow->take("pong", 200));
    server.setStallFrames(false, slowId);
    slow->send({{"type", "ping"}});
    EXPECT_TRUE(slow->take("pong"));

    server.setFrameDelay(400, slowId);
    QElapsedTimer timer;
    timer.start();
    slow->send({{"type", "ping"}});
    quick->send({{"type", "ping"}});
    EXPECT_TRUE(quick->take("pong"));
    EXPECT_TRUE(slow->take("pong"));
    // Read after the slow client's pong, so the 400 ms are a lower limit for that answer.
    EXPECT_GE(timer.elapsed(), 400);
    server.setFrameDelay(0);  // every session again
    timer.restart();
    slow->send({{"type", "ping"}});
    EXPECT_TRUE(slow->take("pong"));
}

TEST_F(FaultTest, ClearFaultsDisarmsEverySwitch) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString conv = server.addFriendship(a.id, b.id);
    // Connected before the faults are armed, so the socket is already open when connections are
    // refused and frames are stalled.
    auto amy = connect(a, "d");
    // The counts of 5 exceed the number of requests made below, and the delays last a minute, so a
    // switch that stayed on would not wear off before the checks.
    server.failNextRequests(5, 500);
    server.stallNextRequests(5, "/config");
    server.setRequestDelay(60000);
    server.setWithholdAcks(true);
    server.failNextChatMessages(5, "no");
    server.setFrameDelay(60000);
    server.setStallFrames(true);
    server.setRequireFriendship(true);
    server.setReportSucceeds(false);
    server.setRefuseConnections(true);
    server.clearFaults();

    EXPECT_EQ(http.get(QUrl(server.cdnUrl())).status, 200);
    // Compared with a JSON true, so a missing "success" fails as well as a false one.
    EXPECT_EQ(http.postJson(api("/api/report"), {{"targetId", "1"}, {"category", "其他"}}, a.token)
                  .json.value("success"),
              QJsonValue(true));
    // Withheld acks, failed chat messages, stalled frames and delayed frames would each keep this
    // ack from arriving in time.
    amy->send(chatFrame(conv, "c-1"));
    EXPECT_TRUE(amy->take("message_sent_ack"));
}

TEST(DevServerExecutable, StartsInMemoryAndServesTheNodeConfiguration) {
    QProcess process;
    process.start(QStringLiteral(DEVSERVER_EXECUTABLE),
                  {"--memory", "--port", "0", "--seed", "default", "--rtc-lazy"});
    ASSERT_TRUE(process.waitForStarted());
    QByteArray out;
    ASSERT_TRUE(waitUntil([&] {
        out += process.readAllStandardOutput();
        // Waits for the end of the line, so that a port number arriving in two pieces is not cut
        // short.
        return out.contains("PORT ") && out.endsWith('\n');
    }));
    const int port = out.mid(out.indexOf("PORT ") + 5).trimmed().toInt();
    // toInt() gives 0 for text that is not a number, which this check turns into a failure before
    // urls are built from it.
    ASSERT_GT(port, 0);
    Http http;
    const HttpAnswer cdn = http.get(QUrl(QString("http://127.0.0.1:%1/config/cdn.json").arg(port)));
    EXPECT_EQ(cdn.status, 200);
    EXPECT_TRUE(cdn.json.value("china").isArray());
    const HttpAnswer login =
        http.postJson(QUrl(QString("http://127.0.0.1:%1/appserver/api/auth/login").arg(port)),
                      {{"username", "bob"}, {"password", "bob123"}});
    EXPECT_EQ(login.status, 200);
    // Asks the process to end and allows it 3 seconds. If it is still running after that, the
    // destructor of QProcess kills it.
    process.terminate();
    process.waitForFinished(3000);
}

}  // namespace
}  // namespace zelvora::test
