// The devserver's side of media: byte ranges on objects, an object without
// length, the stored fixtures and seed, and the favourite sticker routes.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include "media_support.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Exercises a DevServer over real HTTP and checks the status, headers and body it answers with.
// The fixture starts a server of its own for each test; tests put state in through direct
// DevServer calls and mostly read it back with requests. Those go through call, which waits for
// the reply and copies it into an Answer, so the tests read as straight-line code. The api helper
// adds a bearer token and a JSON body on top of call.
struct Answer {
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;
    // A body that is not JSON, or whose top level is no object, gives an empty object, so chained
    // lookups yield defaults instead of failing.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

class DevServerMediaTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against a server that is not up.
    void SetUp() override { ASSERT_TRUE(server.start(0)); }

    // HTTP errors such as 404 come back as a normal Answer. With no HTTP response at all, the
    // status attribute is unset and status reads 0.
    Answer call(const QByteArray& method, const QString& url,
                const QList<QPair<QByteArray, QByteArray>>& headers = {},
                const QByteArray& body = {}) {
        QNetworkRequest request{QUrl(url)};
        for (const auto& [name, value] : headers) request.setRawHeader(name, value);
        if (!body.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QNetworkReply* reply = network.sendCustomRequest(request, method, body);
        // ASSERT needs a function returning void, so a timeout is only recorded here and the
        // Answer holds whatever had arrived.
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, 20'000)) << url.toStdString();
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        // HTTP header names ignore case but the map's keys do not, so tests must look them up in
        // lower case.
        for (const auto& [name, value] : reply->rawHeaderPairs())
            a.headers.insert(name.toLower(), value);
        reply->deleteLater();
        return a;
    }
    // An empty body object is sent as no bytes rather than as "{}", which also leaves out the
    // content type.
    Answer api(const QByteArray& method, const QString& path, const QString& token,
               const QJsonObject& body = {}) {
        return call(method, server.baseUrl() + path,
                    {{"Authorization", "Bearer " + token.toUtf8()}},
                    body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson());
    }

    DevServer server;
    // Declared after the server, so it is destroyed first, while the server still exists.
    QNetworkAccessManager network;
};

TEST_F(DevServerMediaTest, ObjectsAnswerByteRanges) {
    const QByteArray clip = DevServer::mediaFixture("clip.mp4");
    // The offsets below need a clip of some length: under 10 bytes, n - 10 would be negative.
    ASSERT_GT(clip.size(), 10'000);
    const QString url = server.putObject("media/clip.mp4", clip, "video/mp4");
    struct Case {
        QByteArray range;
        int status;
        // Both ends are inclusive, as in the Range header. The 416 row's 0 and -1 are never
        // compared.
        qint64 first, last;
    };
    const qint64 n = clip.size();
    // With n = 20000, "bytes=-10" means 19990 to 19999, an end past the clip is cut to 19999, and
    // a start at 20000 is one past the last byte, hence 416.
    const Case cases[] = {
        {"", 200, 0, n - 1},
        {"bytes=0-99", 206, 0, 99},
        {"bytes=100-", 206, 100, n - 1},
        {"bytes=-10", 206, n - 10, n - 1},
        {"bytes=5-999999999", 206, 5, n - 1},
        {"bytes=" + QByteArray::number(n) + "-", 416, 0, -1},
    };
    for (const Case& c : cases) {
        QList<QPair<QByteArray, QByteArray>> headers;
        // The empty row sends no Range header and so expects the whole clip with 200.
        if (!c.range.isEmpty()) headers.append({"Range", c.range});
        const Answer a = call("GET", url, headers);
        EXPECT_EQ(a.status, c.status) << c.range.toStdString();
        if (c.status == 416) {
            EXPECT_EQ(a.headers.value("content-range"), "bytes */" + QByteArray::number(n));
            continue;
        }
        // The + 1 turns inclusive ends into a length: 0 to 99 is mid(0, 100).
        EXPECT_EQ(a.body, clip.mid(c.first, c.last - c.first + 1)) << c.range.toStdString();
        EXPECT_EQ(a.headers.value("accept-ranges"), "bytes");
        if (c.status == 206) {
            EXPECT_EQ(a.headers.value("content-range"), "bytes " + QByteArray::number(c.first) +
                                                            '-' + QByteArray::number(c.last) + '/' +
                                                            QByteArray::number(n));
        }
    }
    // Without a length, the whole body ends with the connection.
    const Answer unsized = call("GET", server.putObject("unsized/clip.mp4", clip, "video/mp4"));
    EXPECT_EQ(unsized.status, 200);
    EXPECT_FALSE(unsized.headers.contains("content-length"));
    EXPECT_EQ(unsized.body, clip);
}

// The seed must be loaded first, since both user ids are looked up by name from it.
TEST_F(DevServerMediaTest, TheSeedPointsAtStoredMedia) {
    ASSERT_TRUE(server.loadSeed(DevServer::defaultSeed())) << server.lastError().toStdString();
    const QString direct =
        server.addDirectConversation(server.userIdByName("alice"), server.userIdByName("bob"));
    int media = 0;
    for (const QJsonValue& v : server.messages(direct)) {
        const int type = v.toObject().value("contentType").toInt();
        if (type != 1 && type != 3 && type != 8) continue;
        // The content field is a string that itself holds JSON, so it is parsed a second time.
        const QJsonObject content =
            QJsonDocument::fromJson(v.toObject().value("content").toString().toUtf8()).object();
        for (const char* key : {"url", "thumbnail"}) {
            if (!content.contains(key)) continue;
            const QString url = content.value(key).toString();
            EXPECT_TRUE(url.startsWith(server.origin() + "/objects/seed/")) << url.toStdString();
            const Answer a = call("GET", url);
            EXPECT_EQ(a.status, 200) << url.toStdString();
            EXPECT_FALSE(a.body.isEmpty());
        }
        ++media;
    }
    // Keeps the test from passing when the loop found no media to check.
    EXPECT_GE(media, 5);  // pictures, a video, stickers (one animated)
}

TEST_F(DevServerMediaTest, StickersAreASetPerUserInPagesOf50) {
    const QString alice = server.addUser("alice", "pw"), bob = server.addUser("bob", "pw");
    const QString aliceToken = server.issueToken(alice), bobToken = server.issueToken(bob);
    QStringList ids;
    for (int i = 0; i < 120; ++i) {
        const Answer a = api("POST", "/api/v1/stickers", aliceToken,
                             {{"url", QStringLiteral("http://127.0.0.1:9/s/%1.png").arg(i)}});
        // Stops before a failed add could put an empty id into ids, which later checks rely on for
        // order.
        ASSERT_EQ(a.status, 200) << a.body.toStdString();
        const QJsonObject s = a.json().value("data").toObject();
        EXPECT_TRUE(s.value("id").isString());
        EXPECT_TRUE(s.value("originalUrl").isString());
        EXPECT_TRUE(s.value("sortOrder").isDouble());
        EXPECT_TRUE(s.value("createdAt").isDouble());
        ids.append(s.value("id").toString());
    }
    // The same address again is the same sticker.
    const Answer again = api("POST", "/api/v1/stickers", aliceToken,
                             {{"url", QStringLiteral("http://127.0.0.1:9/s/0.png")}});
    // Had the repeat been stored as a new sticker, there would be 121 and the last page below
    // would hold 21.
    EXPECT_EQ(again.json().value("data").toObject().value("id").toString(), ids.first());

    struct Page {
        int page;
        int items;
        bool hasMore;
    };
    // Pages count from 0: 120 stickers make 50, 50 and 20, and only the last has nothing after it.
    for (const Page& p : {Page{0, 50, true}, Page{1, 50, true}, Page{2, 20, false}}) {
        const Answer a =
            api("GET", QStringLiteral("/api/v1/stickers?page=%1&limit=50").arg(p.page), aliceToken);
        const QJsonObject data = a.json().value("data").toObject();
        EXPECT_EQ(data.value("items").toArray().size(), p.items) << p.page;
        EXPECT_EQ(data.value("hasMore").toBool(), p.hasMore) << p.page;
    }
    // Newest first; bob has none of alice's.
    const QJsonArray first = api("GET", "/api/v1/stickers?page=0&limit=50", aliceToken)
                                 .json()
                                 .value("data")
                                 .toObject()
                                 .value("items")
                                 .toArray();
    // This also shows that adding 0.png again did not move it to the front.
    EXPECT_EQ(first.first().toObject().value("id").toString(), ids.last());
    EXPECT_TRUE(api("GET", "/api/v1/stickers?page=0&limit=50", bobToken)
                    .json()
                    .value("data")
                    .toObject()
                    .value("items")
                    .toArray()
                    .isEmpty());

    // Removal: only the owner's, once; bad input refused.
    EXPECT_EQ(api("DELETE", "/api/v1/stickers/" + ids.first(), bobToken).status, 404);
    // Success here proves that bob's refused attempt left the sticker in place.
    EXPECT_EQ(api("DELETE", "/api/v1/stickers/" + ids.first(), aliceToken).status, 200);
    EXPECT_EQ(api("DELETE", "/api/v1/stickers/" + ids.first(), aliceToken).status, 404);
    EXPECT_EQ(api("POST", "/api/v1/stickers", aliceToken, {{"url", "file:///etc/passwd"}}).status,
              400);
    EXPECT_EQ(api("GET", "/api/v1/stickers?page=-1&limit=50", aliceToken).status, 400);
    // Goes through call, because api would send an Authorization header even for an empty token.
    EXPECT_EQ(call("GET", server.baseUrl() + "/api/v1/stickers").status, 401);
}

}  // namespace
