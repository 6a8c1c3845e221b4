/*
 * Uploads files to the dev server in three ways, by a presigned PUT, in parts and as a form, and
 * fetches them again to compare the bytes. The first two begin with a POST that carries the user's
 * token and returns signed URLs; the PUTs to those URLs carry no token. A multipart upload must
 * then be completed with the etags its PUTs returned, or be aborted. The form upload does
 * everything in one request.
 */
#include <QHttpMultiPart>
#include <QRandomGenerator>

#include "server_fixture.h"

namespace zelvora::test {
namespace {

using UploadTest = DevServerTest;

QByteArray randomBytes(qsizetype n) {
    // Rounds up to whole 32-bit words, and the surplus is cut off below: 12345 bytes need 3087
    // words, or 12348 bytes, of which the last 3 are dropped.
    QList<quint32> words((n + 3) / 4);
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator(7).fillRange(words.data(), words.size());
    // Copies the bytes out, so the result does not depend on the local word list.
    return QByteArray(reinterpret_cast<const char*>(words.constData()), n);
}

TEST_F(UploadTest, PresignedPutThenGetRoundTrips) {
    const Account a = makeUser("amy");
    const HttpAnswer presign = http.postJson(
        api("/api/upload/direct/presign"),
        {{"extension", "png"}, {"category", "images"}, {"contentType", "image/png"}}, a.token);
    ASSERT_EQ(presign.status, 200);
    const QJsonObject data = presign.json.value("data").toObject();
    const QUrl putUrl(data.value("putUrl").toString());
    const QUrl fileUrl(data.value("fileUrl").toString());
    ASSERT_TRUE(putUrl.isValid());
    EXPECT_TRUE(data.value("thumbnailPutUrl").isString());
    EXPECT_TRUE(data.value("thumbnailUrl").isString());

    const QByteArray bytes = randomBytes(24 * 1024 * 1024);  // large bodies go through whole
    // Without this header Http::call would label the image as application/json.
    const HttpAnswer put = http.call("PUT", putUrl, bytes, {}, {{"Content-Type", "image/png"}});
    ASSERT_EQ(put.status, 200);
    EXPECT_FALSE(put.headers.value("etag").isEmpty());

    QUrl resized = fileUrl;
    // The dev server does no resizing: a URL with the image parameter must return the stored bytes
    // at full size.
    resized.setQuery("x-oss-process=image/resize,w_200");
    for (const QUrl& url : {fileUrl, resized}) {
        const HttpAnswer got = http.get(url);
        ASSERT_EQ(got.status, 200) << url.toString().toStdString();
        EXPECT_EQ(got.body.size(), bytes.size());
        // Compared as a bool, so that a mismatch does not print 24 MiB of data twice.
        EXPECT_TRUE(got.body == bytes);
        EXPECT_EQ(got.headers.value("content-type"), "image/png");
    }
    const HttpAnswer head = http.call("HEAD", fileUrl);
    EXPECT_EQ(head.status, 200);
    EXPECT_TRUE(head.body.isEmpty());
    // HEAD announces the full size although its body is empty.
    EXPECT_EQ(head.headers.value("content-length").toLongLong(), bytes.size());
    EXPECT_EQ(http.get(QUrl(data.value("thumbnailUrl").toString())).status,
              404);  // nothing stored yet

    // The signature covers the key: a forged or missing one is refused.
    QUrl forged = putUrl;
    // Replaces the whole query, so the real signature is gone and only the made-up one is sent.
    forged.setQuery("signature=00");
    EXPECT_EQ(http.call("PUT", forged, "x").status, 403);
    QUrl otherKey = putUrl;
    // Keeps the valid signature but moves it to another key, which shows that it holds only for
    // the path it was issued for.
    otherKey.setPath(putUrl.path() + "2");
    EXPECT_EQ(http.call("PUT", otherKey, "x").status, 403);
    // Dividing by 100 accepts any 4xx answer: 403 and 404 both give 4. The test asks for a
    // refusal, not for a particular code.
    EXPECT_EQ(http.call("PUT", QUrl(server.origin() + "/objects/../../etc/passwd?signature=1"), "x")
                      .status /
                  100,
              4);
}

TEST_F(UploadTest, MultipartCompletesToTheConcatenation) {
    const Account a = makeUser("amy");
    const qint64 partSize = 1024 * 1024;
    const QByteArray whole = randomBytes(partSize * 2 + 12345);
    const HttpAnswer init = http.postJson(api("/api/upload/multipart/init"),
                                          {{"extension", "mp4"},
                                           {"category", "videos"},
                                           {"contentType", "video/mp4"},
                                           {"fileSize", whole.size()},
                                           {"partSize", partSize}},
                                          a.token);
    ASSERT_EQ(init.status, 200) << init.body.toStdString();
    const QJsonObject data = init.json.value("data").toObject();
    const QJsonArray urls = data.value("presignedUrls").toArray();
    // 2 * 1048576 + 12345 bytes fill two parts and leave a short third one, hence three URLs.
    ASSERT_EQ(urls.size(), 3);

    QJsonArray parts;
    for (int i = 0; i < 3; ++i) {
        // mid() stops at the end of the data, so the third PUT carries the remaining 12345 bytes.
        const HttpAnswer put =
            http.call("PUT", QUrl(urls.at(i).toString()), whole.mid(i * partSize, partSize));
        ASSERT_EQ(put.status, 200);
        const QByteArray etag = put.headers.value("etag");
        ASSERT_FALSE(etag.isEmpty());
        // Part numbers start at 1 while the URLs are indexed from 0. The etag goes back exactly as
        // the PUT returned it.
        parts.append(QJsonObject{{"partNumber", i + 1}, {"etag", QString::fromLatin1(etag)}});
    }
    QJsonArray wrongEtag = parts;
    // Changes the copy only; parts keeps the right etags for the later calls.
    wrongEtag[1] = QJsonObject{{"partNumber", 2}, {"etag", "\"0\""}};
    const QJsonObject base{{"key", data.value("key")}, {"uploadId", data.value("uploadId")}};
    QJsonObject bad = base;
    bad.insert("parts", wrongEtag);
    // The refusal must leave the upload open, as the same key and uploadId are completed further
    // down.
    EXPECT_EQ(http.postJson(api("/api/upload/multipart/complete"), bad, a.token).status, 400);

    // Another user cannot complete someone else's upload.
    const Account b = makeUser("ben");
    QJsonObject good = base;
    good.insert("parts", parts);
    // The answer is 404, the same as for an upload that does not exist, and amy can still complete
    // hers afterwards.
    EXPECT_EQ(http.postJson(api("/api/upload/multipart/complete"), good, b.token).status, 404);

    const HttpAnswer done = http.postJson(api("/api/upload/multipart/complete"), good, a.token);
    ASSERT_EQ(done.status, 200) << done.body.toStdString();
    const HttpAnswer got =
        http.get(QUrl(done.json.value("data").toObject().value("url").toString()));
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.body == whole);
    EXPECT_EQ(got.headers.value("content-type"), "video/mp4");

    // Abort removes an unfinished upload.
    const HttpAnswer init2 = http.postJson(
        api("/api/upload/multipart/init"),
        {{"extension", "bin"}, {"category", "files"}, {"fileSize", 10}, {"partSize", 5}}, a.token);
    const QJsonObject d2 = init2.json.value("data").toObject();
    const QJsonObject ids{{"key", d2.value("key")}, {"uploadId", d2.value("uploadId")}};
    // Aborted before a single part was sent. The second call with the same ids gets 404 because
    // the first removed the upload.
    EXPECT_EQ(http.postJson(api("/api/upload/multipart/abort"), ids, a.token).status, 200);
    EXPECT_EQ(http.postJson(api("/api/upload/multipart/abort"), ids, a.token).status, 404);
}

TEST_F(UploadTest, FormUploadStoresTheFile) {
    const Account a = makeUser("amy");
    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   R"(form-data; name="file"; filename="notes.txt")");
    file.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
    // The text holds a line break followed by two dashes, which is how a boundary line starts. A
    // parser that looked for no more than that would cut the file short here.
    file.setBody("line one\r\n--not a boundary\r\nline two");
    QHttpPart category;
    category.setHeader(QNetworkRequest::ContentDispositionHeader, R"(form-data; name="category")");
    category.setBody("files");
    multi->append(file);
    multi->append(category);
    QNetworkAccessManager nam;
    QNetworkRequest request(api("/api/upload"));
    request.setRawHeader("Authorization", "Bearer " + a.token.toLatin1());
    QNetworkReply* reply = nam.post(request, multi);
    // The request reads from multi while it is being sent, so multi must live as long as the
    // reply; as its child it is deleted along with it.
    multi->setParent(reply);
    ASSERT_TRUE(waitUntil([reply] { return reply->isFinished(); }));
    const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    // Compared with a JSON true, so a missing field or the string "true" fails as well.
    ASSERT_EQ(answer.value("success"), QJsonValue(true));
    const QString url = answer.value("data").toObject().value("url").toString();
    // No extension field is sent, so the ending has to come from the filename notes.txt.
    EXPECT_TRUE(url.endsWith(".txt"));
    EXPECT_EQ(http.get(QUrl(url)).body, QByteArray("line one\r\n--not a boundary\r\nline two"));
}

}  // namespace
}  // namespace zelvora::test
