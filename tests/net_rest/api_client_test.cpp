/*
 * Drives ApiClient against the local devserver, or against a bare TCP peer where the behaviour of
 * the socket matters, and checks tokens, error mapping, resends, time-outs and the response cache.
 * A typical test awaits a call and compares its result with what the server recorded, so a resend
 * shows as an extra arrival and a cache hit as a missing one. get() and getUser() give a mapped
 * ApiResult, while send() gives the raw NetResponse that toResult() can map afterwards. Records,
 * faults and cached answers last beyond a single call, so loops over cases clear whatever would
 * spill into the next one.
 */
#include "net/api_client.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "net/response_cache.h"
#include "rest_fixture.h"
#include "support/async.h"

namespace zelvora {
namespace {

using test::await;

// Every test gets a fresh client with no token and an empty cache, pointed at the fixture's
// server.
class ApiClientTest : public test::RestFixture {
protected:
    void SetUp() override {
        RestFixture::SetUp();
        api = std::make_unique<ApiClient>(server->baseUrl());
    }
    void TearDown() override {
        // The client goes first, while the server it may still have connections to is there.
        api.reset();
        RestFixture::TearDown();
    }
    QString userPath() const { return QStringLiteral("/api/user/") + userId; }
    std::unique_ptr<ApiClient> api;
};

TEST_F(ApiClientTest, BearerHeaderFollowsTokenAndSkipAuth) {
    struct Case {
        bool withToken;
        bool skipAuth;
        bool expectHeader;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "token=" << c.withToken << " skipAuth=" << c.skipAuth);
        server->clearRecords();
        // The user answer stays fresh for 60 s. A copy kept from the previous case could answer
        // this one, and then no request would be recorded.
        api->clearCache();
        // An empty string means that there is no token.
        api->setToken(c.withToken ? token : QString());
        RequestOptions opts;
        opts.skipAuth = c.skipAuth;
        await(api->get(userPath(), {}, opts));
        const auto recorded = requestsTo(QStringLiteral("/appserver/api/user/"));
        // Fatal, because the checks below index the first record.
        ASSERT_EQ(recorded.size(), 1);
        if (c.expectHeader)
            EXPECT_EQ(recorded[0].headers.value("authorization"), "Bearer " + token.toUtf8());
        else
            EXPECT_FALSE(recorded[0].headers.contains("authorization"));
    }
}

// The two calls use different paths, so the second cannot come from the response cache and needs
// the token itself. One read for both shows that the client kept what the reader gave it.
TEST_F(ApiClientTest, StoredTokenIsReadOnceAndCached) {
    int reads = 0;
    api->setTokenReader([this, &reads]() -> QCoro::Task<QString> {
        ++reads;
        co_return QString(token);
    });
    const ApiResult first = await(api->get(userPath()));
    const ApiResult second = await(api->get(QStringLiteral("/api/friend/list")));
    EXPECT_TRUE(first.success);
    EXPECT_TRUE(second.success);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(api->token(), token);
}

// An empty answer from the reader is not remembered as "no token", so a token stored later can
// still be picked up by the next request.
TEST_F(ApiClientTest, MissingStoredTokenIsAskedForAgain) {
    int reads = 0;
    api->setTokenReader([&reads]() -> QCoro::Task<QString> {
        ++reads;
        co_return QString();
    });
    await(api->get(userPath()));
    await(api->get(userPath()));
    EXPECT_EQ(reads, 2);
}

TEST_F(ApiClientTest, UnauthorizedEndsSessionOnlyWithoutSkipAuth) {
    for (const bool skipAuth : {false, true}) {
        SCOPED_TRACE(skipAuth ? "skipAuth" : "authenticated");
        // Set in each round, because the 401 of the first round clears it.
        api->setToken(QStringLiteral("expired-token"));
        // A new spy for each round, so its count starts at zero.
        QSignalSpy spy(api.get(), &ApiClient::unauthorized);
        RequestOptions opts;
        opts.skipAuth = skipAuth;
        server->failNextRequests(1, 401, QStringLiteral("/appserver/api/user/"));
        const ApiResult r = await(api->get(userPath(), {}, opts));
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.statusCode, 401);
        EXPECT_EQ(r.message, QStringLiteral("登录已过期，请重新登录"));
        // A request sent without the token says nothing about whether that token is still valid,
        // so its 401 keeps the token and emits no signal. The message in the result is the same
        // either way.
        if (skipAuth) {
            EXPECT_EQ(spy.count(), 0);
            EXPECT_EQ(api->token(), QStringLiteral("expired-token"));
        } else {
            ASSERT_EQ(spy.count(), 1);
            EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("登录已过期，请重新登录"));
            EXPECT_TRUE(api->token().isEmpty());
        }
    }
}

TEST_F(ApiClientTest, EveryParallel401RunsTheLogoutRoad) {
    api->setToken(QStringLiteral("bad"));
    QSignalSpy spy(api.get(), &ApiClient::unauthorized);
    // Both requests are started before either is awaited. The first 401 clears the token, yet the
    // second still emits the signal, so a listener has to cope with being told more than once.
    auto a = api->get(userPath());
    auto b = api->get(QStringLiteral("/api/friend/list"));
    await(std::move(a));
    await(std::move(b));
    EXPECT_EQ(spy.count(), 2);
}

// Marks the response as BadStatus whatever the status is, so it suits failures only.
NetResponse answer(int status, const QByteArray& body) {
    NetResponse r;
    r.status = status;
    r.error = HttpErrorKind::BadStatus;
    r.body = body;
    return r;
}

// The status keeps its default, which comes out as a statusCode of 0 in the mapped result.
NetResponse noAnswer(const QString& text) {
    NetResponse r;
    r.error = HttpErrorKind::Connection;
    r.errorText = text;
    return r;
}

// A code is passed on as text, so the number 7 becomes "7", and a missing one is JSON null. A
// message that is not text is written out as compact JSON. Bodies that are no JSON object, such as
// plain text, a list or nothing, give a general message with the status in it.
TEST(ApiErrorResult, MapsAnswersAndFailures) {
    struct Case {
        const char* name;
        NetResponse response;
        QString message;
        QJsonValue code;
        int status;
    } cases[] = {
        {"json message and numeric code", answer(401, R"({"message":"x","code":7})"),
         QStringLiteral("x"), QStringLiteral("7"), 401},
        {"json text code", answer(400, R"({"message":"bad","code":"E_BAD"})"),
         QStringLiteral("bad"), QStringLiteral("E_BAD"), 400},
        {"json without message", answer(503, R"({"success":false})"),
         QStringLiteral("服务器错误 503"), QJsonValue(QJsonValue::Null), 503},
        {"non-text message", answer(500, R"({"message":{"k":1}})"), QStringLiteral(R"({"k":1})"),
         QJsonValue(QJsonValue::Null), 500},
        {"text body", answer(500, "Internal Server Error"), QStringLiteral("服务器错误 500"),
         QJsonValue(QJsonValue::Null), 500},
        {"list body", answer(404, "[1,2]"), QStringLiteral("服务器错误 404"),
         QJsonValue(QJsonValue::Null), 404},
        {"empty body", answer(502, ""), QStringLiteral("服务器错误 502"),
         QJsonValue(QJsonValue::Null), 502},
        {"no answer, no text", noAnswer(QString()), QStringLiteral("网络错误"),
         QJsonValue(QJsonValue::Null), 0},
        {"no answer with text", noAnswer(QStringLiteral("network error: refused")),
         QStringLiteral("network error: refused"), QJsonValue(QJsonValue::Null), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ApiResult r = ApiClient::apiErrorResult(c.response);
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.statusCode, c.status);
        // A failure is written out without a data key at all, not with a null one.
        const QJsonObject json = r.toJson();
        EXPECT_FALSE(json.contains(QStringLiteral("data")));
        EXPECT_EQ(json.value(QStringLiteral("success")), QJsonValue(false));
    }
}

// The same mapping seen through a real request: the text of the body is dropped, and the caller
// gets the general message with the status.
TEST_F(ApiClientTest, ServerErrorWithTextBodyIsMapped) {
    api->setToken(token);
    server->failNextRequests(1, 500, QStringLiteral("/appserver/api/user/"), "upstream broke");
    const ApiResult r = await(api->getUser(userId));
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("服务器错误 500"));
    EXPECT_EQ(r.statusCode, 500);
    EXPECT_TRUE(r.code.isNull());
}

// The result carries both forms: data is the inner value of the answer, and body is the whole
// object, including its success field.
TEST_F(ApiClientTest, SuccessfulAnswerPassesTheBodyThrough) {
    api->setToken(token);
    const ApiResult r = await(api->getUser(userId));
    ASSERT_TRUE(r.success);
    EXPECT_EQ(r.statusCode, 200);
    EXPECT_EQ(r.data.toObject().value(QStringLiteral("id")).toString(), userId);
    EXPECT_EQ(r.body.value(QStringLiteral("success")), QJsonValue(true));
}

// The id holds a slash, dots, a question mark, a hash, a space and a non-ASCII letter. Joined in
// unescaped, it would change the path or begin a query. The recorded path gives the id back
// unchanged and the query is empty, so all of it travelled as one segment.
TEST_F(ApiClientTest, OutsideIdsStayOnePathSegment) {
    api->setToken(token);
    const QString id = QStringLiteral("a/../b?x=1#frag 空");
    const ApiResult r = await(api->getUser(id));
    EXPECT_EQ(r.statusCode, 404);
    const auto recorded = requestsTo(QStringLiteral("/appserver/api/user/"));
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].path, QStringLiteral("/appserver/api/user/") + id);
    EXPECT_TRUE(recorded[0].query.isEmpty());
}

// Exactly one slash ends up between base and path, whether the base ends with one, the path begins
// with one, or both. A path that is itself an absolute URL replaces the base.
TEST(ApiClientUrls, PathsAreJoinedAsText) {
    struct Case {
        const char* base;
        const char* path;
        const char* url;
    } cases[] = {
        {"https://h/appserver", "/api/user/1", "https://h/appserver/api/user/1"},
        {"https://h/appserver/", "/api/user/1", "https://h/appserver/api/user/1"},
        {"https://h/appserver", "api/x", "https://h/appserver/api/x"},
        {"https://h/appserver", "https://other/abs", "https://other/abs"},
    };
    for (const Case& c : cases) {
        ApiClient api(QString::fromUtf8(c.base));
        EXPECT_EQ(api.urlFor(QString::fromUtf8(c.path)), QString::fromUtf8(c.url))
            << c.base << c.path;
    }
}

TEST_F(ApiClientTest, RequestStartedBeforeBaseChangeKeepsItsUrl) {
    api->setToken(token);
    // The delay keeps the first request unanswered while the base is changed under it.
    server->setRequestDelay(150, QStringLiteral("/appserver/api/user/"));
    auto pending = api->get(userPath());
    api->setBaseUrl(QStringLiteral("http://127.0.0.1:9/elsewhere"));
    const ApiResult r = await(std::move(pending));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(api->urlFor(QStringLiteral("/api/x")),
              QStringLiteral("http://127.0.0.1:9/elsewhere/api/x"));
}

// A refused connection is tried again after 200 ms and after another 400 ms:
// reopening the port at a given moment shows which attempt got through.
TEST_F(ApiClientTest, RefusedConnectionIsRetriedTwiceAt200And400Ms) {
    // Reopening at 100 ms lets the second attempt through at about 200 ms, so the upper limit of
    // 580 lies before the third. Reopening at 400 ms leaves only the third, at about 600 ms. A
    // POST is retried here as well, since a refused connection never carried the request.
    struct Case {
        QByteArray method;
        int reopenAtMs;  // -1: never
        qint64 minArrivalMs, maxArrivalMs;
    } cases[] = {
        {"GET", 100, 170, 580},
        {"GET", 400, 560, 1500},
        {"POST", 400, 560, 1500},
        {"GET", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.method.constData() << " reopen " << c.reopenAtMs);
        ApiClient fresh(server->baseUrl());  // no kept-alive connection from an earlier case
        fresh.setToken(token);
        server->clearRecords();
        // Set up before the port is closed and the call is made, so that no arrival is missed.
        recordArrivals(QStringLiteral("/appserver/api/"));
        server->setRefuseConnections(true);
        if (c.reopenAtMs >= 0)
            QTimer::singleShot(c.reopenAtMs, server.get(),
                               [this] { server->setRefuseConnections(false); });
        NetRequest req;
        req.method = c.method;
        req.url = c.method == "GET" ? QStringLiteral("/api/friend/requests")
                                    : QStringLiteral("/api/push/apns-token/clear");
        if (c.method == "POST") req.body = "{\"k\":1}";
        QElapsedTimer elapsed;
        elapsed.start();
        const NetResponse r = await(fresh.send(req));
        if (c.reopenAtMs < 0) {
            EXPECT_EQ(r.error, HttpErrorKind::Connection);
            EXPECT_GE(elapsed.elapsed(), 560);  // 600 ms of waits; coarse timers may fire 5% early
            EXPECT_TRUE(arrivals.isEmpty());
            // The mapped message keeps the transport's own text, and the status stays 0 because
            // nothing was answered.
            const ApiResult mapped = ApiClient::toResult(r);
            EXPECT_TRUE(mapped.message.contains(QStringLiteral("network")))
                << mapped.message.toStdString();
            EXPECT_EQ(mapped.statusCode, 0);
            server->setRefuseConnections(false);
        } else {
            EXPECT_EQ(r.status, 200);
            ASSERT_EQ(arrivals.size(), 1);
            EXPECT_GE(arrivals[0], c.minArrivalMs);
            EXPECT_LE(arrivals[0], c.maxArrivalMs);
        }
        // Removes this round's recording. Otherwise the next round would connect a second time and
        // note each arrival twice.
        QObject::disconnect(server.get(), &DevServer::requestReceived, server.get(), nullptr);
    }
}

// A connection closed after the request left: a GET is tried again (Qt's HTTP
// layer adds one resend of its own for idempotent requests), a POST never is.
TEST_F(ApiClientTest, DroppedGetIsRetriedButDroppedPostIsNot) {
    api->setToken(token);
    // The client makes three attempts for a GET. With Qt's own resend each may reach the server
    // twice, which gives the range from 3 to 6.
    struct Case {
        QByteArray method;
        QString path;
        int minSends, maxSends;
    } cases[] = {
        {"GET", QStringLiteral("/api/friend/requests"), 3, 6},
        {"POST", QStringLiteral("/api/push/apns-token/clear"), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.constData());
        server->clearRecords();
        // Several drops are queued, so that a retry meets the same fault instead of a normal
        // answer.
        server->dropNextRequests(5, QStringLiteral("/appserver") + c.path);
        NetRequest req;
        req.method = c.method;
        req.url = c.path;
        if (c.method == "POST") req.body = "{}";
        const NetResponse r = await(api->send(req));
        EXPECT_EQ(r.error, HttpErrorKind::Connection);
        const auto sends = requestsTo(QStringLiteral("/appserver") + c.path).size();
        EXPECT_GE(sends, c.minSends);
        EXPECT_LE(sends, c.maxSends);
        // A POST uses up one of the five drops; the rest are taken away here.
        server->clearFaults();
    }
}

TEST_F(ApiClientTest, StalledRequestTimesOutWithoutResend) {
    api->setToken(token);
    // Unlike a dropped connection, a missing answer is not retried even for a GET.
    for (const QByteArray& method : {QByteArray("POST"), QByteArray("GET")}) {
        SCOPED_TRACE(method.constData());
        server->clearRecords();
        const QString path = method == "POST" ? QStringLiteral("/api/push/apns-token/clear")
                                              : QStringLiteral("/api/friend/requests");
        // Only one request is stalled, so a resend would be answered normally and show up as a
        // success and a second arrival.
        server->stallNextRequests(1, QStringLiteral("/appserver") + path);
        NetRequest req;
        req.method = method;
        req.url = path;
        req.options.receiveTimeoutMs = 1000;  // the connect limit stays at 10 s
        if (method == "POST") req.body = "{\"k\":1}";
        const NetResponse r = await(api->send(req));
        EXPECT_EQ(r.error, HttpErrorKind::ReceiveTimeout);
        EXPECT_EQ(ApiClient::toResult(r).message, QStringLiteral("receive timeout"));
        // Long enough for both retry waits, 200 ms and another 400 ms, so a late resend would be
        // recorded before the count.
        test::pump(600);
        EXPECT_EQ(requestsTo(QStringLiteral("/appserver") + path).size(), 1);
    }
}

// The server may already be running a request whose body stalled half-way:
// only one that is safe to repeat is sent again.
TEST_F(ApiClientTest, SendTimeoutRetriesOnlyRequestsThatMayRunTwice) {
    const QByteArray body(24 * 1024 * 1024, 'b');  // well above loopback buffers
    // Three connections for the GET are the first attempt and its two retries. PUT and DELETE are
    // treated like POST here, although HTTP calls them idempotent.
    struct Case {
        QByteArray method;
        int sends;
    } cases[] = {{"POST", 1}, {"PATCH", 1}, {"PUT", 1}, {"DELETE", 1}, {"GET", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.constData());
        // Accepts and never reads: the body stops leaving once the socket
        // buffers are full.
        test::RawPeer peer([](QTcpSocket* s) { s->setReadBufferSize(1); });
        NetRequest req;
        req.method = c.method;
        req.url = peer.url(QStringLiteral("/upload"));
        req.body = body;
        // The limit applies to each attempt, so the GET case takes about three times as long as
        // the others, plus the waits between attempts.
        req.options.sendTimeoutMs = 700;
        const NetResponse r = await(api->send(req));
        EXPECT_EQ(r.error, HttpErrorKind::SendTimeout);
        EXPECT_EQ(ApiClient::toResult(r).message, QStringLiteral("send timeout"));
        test::pump(700);  // a retry would have connected by now
        // Counts connections, not requests, because the peer never reads a complete one.
        EXPECT_EQ(peer.accepted, c.sends);
    }
}

// The server has read the whole request and holds it. However the client's wait
// ends, a request that is not safe to repeat is never sent again: a connect
// time-out may fire after the request has left, since the transport reports its
// progress later than its socket sends. A connect limit of 1 ms makes that
// happen in about a third of the tries; a retry would then show as a second
// arrival.
TEST_F(ApiClientTest, ARequestNotSafeToRepeatReachesAStalledServerOnce) {
    const QString path = QStringLiteral("/api/push/apns-token/clear");
    const QString fullPath = QStringLiteral("/appserver") + path;
    // Counts how often the case described above really came up, so that a run in which it never
    // did can be recognised.
    int arrivedDespiteConnectTimeout = 0;
    for (const QByteArray method : {"POST", "PUT", "PATCH", "DELETE"}) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            SCOPED_TRACE(testing::Message() << method.constData() << " try " << attempt);
            server->clearRecords();
            // Enough stalls for a first attempt and two retries, so that a wrongly repeated
            // request would be held as well and not be answered.
            server->stallNextRequests(3, fullPath);
            ApiClient fresh(server->baseUrl());  // a new connection every time
            fresh.setToken(token);
            NetRequest req;
            req.method = method;
            req.url = path;
            req.body = "{\"k\":1}";
            req.options.connectTimeoutMs = 1;
            req.options.receiveTimeoutMs = 150;
            const NetResponse r = await(fresh.send(req));
            // Either time-out may end the wait, so the test asks only that there was no answer and
            // leaves the kind open.
            EXPECT_FALSE(r.hasAnswer());
            // Gives a request that had already left time to be recorded before the count.
            test::pump(50);
            const qsizetype arrivals = requestsTo(fullPath).size();
            EXPECT_LE(arrivals, 1);
            if (r.error == HttpErrorKind::ConnectTimeout && arrivals == 1)
                ++arrivedDespiteConnectTimeout;
            server->clearFaults();
        }
    }
    // Reported but not asserted, since the number depends on the timing of the machine.
    RecordProperty("arrivedDespiteConnectTimeout", arrivedDespiteConnectTimeout);
}

// A peer that takes a request body slowly, 128 KiB every 20 ms, then answers.
class SlowReadingServer : public QObject {
public:
    SlowReadingServer() {
        // The timer alone does the reading; nothing reacts to incoming data, and that is what
        // keeps the pace steady.
        connect(&tick_, &QTimer::timeout, this, [this] { take(); });
        tick_.start(20);
    }
    QString url() const { return peer_.url(QStringLiteral("/upload")); }
    qint64 bodyBytes = 0;

private:
    // One step of the timer. It collects bytes until the head is complete, then compares the size
    // of the body so far with the announced length, and answers once when everything has arrived.
    void take() {
        // There is no socket until a client connects, and the pointer becomes null again if the
        // socket is destroyed.
        if (!socket_ || answered_) return;
        // At this rate a body of 24 MiB needs 192 steps of 20 ms, about 3.8 s.
        received_ += socket_->read(128 * 1024);
        const qsizetype headEnd = received_.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        // Lower-cased, so that the header is found however the client writes its name.
        const QByteArray head = received_.left(headEnd).toLower();
        const qsizetype at = head.indexOf("content-length:");
        // The number starts 15 characters after the match, the length of "content-length:", and
        // runs to the end of that line; trimming removes the space before it.
        const qint64 length =
            head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong();
        // The four bytes taken off are the blank line that separates head and body.
        bodyBytes = received_.size() - headEnd - 4;
        if (bodyBytes < length) return;
        answered_ = true;
        // The announced length of 16 is exactly that of the JSON text, so the two have to be
        // changed together.
        socket_->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
            "Content-Length: 16\r\n\r\n{\"success\":true}");
    }
    // Declared before peer_, whose callback fills it in when a connection arrives.
    QPointer<QTcpSocket> socket_;
    test::RawPeer peer_{[this](QTcpSocket* s) {
        // Without a limit Qt would take in data as fast as it came, whatever the timer reads, and
        // the upload would no longer be slow.
        s->setReadBufferSize(256 * 1024);
        // Keeps what sits in the kernel after the client's last write small.
        s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
        socket_ = s;
    }};
    QTimer tick_;
    QByteArray received_;
    bool answered_ = false;
};

// An upload that keeps moving is not cut off by the answer's time-out, however
// long the body takes to leave.
TEST_F(ApiClientTest, SlowButMovingUploadIsNotTimedOut) {
    SlowReadingServer peer;
    NetRequest req;
    req.method = "POST";
    req.url = peer.url();
    // About 4 s to leave. The answer's limit counts only once Qt handed the last
    // byte to the kernel, whose buffers still hold a few MB to drain by then.
    req.body = QByteArray(24 * 1024 * 1024, 'u');
    // Shorter than the upload itself: counted from the start of the request, it would cut the call
    // off half-way.
    req.options.receiveTimeoutMs = 2000;
    // Longer than the whole upload, so this limit does not come into play.
    req.options.sendTimeoutMs = 10'000;
    QElapsedTimer t;
    t.start();
    const NetResponse r = await(api->send(req));
    EXPECT_EQ(r.error, HttpErrorKind::None) << r.errorText.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(peer.bodyBytes, req.body.size());
    // Makes sure that the call really outlasted the answer's limit; a faster run would prove
    // nothing.
    EXPECT_GT(t.elapsed(), 2000);
}

// The clock is moved by hand, so an entry can age by a minute without the test waiting for it.
TEST_F(ApiClientTest, GetIsServedFromMemoryWhileFreshThenRevalidated) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    api->setToken(token);
    const QString userRoute = QStringLiteral("/appserver") + userPath();

    const ApiResult first = await(api->get(userPath()));
    const ApiResult second = await(api->get(userPath()));
    ASSERT_TRUE(first.success);
    EXPECT_EQ(second.data, first.data);
    EXPECT_EQ(requestsTo(userRoute).size(), 1);  // max-age=60: from memory

    // One second past the max-age of 60 s: the entry is stale but still kept, and its ETag can be
    // sent along.
    clock.advance(61'000);
    const ApiResult third = await(api->get(userPath()));
    const auto recorded = requestsTo(userRoute);
    ASSERT_EQ(recorded.size(), 2);
    EXPECT_FALSE(recorded[1].headers.value("if-none-match").isEmpty());
    // The server sends no body with a 304. The client hands out the stored data instead and
    // reports 200, so callers never have to deal with a 304.
    EXPECT_EQ(recorded[1].status, 304);
    EXPECT_TRUE(third.success);
    EXPECT_EQ(third.statusCode, 200);
    EXPECT_EQ(third.data, first.data);

    await(api->get(userPath()));  // refreshed by the 304
    EXPECT_EQ(requestsTo(userRoute).size(), 2);
}

// The second call comes one minute after the first and sends the ETag. The third comes 300,001 ms
// after the second, just over the limit even when counted from the 304, and so asks as if nothing
// had been stored.
TEST_F(ApiClientTest, EntriesOlderThanFiveMinutesAreNotRevalidated) {
    ManualClock clock;
    Clock::setCurrent(&clock);
    api->setToken(token);
    const QString route = QStringLiteral("/appserver/api/friend/list");  // no-cache + ETag
    await(api->get(QStringLiteral("/api/friend/list")));
    clock.advance(60'000);
    await(api->get(QStringLiteral("/api/friend/list")));
    clock.advance(5 * 60'000 + 1);
    await(api->get(QStringLiteral("/api/friend/list")));
    const auto recorded = requestsTo(route);
    ASSERT_EQ(recorded.size(), 3);
    EXPECT_TRUE(recorded[0].headers.value("if-none-match").isEmpty());
    EXPECT_FALSE(recorded[1].headers.value("if-none-match").isEmpty());
    EXPECT_EQ(recorded[1].status, 304);
    EXPECT_TRUE(recorded[2].headers.value("if-none-match").isEmpty());
}

// The second call reaches the server and succeeds, so the 500 was not kept as the answer for that
// path.
TEST_F(ApiClientTest, ErrorsAreNeverCached) {
    api->setToken(token);
    server->failNextRequests(1, 500, QStringLiteral("/appserver/api/user/"));
    EXPECT_FALSE(await(api->get(userPath())).success);
    EXPECT_TRUE(await(api->get(userPath())).success);
    EXPECT_EQ(requestsTo(QStringLiteral("/appserver/api/user/")).size(), 2);
}

// The first bypassing call leaves the cache empty. The last one comes while a fresh entry exists
// and still goes to the server, without an ETag, so it gets a full 200 and not a 304.
TEST_F(ApiClientTest, ABypassingGetNeitherReadsNorFillsTheCache) {
    api->setToken(token);
    const QString route = QStringLiteral("/appserver") + userPath();
    RequestOptions bypass;
    bypass.bypassCache = true;
    ASSERT_TRUE(await(api->get(userPath(), {}, bypass)).success);
    EXPECT_EQ(api->cache().count(), 0);
    ASSERT_TRUE(await(api->get(userPath())).success);  // stored, fresh for 60 s
    ASSERT_EQ(api->cache().count(), 1);
    ASSERT_TRUE(await(api->get(userPath(), {}, bypass)).success);
    const auto recorded = requestsTo(route);
    ASSERT_EQ(recorded.size(), 3);
    EXPECT_TRUE(recorded[2].headers.value("if-none-match").isEmpty());
    EXPECT_EQ(recorded[2].status, 200);
}

TEST_F(ApiClientTest, CacheIsEmptiedOnLoginLogoutAndForcedLogout) {
    struct Case {
        const char* name;
        std::function<void(ApiClient&)> event;
    } cases[] = {
        {"logout", [](ApiClient& a) { a.setToken(QString()); }},
        {"login of another user", [](ApiClient& a) { a.setToken(QStringLiteral("other")); }},
        {"explicit clear", [](ApiClient& a) { a.clearCache(); }},
        {"forced logout (401)",
         [this](ApiClient& a) {
             // The 401 comes from a different path than the cached one, so an empty cache
             // afterwards shows that everything was dropped and not just the entry for the failing
             // request.
             server->failNextRequests(1, 401, QStringLiteral("/appserver/api/friend/requests"));
             await(a.get(QStringLiteral("/api/friend/requests")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        api->setToken(token);
        ASSERT_TRUE(await(api->get(userPath())).success);
        // Checked before the event, since a cache that was empty all along would pass the test
        // below.
        ASSERT_EQ(api->cache().count(), 1);
        c.event(*api);
        EXPECT_EQ(api->cache().count(), 0);
        // Back to the first token: returning to the same user must not bring the old entry back,
        // so the next call has to reach the server.
        api->setToken(token);
        server->clearRecords();
        await(api->get(userPath()));
        EXPECT_EQ(requestsTo(QStringLiteral("/appserver/api/user/")).size(), 1);
    }
}

}  // namespace
}  // namespace zelvora
