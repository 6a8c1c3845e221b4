/*
 * Sends the devserver malformed, oversized, idle, late and expired input and checks that each is
 * refused or bounded while ordinary clients are still served. Many tests run the server in this
 * process, so they wait through waitUntil() or pump(), which let its event loop run; raw sockets
 * stand in where a proper client would never produce the bytes. Tests that cap descriptors or
 * memory start the server as a child, which keeps the cap and any crash out of the test process.
 * The upload tests follow presigned addresses from init through PUT to complete, abort or expiry.
 */
#include <sys/resource.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "child_server.h"
#include "server_fixture.h"

namespace zelvora::test {
namespace {

using HostileInputTest = DevServerTest;

// Makes the same bytes on each run for a given seed. The word count is rounded up, so n = 5 fills
// 2 words (8 bytes) and copies the first 5 into the result.
QByteArray randomBytes(qsizetype n, quint32 seed = 7) {
    QList<quint32> words((n + 3) / 4);
    QRandomGenerator(seed).fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.constData()), n);
}

// Writes raw bytes and collects the answer until `done` holds or the peer closes.
QByteArray rawExchange(quint16 port, const QByteArray& request,
                       const std::function<bool(const QByteArray&)>& done,
                       int timeoutMs = kWaitMs) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // The kernel completes the connection from the listen queue, so this succeeds before the
    // server's event loop has had a turn.
    EXPECT_TRUE(socket.waitForConnected(3000));
    socket.write(request);
    QByteArray received;
    waitUntil(
        [&] {
            // done sees everything received so far, not just the latest read, so a marker split
            // over two reads is still found. A peer that closes ends the wait as well, because
            // some refusals may end the connection.
            received += socket.readAll();
            return done(received) || socket.state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs);
    // Picks up bytes that arrived after the last poll. After a timeout the caller gets whatever
    // came, and its own check on the text fails.
    return received + socket.readAll();
}

// Waits for the blank line that ends the whole head, so the status line is complete by then.
bool hasStatusLine(const QByteArray& received) {
    return received.contains("\r\n\r\n");
}

// ---- HTTP framing ---------------------------------------------------------------

TEST_F(HostileInputTest, ChunkSizesCannotOverflowTheBodyLimit) {
    // A complete head with no body. Each case adds its own chunks.
    const QByteArray head =
        "POST /appserver/api/auth/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        const char* name;
        QByteArray chunks;
        QByteArray status;
    };
    // Adding 1 to 7fffffffffffffff overflows a signed 64-bit total, and a hex 1 with sixteen zeros
    // is 2^64, which does not fit at all and counts as malformed (400). In the last case each
    // chunk alone is about 2 MiB, but 2097152 + 2097153 = 4194305 is one byte over 4 MiB. The
    // oversized chunks have no data, so the answer must come from the size line.
    const Case cases[] = {
        // A first chunk, then a size that wraps the running total below the limit.
        {"huge second chunk", "1\r\nx\r\n7fffffffffffffff\r\n", "HTTP/1.1 413"},
        {"huge first chunk", "7fffffffffffffff\r\n", "HTTP/1.1 413"},
        {"size beyond 64 bits", "1\r\nx\r\n10000000000000000\r\n", "HTTP/1.1 400"},
        {"limit crossed by the sum", "200000\r\n" + QByteArray(0x200000, 'a') + "\r\n200001\r\n",
         "HTTP/1.1 413"},
    };
    for (const Case& c : cases) {
        // Each case has its own connection, so one refusal cannot colour the next.
        const QByteArray answer = rawExchange(server.port(), head + c.chunks, hasStatusLine);
        EXPECT_TRUE(answer.startsWith(c.status)) << c.name << ": " << answer.left(80).toStdString();
    }
    // The server must still answer an ordinary request after all the refusals.
    EXPECT_EQ(http.get(QUrl(server.cdnUrl())).status, 200);
}

TEST_F(HostileInputTest, DifferingContentLengthHeadersAreRefused) {
    const Account a = makeUser("amy");
    const QByteArray auth = "Authorization: Bearer " + a.token.toLatin1() + "\r\n";
    // A valid report, so a 400 can only come from the headers.
    const QByteArray body = R"({"targetId":"1","category":"x"})";
    const QByteArray length = QByteArray::number(body.size());
    const QByteArray head = "POST /appserver/api/report HTTP/1.1\r\nHost: x\r\n" + auth;
    // Going by the first length would end the body after 5 of its 31 bytes and leave the other 26
    // to be read as the start of a next request.
    const QByteArray conflicting =
        head + "Content-Length: 5\r\nContent-Length: " + length + "\r\n\r\n" + body;
    EXPECT_TRUE(rawExchange(server.port(), conflicting, hasStatusLine).startsWith("HTTP/1.1 400"));
    // The same length twice says one thing and is taken.
    const QByteArray repeated =
        head + "Content-Length: " + length + "\r\ncontent-length: " + length + "\r\n\r\n" + body;
    // The second header name is in lower case, and it must count as the same header. This waits
    // for the closing brace of the JSON answer, since the head alone may arrive first.
    const QByteArray ok =
        rawExchange(server.port(), repeated, [](const QByteArray& r) { return r.endsWith("}"); });
    EXPECT_TRUE(ok.startsWith("HTTP/1.1 200")) << ok.left(80).toStdString();
}

TEST_F(HostileInputTest, IdleHttpConnectionsAreClosedButOwedAnswersAreNot) {
    // Shortened before any raw socket opens, so that each case below ends within the normal wait.
    server.setHttpIdleTimeout(150);
    const Account a = makeUser("amy");
    struct Case {
        const char* name;
        QByteArray sent;
    };
    // One case for each point at which a connection can go quiet: before the head, inside it,
    // inside the body, and after a finished answer.
    const Case idle[] = {
        {"nothing sent", ""},
        {"half a request head", "GET /config/cdn.json HTTP/1.1\r\nHo"},
        {"half a body", "POST /appserver/api/report HTTP/1.1\r\nContent-Length: 50\r\n\r\n{"},
        {"kept alive after an answer", "GET /config/cdn.json HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    for (const Case& c : idle) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(3000));
        socket.write(c.sent);
        // Reading on each poll drains the answer in the last case. The server's close then shows
        // as the unconnected state.
        EXPECT_TRUE(waitUntil(
            [&] {
                socket.readAll();
                return socket.state() == QAbstractSocket::UnconnectedState;
            },
            kWaitMs))
            << c.name;
    }

    // A request the server holds on purpose keeps its connection past the idle time.
    server.stallNextRequests(1, QStringLiteral("/config"));
    QTcpSocket stalled;
    stalled.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(stalled.waitForConnected(3000));
    stalled.write("GET /config/cdn.json HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waits until the server has taken in the request. Only from then on does it owe an answer,
    // and only then does the pause below prove anything.
    ASSERT_TRUE(waitUntil([&] { return server.openRequests(QStringLiteral("/config")) == 1; }));
    // Three times the idle limit of 150 ms.
    pump(450);
    EXPECT_EQ(stalled.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(server.openRequests(QStringLiteral("/config")), 1);
}

// ---- sockets before authentication -------------------------------------------------

// A WebSocket opened by hand, for frames a real client never sends.
class RawWebSocket {
public:
    // Does the HTTP upgrade by hand. Only the status 101 is checked, and a timeout or refusal
    // leaves upgraded_ false, so callers assert upgraded() before they send frames.
    explicit RawWebSocket(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(socket_.waitForConnected(3000));
        socket_.write(
            "GET /websocket HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n");
        QByteArray head;
        waitUntil([&] {
            head += socket_.readAll();
            return head.contains("\r\n\r\n");
        });
        upgraded_ = head.startsWith("HTTP/1.1 101");
    }
    bool upgraded() const { return upgraded_; }
    // One masked frame; `final` false leaves the message unfinished.
    void sendFrame(quint8 opcode, const QByteArray& payload, bool final) {
        sendFrameStart(opcode, payload.size(), final, payload);
    }
    // A frame head announcing `length` payload bytes, followed by only `payload`.
    void sendFrameStart(quint8 opcode, qint64 length, bool final, const QByteArray& payload) {
        // Builds the header of RFC 6455: final bit and opcode, then mask bit and length. Lengths
        // up to 125 fit in that second byte; 126 there means two length bytes follow and 127 means
        // eight, high byte first. So 16 KiB is sent as 126, 0x40, 0x00, while 64 KiB (65536) is
        // the first size to need the eight-byte form.
        QByteArray frame;
        frame.append(char((final ? 0x80 : 0) | opcode));
        if (length < 126) {
            frame.append(char(0x80 | length));
        } else if (length < 65536) {
            frame.append(char(0x80 | 126));
            frame.append(char((length >> 8) & 0xff));
            frame.append(char(length & 0xff));
        } else {
            frame.append(char(0x80 | 127));
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append(char((length >> shift) & 0xff));
        }
        // Client frames have to be masked. The explicit size 4 takes exactly the key bytes, and
        // payload byte i is XORed with key byte i % 4. The key may be constant because the
        // receiver reads it from the frame.
        const QByteArray mask("\x11\x22\x33\x44", 4);
        frame.append(mask);
        for (qsizetype i = 0; i < payload.size(); ++i) frame.append(payload[i] ^ mask[i % 4]);
        socket_.write(frame);
        socket_.flush();
    }
    // Signs in with a JSON "auth" (the answers stay JSON text).
    bool auth(const QString& token) {
        // Opcode 0x1 is a text message, complete in one frame.
        sendFrame(
            0x1,
            QJsonDocument(QJsonObject{{"type", "auth"}, {"token", token}, {"deviceId", "raw"}})
                .toJson(QJsonDocument::Compact),
            true);
        // Server frames are not masked, so the JSON text can be searched for in the raw stream
        // without parsing frames.
        return waitUntil([&] {
            received_ += socket_.readAll();
            return received_.contains("auth_success");
        });
    }
    bool isConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    // True once the server sent a close frame or dropped the connection.
    bool waitClosedByServer(int timeoutMs = kWaitMs) {
        return waitUntil(
            [&] {
                received_ += socket_.readAll();
                // 0x88 is the final bit 0x80 plus opcode 0x8, the first byte of a close frame.
                return received_.contains(char(0x88)) ||
                       socket_.state() == QAbstractSocket::UnconnectedState;
            },
            timeoutMs);
    }

private:
    QTcpSocket socket_;
    QByteArray received_;
    bool upgraded_ = false;
};

TEST_F(HostileInputTest, UnauthenticatedSocketsHoldOnlyASmallMessage) {
    // Unfinished fragments add up; the socket is closed long before megabytes pile up.
    RawWebSocket raw(server.port());
    ASSERT_TRUE(raw.upgraded());
    // The session is counted before it signs in, so the drop to 0 further down shows that the
    // server let go of it.
    ASSERT_TRUE(waitUntil([&] { return server.sessionCount() == 1; }));
    const QByteArray piece(16 * 1024, 'a');
    // Opcode 0x1 starts the message and 0x0 continues it. No frame is marked final, so the 9
    // pieces of 16 KiB, 144 KiB in all, remain one unfinished message that the server has to
    // buffer.
    raw.sendFrame(0x1, piece, false);
    for (int i = 0; i < 8; ++i) raw.sendFrame(0x0, piece, false);
    EXPECT_TRUE(raw.waitClosedByServer());
    EXPECT_TRUE(waitUntil([&] { return server.sessionCount() == 0; }));

    // One large message before "auth" closes the socket; after it, it is an ordinary
    // frame (answered, the socket stays).
    const QString large = QStringLiteral(R"({"type":"ping","pad":")") + QString(200 * 1024, 'p') +
                          QStringLiteral("\"}");
    WsClient stranger(server.wsUrl());
    ASSERT_TRUE(stranger.isOpen());
    stranger.sendText(large);
    EXPECT_TRUE(stranger.waitClosed());
    // No "pong" means the message was dropped unread, not answered and then followed by a close.
    EXPECT_TRUE(stranger.all("pong").isEmpty());

    const Account a = makeUser("amy");
    auto amy = connect(a, "d");
    amy->sendText(large);
    // The same text that closed the stranger's socket is answered here, so the small bound applies
    // only until sign-in.
    EXPECT_TRUE(amy->take("pong"));
    EXPECT_TRUE(amy->isOpen());
}

TEST_F(HostileInputTest, ASignedInSocketHoldsOnlyABoundedMessage) {
    // Signed in, a socket may still not make the server hold megabytes: a message
    // announced beyond the bound, or fragments that add up past it, close the socket
    // before their bytes pile up.
    const Account a = makeUser("amy");
    const QByteArray piece(64 * 1024, 'a');
    struct Case {
        const char* name;
        std::function<void(RawWebSocket&)> send;
    };
    // The first case sends 64 KiB of the 8 MiB it announces, so the close has to follow from the
    // length in the header. The second sends 1 + 47 pieces of 64 KiB, which makes 3 MiB, and stops
    // early once the socket is closed.
    const Case cases[] = {
        {"one frame announcing 8 MiB",
         [&](RawWebSocket& raw) { raw.sendFrameStart(0x1, 8 * 1024 * 1024, true, piece); }},
        {"fragments adding up to 3 MiB",
         [&](RawWebSocket& raw) {
             raw.sendFrame(0x1, piece, false);
             for (int i = 1; i < 48 && raw.isConnected(); ++i) raw.sendFrame(0x0, piece, false);
         }},
    };
    for (const Case& c : cases) {
        RawWebSocket raw(server.port());
        ASSERT_TRUE(raw.upgraded());
        // Signing in first lifts the small bound for strangers, so what closes the socket next is
        // the larger one.
        ASSERT_TRUE(raw.auth(a.token)) << c.name;
        c.send(raw);
        EXPECT_TRUE(raw.waitClosedByServer()) << c.name;
        // Waits until the account has no session left, so the next case starts from none.
        EXPECT_TRUE(waitUntil([&] { return server.sessionsOf(a.id).isEmpty(); })) << c.name;
    }
    // An ordinary large frame is still taken.
    auto amy = connect(a, "d");
    // Half a mebibyte must pass while 3 MiB must not, so the bound has to lie between the two.
    const QString large = QStringLiteral(R"({"type":"ping","pad":")") + QString(512 * 1024, 'p') +
                          QStringLiteral("\"}");
    amy->sendText(large);
    EXPECT_TRUE(amy->take("pong"));
    EXPECT_TRUE(amy->isOpen());
}

TEST_F(HostileInputTest, AnAccountHoldsTenSocketsAndTheOldestMakeRoom) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    std::vector<std::unique_ptr<WsClient>> sockets;
    // The sockets sign in one after another, so their index is also their order of age.
    for (int i = 0; i < 10; ++i) sockets.push_back(connect(a, QStringLiteral("d%1").arg(i)));
    auto ben = connect(b, "d");
    EXPECT_EQ(server.sessionsOf(a.id).size(), 10);
    EXPECT_TRUE(sockets.front()->isOpen());

    // Each further socket closes the oldest one with a close frame.
    for (int i = 10; i < 13; ++i) {
        sockets.push_back(connect(a, QStringLiteral("d%1").arg(i)));
        // Socket 10 pushes out socket 0, 11 pushes out 1, and 12 pushes out 2.
        WsClient& oldest = *sockets[size_t(i - 10)];
        ASSERT_TRUE(oldest.waitClosed()) << i;
        // The code is checked so that an orderly close by the server is told apart from a dropped
        // connection.
        EXPECT_EQ(oldest.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated) << i;
    }
    EXPECT_EQ(server.sessionsOf(a.id).size(), 10);
    // Sockets 3 to 12 are the ten that remain. A ping shows that each still works and is not
    // merely open on this side.
    for (size_t i = 3; i < sockets.size(); ++i) {
        EXPECT_TRUE(sockets[i]->isOpen()) << i;
        sockets[i]->send({{"type", "ping"}});
        EXPECT_TRUE(sockets[i]->take("pong")) << i;
    }
    EXPECT_TRUE(ben->isOpen());
    // The limit is per account: amy's thirteen sign-ins cost ben nothing.
    EXPECT_EQ(server.sessionsOf(b.id).size(), 1);
}

TEST_F(HostileInputTest, SocketsThatNeverAuthenticateAreClosed) {
    const Account a = makeUser("amy");
    auto amy = connect(a, "d");  // signed in under the default deadline
    // Set only after amy is in, so the short deadline meets just the two sockets opened below.
    server.setAuthTimeout(200);
    WsClient silent(server.wsUrl());
    WsClient pinging(server.wsUrl());  // pings are answered but do not sign in
    ASSERT_TRUE(silent.isOpen());
    pinging.send({{"type", "ping"}});
    EXPECT_TRUE(silent.waitClosed());
    EXPECT_TRUE(pinging.waitClosed());
    // Runs longer than another whole deadline of 200 ms, so a timer that ignored amy's sign-in
    // would have closed her socket by now.
    pump(250);
    EXPECT_TRUE(amy->isOpen());
    EXPECT_EQ(server.sessionCount(), 1);
    amy->send({{"type", "ping"}});
    EXPECT_TRUE(amy->take("pong"));
}

// ---- out of file descriptors --------------------------------------------------------

TEST(DevServerUnderLimits, OutOfDescriptorsItPausesInsteadOfSpinningAndRecovers) {
    // cpuTicks() is negative where the system has no /proc, and without it the load cannot be
    // measured.
    if (cpuTicks(QCoreApplication::applicationPid()) < 0) GTEST_SKIP() << "no /proc";
    // The limit of 64 descriptors is given to the child alone; this process needs 90 sockets of
    // its own.
    const auto child = startChildServer({QStringLiteral("--memory")}, RLIMIT_NOFILE, 64);
    ASSERT_TRUE(child);
    // More connections than the child has descriptors: the rest wait in its listen
    // queue (which takes about 50).
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 90; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, quint16(child->port));
        ASSERT_TRUE(socket->waitForConnected(3000));
        sockets.push_back(std::move(socket));
    }
    // Lets the child run into its limit before the measurement starts, so start-up work is not
    // counted.
    pump(200);
    const qint64 pid = child->process->processId();
    const long before = cpuTicks(pid);
    QElapsedTimer timer;
    timer.start();
    pump(600);
    // Ticks divided by ticks per second give CPU seconds, and dividing by the elapsed seconds
    // gives the share of one core. At 100 ticks per second, 6 ticks in 0.6 s are 0.06 / 0.6 = 0.1.
    // A loop that retries accept without a pause would come close to 1.
    const double share = double(cpuTicks(pid) - before) / double(sysconf(_SC_CLK_TCK)) /
                         (double(timer.elapsed()) / 1000.0);
    EXPECT_LT(share, 0.25) << "the server used " << share * 100 << " % of a core while waiting";

    // Once descriptors are free again it answers.
    sockets.clear();
    Http http;
    const HttpAnswer cdn = http.get(QUrl(child->origin() + QStringLiteral("/config/cdn.json")));
    EXPECT_EQ(cdn.status, 200);
}

// ---- uploads ---------------------------------------------------------------------------

// Uploads against an in-memory store and against a file-backed one.
class MultipartCompleteTest : public ::testing::TestWithParam<bool> {
protected:
    // Starts its own server because the test parameter picks the store: a database file in the
    // temporary directory, or no path for memory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const bool onDisk = GetParam();
        ASSERT_TRUE(server.start(0, onDisk ? dir.filePath("dev.db") : QString()))
            << server.lastError().toStdString();
        const QString id = server.addUser("amy", "pw");
        token = server.issueToken(id);
    }
    QUrl api(const QString& path) const { return QUrl(server.baseUrl() + path); }
    struct Upload {
        QJsonObject ids;  // key and uploadId
        QStringList urls;
    };
    // Opens an upload and returns what the later steps need: ids is the start of the "complete"
    // body, and urls[0] is the address of part 1. A failed init leaves urls empty, so the caller
    // checks their number.
    Upload init(qint64 fileSize, qint64 partSize) {
        const HttpAnswer answer = http.postJson(api("/api/upload/multipart/init"),
                                                {{"extension", "bin"},
                                                 {"category", "files"},
                                                 {"contentType", "application/octet-stream"},
                                                 {"fileSize", fileSize},
                                                 {"partSize", partSize}},
                                                token);
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        const QJsonObject data = answer.json.value("data").toObject();
        Upload u{QJsonObject{{"key", data.value("key")}, {"uploadId", data.value("uploadId")}}, {}};
        for (const QJsonValue& v : data.value("presignedUrls").toArray())
            u.urls.append(v.toString());
        return u;
    }
    // Uploads one part and returns its etag unchanged, the form in which complete() has to name
    // it. A part uploaded again gets the etag of its new bytes.
    QString put(const QString& url, const QByteArray& bytes) {
        const HttpAnswer answer = http.call("PUT", QUrl(url), bytes);
        EXPECT_EQ(answer.status, 200);
        return QString::fromLatin1(answer.headers.value("etag"));
    }
    HttpAnswer complete(const Upload& u, const QJsonArray& parts) {
        QJsonObject body = u.ids;
        body.insert("parts", parts);
        return http.postJson(api("/api/upload/multipart/complete"), body, token);
    }

    // Declared before the server and so destroyed after it: the database is closed before its
    // directory is removed.
    QTemporaryDir dir;
    DevServer server;
    Http http;
    QString token;
};

TEST_P(MultipartCompleteTest, ThePartListIsCheckedBeforeAnyByteIsCopied) {
    const qint64 partSize = 256 * 1024;
    const int count = 6;
    // Declares 6 parts of 256 KiB, 1.5 MiB in total.
    const Upload u = init(partSize * count, partSize);
    ASSERT_EQ(u.urls.size(), count);

    // Part 1 holds far more than its share; the list then names part 1 six times.
    const QByteArray oversized = randomBytes(partSize * 4);
    const QString firstTag = put(u.urls[0], oversized);
    QJsonArray sameTag, sameNumber;
    for (int i = 0; i < count; ++i) {
        // This list has the right numbers but the tag of part 1 throughout; the one below repeats
        // the number as well.
        sameTag.append(QJsonObject{{"partNumber", i + 1}, {"etag", firstTag}});
        sameNumber.append(QJsonObject{{"partNumber", 1}, {"etag", firstTag}});
    }
    EXPECT_EQ(complete(u, sameTag).status, 400);     // parts 2..6 were never uploaded
    EXPECT_EQ(complete(u, sameNumber).status, 400);  // not in order

    // Every part present, but part 1 too long: the total is not the declared size.
    const QByteArray whole = randomBytes(partSize * count, 11);
    QJsonArray parts{QJsonObject{{"partNumber", 1}, {"etag", firstTag}}};
    for (int i = 1; i < count; ++i)
        parts.append(QJsonObject{{"partNumber", i + 1},
                                 {"etag", put(u.urls[i], whole.mid(i * partSize, partSize))}});
    // The parts add up to 1 MiB + 5 × 256 KiB = 2.25 MiB against the declared 1.5 MiB.
    const HttpAnswer wrongSize = complete(u, parts);
    EXPECT_EQ(wrongSize.status, 400);
    EXPECT_FALSE(wrongSize.json.value("message").toString().isEmpty());

    // Part 1 uploaded again at its size: the object is the concatenation.
    parts[0] = QJsonObject{{"partNumber", 1}, {"etag", put(u.urls[0], whole.left(partSize))}};
    // Three refusals have not ended the upload: the same id can still be completed once its parts
    // are right.
    const HttpAnswer done = complete(u, parts);
    ASSERT_EQ(done.status, 200) << done.body.toStdString();
    const HttpAnswer got =
        http.get(QUrl(done.json.value("data").toObject().value("url").toString()));
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == whole);
    // The etag is the quoted MD5 of the whole object, not a value combined from the tags of its
    // parts.
    const QByteArray md5 =
        '"' + QCryptographicHash::hash(whole, QCryptographicHash::Md5).toHex() + '"';
    EXPECT_EQ(got.headers.value("etag"), md5);
}

INSTANTIATE_TEST_SUITE_P(Stores, MultipartCompleteTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OnDisk" : "InMemory"; });

// The executable with the default seed in half a gigabyte of address space, and
// alice signed in to it: a server that runs away takes the child down, not the test.
struct SignedInChildServer {
    std::unique_ptr<ChildServer> child;
    QString api;  // origin + "/appserver/api"
    QString token;
};

// If the child does not start, the token is empty too, and a failed login also leaves it empty.
// Callers therefore check both before they go on.
SignedInChildServer startSignedInChildServer(Http& http) {
    SignedInChildServer s;
    s.child = startChildServer(
        {QStringLiteral("--memory"), QStringLiteral("--seed"), QStringLiteral("default")},
        RLIMIT_AS, 512L * 1024 * 1024);
    if (!s.child) return s;
    s.api = s.child->origin() + QStringLiteral("/appserver/api");
    // An account that the default seed brings along.
    const HttpAnswer login = http.postJson(QUrl(s.api + "/auth/login"),
                                           {{"username", "alice"}, {"password", "alice123"}});
    s.token = login.json.value("token").toString();
    return s;
}

TEST(DevServerUnderLimits, AThousandPartListNamingOnePartDoesNotExhaustMemory) {
    // Half a gigabyte of address space is plenty for the server and one 8 MiB part,
    // and far from the part size times the part count.
    Http http;
    const SignedInChildServer server = startSignedInChildServer(http);
    ASSERT_TRUE(server.child && !server.token.isEmpty());
    // A thousand parts of 64 KiB declare 62.5 MiB. Joining the 8 MiB part uploaded below a
    // thousand times would need nearly 8 GiB, far beyond the child's 512 MiB.
    const qint64 partSize = 64 * 1024;
    const HttpAnswer init = http.postJson(QUrl(server.api + "/upload/multipart/init"),
                                          {{"extension", "bin"},
                                           {"category", "files"},
                                           {"fileSize", partSize * 1000},
                                           {"partSize", partSize}},
                                          server.token);
    ASSERT_EQ(init.status, 200);
    const QJsonObject data = init.json.value("data").toObject();
    const QString firstUrl = data.value("presignedUrls").toArray().at(0).toString();
    const HttpAnswer put = http.call("PUT", QUrl(firstUrl), QByteArray(8 * 1024 * 1024, 'z'));
    ASSERT_EQ(put.status, 200);
    QJsonArray parts;
    // The numbers run from 1 to 1000 in good order, so only the tags and the absent parts give the
    // list away.
    for (int i = 0; i < 1000; ++i)
        parts.append(QJsonObject{{"partNumber", i + 1},
                                 {"etag", QString::fromLatin1(put.headers.value("etag"))}});
    const HttpAnswer done = http.postJson(
        QUrl(server.api + "/upload/multipart/complete"),
        {{"key", data.value("key")}, {"uploadId", data.value("uploadId")}, {"parts", parts}},
        server.token);
    EXPECT_EQ(done.status, 400);
    // A refusal alone is not enough: the child must have survived it and must still answer.
    EXPECT_EQ(server.child->process->state(), QProcess::Running);
    EXPECT_EQ(http.get(QUrl(server.child->origin() + "/config/cdn.json")).status, 200);
}

TEST(DevServerUnderLimits, MultipartInitChecksSizesBeforeCountingParts) {
    Http http;
    const SignedInChildServer server = startSignedInChildServer(http);
    ASSERT_TRUE(server.child && !server.token.isEmpty());
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kLimit = 512LL * 1024 * 1024;
    struct Case {
        const char* name;
        // Held as JSON values, not integers, so that rows can carry text, fractions and numbers
        // beyond 64 bits.
        QJsonValue fileSize;
        QJsonValue partSize;
        int status;
        int parts;  // presigned addresses in a 200 answer
    };
    // Rounding up as (file + part - 1) / part overflows for a part size of 2^63 - 1, so sizes have
    // to be checked before any such sum. The part count may reach 10000 but not 10001, a part may
    // be as large as the 512 MiB file limit but no larger, and 3 bytes in parts of 2 make 2 parts.
    // Only a file that is too large gives 413.
    const Case cases[] = {
        {"part size at the 64-bit limit", 2, kMax, 400, 0},
        {"both at the 64-bit limit", kMax, kMax, 400, 0},
        {"part size beyond the file limit", 2, kLimit + 1, 400, 0},
        {"zero part size", 2, 0, 400, 0},
        {"negative part size", 2, -1, 400, 0},
        {"fractional part size", 10, 2.5, 400, 0},
        {"part size beyond 64 bits", 10, 1e300, 400, 0},
        {"part size as text", 10, "5", 400, 0},
        {"zero file size", 0, 1, 400, 0},
        {"negative file size", -10, 1, 400, 0},
        {"file size at the 64-bit limit", kMax, 1, 413, 0},
        {"one part too many", 10001, 1, 400, 0},
        {"the most parts", 10000, 1, 200, 10000},
        {"whole file in one part", kLimit, kLimit, 200, 1},
        {"two parts, the second short", 3, 2, 200, 2},
    };
    for (const Case& c : cases) {
        QJsonObject body{{"extension", "bin"}, {"category", "files"}, {"fileSize", c.fileSize}};
        body.insert("partSize", c.partSize);
        // The time limit of 5000 turns a server that is stuck counting parts into a failed row
        // instead of a hanging test.
        const HttpAnswer answer =
            http.call("POST", QUrl(server.api + "/upload/multipart/init"),
                      QJsonDocument(body).toJson(QJsonDocument::Compact), server.token, {}, 5000);
        EXPECT_EQ(answer.status, c.status) << c.name << ": " << answer.body.left(120).toStdString();
        // A refusal has no "data", which reads as an empty list, so the same check holds for
        // refused and accepted rows.
        EXPECT_EQ(answer.json.value("data").toObject().value("presignedUrls").toArray().size(),
                  c.parts)
            << c.name;
    }
    EXPECT_EQ(server.child->process->state(), QProcess::Running);
    EXPECT_EQ(http.get(QUrl(server.child->origin() + "/config/cdn.json")).status, 200);
}

TEST_F(HostileInputTest, APartAddressTakesNothingOnceItsUploadEnded) {
    const Account a = makeUser("amy");
    // Four bytes in parts of two, so each upload has exactly two part addresses.
    const auto init = [&] {
        const HttpAnswer answer = http.postJson(
            api("/api/upload/multipart/init"),
            {{"extension", "bin"}, {"category", "files"}, {"fileSize", 4}, {"partSize", 2}},
            a.token);
        EXPECT_EQ(answer.status, 200);
        return answer.json.value("data").toObject();
    };
    const auto ids = [](const QJsonObject& data) {
        return QJsonObject{{"key", data.value("key")}, {"uploadId", data.value("uploadId")}};
    };
    const auto partUrl = [](const QJsonObject& data, int i) {
        return QUrl(data.value("presignedUrls").toArray().at(i).toString());
    };

    // Aborted with one part stored: neither part address takes bytes any more.
    const QJsonObject aborted = init();
    ASSERT_EQ(http.call("PUT", partUrl(aborted, 0), "ab").status, 200);
    ASSERT_EQ(http.postJson(api("/api/upload/multipart/abort"), ids(aborted), a.token).status, 200);
    // Tries both the part that was stored before the abort and the one that never was.
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer late = http.call("PUT", partUrl(aborted, i), "zz");
        EXPECT_EQ(late.status, 404) << "part " << i + 1 << " after abort";
        EXPECT_FALSE(late.json.value("message").toString().isEmpty());
    }
    const QString uploadId = aborted.value("uploadId").toString();
    // Stored parts are kept under "parts/", the upload id and the part number. The abort must
    // remove part 1, and the late PUTs must not bring either back.
    EXPECT_TRUE(server.object("parts/" + uploadId + "/1").isEmpty());
    EXPECT_TRUE(server.object("parts/" + uploadId + "/2").isEmpty());

    // Completed: the object stays as completed, a late part changes nothing.
    const QJsonObject done = init();
    QJsonArray parts;
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer put = http.call("PUT", partUrl(done, i), i == 0 ? "ab" : "cd");
        ASSERT_EQ(put.status, 200);
        parts.append(QJsonObject{{"partNumber", i + 1},
                                 {"etag", QString::fromLatin1(put.headers.value("etag"))}});
    }
    QJsonObject complete = ids(done);
    complete.insert("parts", parts);
    ASSERT_EQ(http.postJson(api("/api/upload/multipart/complete"), complete, a.token).status, 200);
    // Had this late part been taken in, the object would read "abzz" instead of "abcd".
    EXPECT_EQ(http.call("PUT", partUrl(done, 1), "zz").status, 404);
    EXPECT_EQ(server.object(done.value("key").toString()), QByteArray("abcd"));

    // An upload still open takes its parts as before.
    const QJsonObject open = init();
    EXPECT_EQ(http.call("PUT", partUrl(open, 0), "ab").status, 200);
}

TEST_F(HostileInputTest, PresignedAddressesExpire) {
    const Account a = makeUser("amy");
    server.setPresignedUrlLifetime(600);
    const HttpAnswer presign = http.postJson(
        api("/api/upload/direct/presign"), {{"extension", "txt"}, {"category", "files"}}, a.token);
    ASSERT_EQ(presign.status, 200);
    const QJsonObject data = presign.json.value("data").toObject();
    const QUrl putUrl(data.value("putUrl").toString());
    const qint64 expires = QUrlQuery(putUrl).queryItemValue("expires").toLongLong();
    // The address carries its expiry in seconds. The tolerance of 5 allows for the time between
    // the server's reading of the clock and this one.
    EXPECT_NEAR(double(expires), double(QDateTime::currentSecsSinceEpoch() + 600), 5.0);
    ASSERT_EQ(http.call("PUT", putUrl, "first").status, 200);

    // A later expiry written into the address breaks its signature.
    QUrl extended = putUrl;
    QUrlQuery query(putUrl);
    // addQueryItem() appends and does not replace, so without the removal the address would carry
    // two expiry values.
    query.removeQueryItem("expires");
    query.addQueryItem("expires", QString::number(expires + 86400));
    extended.setQuery(query);
    EXPECT_EQ(http.call("PUT", extended, "forged").status, 403);

    // Past its expiry the same address, replayed, is refused and the object stays.
    server.advanceClock(601 * 1000);
    const HttpAnswer replay = http.call("PUT", putUrl, "replayed");
    EXPECT_EQ(replay.status, 403);
    EXPECT_FALSE(replay.json.value("message").toString().isEmpty());
    // The read address still works after the upload address has expired, and it shows neither the
    // forged nor the replayed bytes.
    EXPECT_EQ(http.get(QUrl(data.value("fileUrl").toString())).body, QByteArray("first"));

    // Multipart part addresses expire the same way; fresh ones work.
    const HttpAnswer init = http.postJson(
        api("/api/upload/multipart/init"),
        {{"extension", "bin"}, {"category", "files"}, {"fileSize", 10}, {"partSize", 10}}, a.token);
    const QUrl partUrl(init.json.value("data").toObject().value("presignedUrls")[0].toString());
    // This address was issued after the clock moved, so its 600 s count from the new time. The
    // second jump then takes it past its own expiry.
    EXPECT_EQ(http.call("PUT", partUrl, "0123456789").status, 200);
    server.advanceClock(601 * 1000);
    EXPECT_EQ(http.call("PUT", partUrl, "0123456789").status, 403);
}

}  // namespace
}  // namespace zelvora::test
