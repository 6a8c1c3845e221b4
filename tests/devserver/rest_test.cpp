/*
 * Drives the development server over HTTP, and in places over a WebSocket, and checks status
 * codes, JSON answers and stored state. The RestTest cases get server, http, makeUser and connect
 * from their fixture, while the DevServerState and DevServerSeed cases build their own DevServer
 * objects, because they reopen one database file or load chosen seeds. Setup often goes straight
 * into the server object, as with addFriendship, and the effect is then read back through the
 * routes. Login answers carry token and user at the top level; other payloads read here sit under
 * data.
 */
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "server_fixture.h"

namespace zelvora::test {
namespace {

using RestTest = DevServerTest;

// Texts that make the client sign out; only credential failures may carry them.
bool soundsLikeCredentialFailureInRestTest(const QString& message) {
    // A plain substring search on lower-cased text: "Unauthorized" matches through "auth", and so
    // would a harmless word like "author". Error texts for other failures have to avoid these
    // letters altogether.
    const QString m = message.toLower();
    return m.contains("auth") || m.contains("token") || m.contains("user not found");
}

TEST_F(RestTest, RegisterLoginAndBearerCheck) {
    // QJsonValue() is JSON null, so the optional fields are present but null. Registration has to
    // accept that form as well as absent keys, which the zoe test sends when it registers with
    // only a name and a password.
    const QJsonObject registration{
        {"username", "lihua"},        {"password", "secret-1"},
        {"inviteCode", QJsonValue()}, {"displayName", QStringLiteral("李华")},
        {"avatarUrl", QJsonValue()},  {"gender", 0},
        {"bio", QJsonValue()}};
    HttpAnswer reg = http.postJson(api("/api/auth/register"), registration);
    ASSERT_EQ(reg.status, 200) << reg.body.toStdString();
    EXPECT_EQ(reg.json.value("success"), QJsonValue(true));
    // The identical body is sent a second time, so the taken username must give a conflict and not
    // a second account.
    EXPECT_EQ(http.postJson(api("/api/auth/register"), registration).status, 409);

    HttpAnswer login = http.postJson(api("/api/auth/login"), {{"username", "lihua"},
                                                              {"password", "secret-1"},
                                                              {"deviceName", "Mac"},
                                                              {"platform", "macos"},
                                                              {"deviceId", "d1"},
                                                              {"clientVersion", "1.0.0+1"}});
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(login.json.value("success"), QJsonValue(true));
    const QString token = login.json.value("token").toString();
    EXPECT_GE(token.size(), 32);
    const QJsonObject user = login.json.value("user").toObject();
    EXPECT_FALSE(user.value("id").toString().isEmpty());
    EXPECT_EQ(user.value("username").toString(), "lihua");
    EXPECT_EQ(user.value("displayName").toString(), QStringLiteral("李华"));

    // A second login gives a different token; both stay valid.
    const QString token2 =
        http.postJson(api("/api/auth/login"), {{"username", "lihua"}, {"password", "secret-1"}})
            .json.value("token")
            .toString();
    EXPECT_NE(token, token2);
    const QString path = "/api/user/" + user.value("id").toString();
    for (const QString& t : {token, token2}) {
        const HttpAnswer me = http.get(api(path), t);
        EXPECT_EQ(me.status, 200);
        EXPECT_EQ(me.json.value("data").toObject().value("username").toString(), "lihua");
    }
    // An empty token, a made-up one, and a real one with one character too many, which a prefix
    // comparison would let through.
    for (const QString& bad : QStringList{QString(), QStringLiteral("forged"), token + "x"}) {
        const HttpAnswer denied = http.get(api(path), bad);
        EXPECT_EQ(denied.status, 401) << bad.toStdString();
        EXPECT_EQ(denied.json.value("success"), QJsonValue(false));
    }
    // The password never lands in the database in the clear.
    EXPECT_FALSE(server.user(user.value("id").toString()).contains("password"));
}

TEST_F(RestTest, RejectsBadInputWithClearNonCredentialMessages) {
    const Account a = makeUser("anna");
    // One request and the status it must produce. The name only labels a failing row, and
    // withToken chooses between anna's token and an empty one.
    struct Case {
        const char* name;
        QByteArray verb;
        QString path;
        QByteArray body;
        bool withToken;
        int status;
    };
    // Rows for routes behind the sign-in check carry a token, since without one they would stop at
    // 401 and never reach the 404 or 400 under test. The password rows name anna, who exists, so
    // an unknown user cannot be the cause of the refusal.
    const Case cases[] = {
        {"malformed JSON", "POST", "/api/auth/login", "{oops", false, 400},
        {"array body", "POST", "/api/auth/register", "[1,2]", false, 400},
        {"password not text", "POST", "/api/auth/login", R"({"username":"anna","password":5})",
         false, 400},
        {"wrong password", "POST", "/api/auth/login", R"({"username":"anna","password":"nope"})",
         false, 400},
        {"unknown route", "GET", "/api/auth/whatever", {}, true, 404},
        {"unknown user id", "GET", "/api/user/999999", {}, true, 404},
        {"bad presign category", "POST", "/api/upload/direct/presign",
         R"({"extension":"png","category":"../etc","contentType":"image/png"})", true, 400},
        {"extension with path", "POST", "/api/upload/direct/presign",
         R"({"extension":"/../x","category":"images","contentType":"image/png"})", true, 400},
        {"unknown multipart upload", "POST", "/api/upload/multipart/complete",
         R"({"key":"k","uploadId":"nope","parts":[]})", true, 404},
        {"malformed JSON with token", "POST", "/api/report", "{", true, 400},
    };
    for (const Case& c : cases) {
        const HttpAnswer r =
            http.call(c.verb, api(c.path), c.body, c.withToken ? a.token : QString());
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.json.value("success"), QJsonValue(false)) << c.name;
        EXPECT_FALSE(r.json.value("message").toString().isEmpty()) << c.name;
        EXPECT_FALSE(r.json.value("code").toString().isEmpty()) << c.name;
        // This holds for the wrong-password row too: its message may contain neither "auth" nor
        // "token", although it comes from a login route.
        EXPECT_FALSE(soundsLikeCredentialFailureInRestTest(r.json.value("message").toString())) << c.name;
    }
}

TEST_F(RestTest, FriendsRequestsMomentsAndVersion) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat");
    const QString conversation = server.addFriendship(a.id, b.id);
    // The request runs from cat to amy and stays pending. That is why amy's list below has one
    // entry, ben's has none, and the check for cat still reports no friendship.
    server.addFriendRequest(c.id, a.id, QStringLiteral("加个好友"));

    const HttpAnswer list = http.get(api("/api/friend/list"), a.token);
    ASSERT_EQ(list.status, 200);
    const QJsonArray friends = list.json.value("data").toArray();
    ASSERT_EQ(friends.size(), 1);
    const QJsonObject f = friends.at(0).toObject();
    EXPECT_EQ(f.value("userId").toString(), b.id);
    // The id returned when the friendship was set up must be the one the client sees, so that the
    // friend entry leads to the same conversation.
    EXPECT_EQ(f.value("conversationId").toString(), conversation);
    EXPECT_EQ(f.value("displayName").toString(), "BEN");

    EXPECT_TRUE(http.get(api("/api/friend/check/" + b.id), a.token)
                    .json.value("data")
                    .toObject()
                    .value("isFriend")
                    .toBool());
    EXPECT_FALSE(http.get(api("/api/friend/check/" + c.id), a.token)
                     .json.value("data")
                     .toObject()
                     .value("isFriend")
                     .toBool());
    EXPECT_EQ(http.get(api("/api/friend/requests"), a.token).json.value("data").toArray().size(),
              1);
    EXPECT_EQ(http.get(api("/api/friend/requests"), b.token).json.value("data").toArray().size(),
              0);

    // Comparing whole QJsonValue objects tells a real number 0 from a missing key; toInt() would
    // turn both into 0 and hide the difference.
    EXPECT_EQ(http.get(api("/api/moments/latest-timestamp"), a.token)
                  .json.value("data")
                  .toObject()
                  .value("latestTimestamp"),
              QJsonValue(0));
    EXPECT_EQ(http.get(api("/api/moments/unread-count"), a.token)
                  .json.value("data")
                  .toObject()
                  .value("count"),
              QJsonValue(0));

    // The plus sign travels as %2B because a bare + in a query is often read as a space. Getting
    // 1.0.0+1 back in currentVersion shows that it was decoded correctly.
    const QJsonObject version =
        http.get(api("/api/open/version/check?platform=macos&version=1.0.0%2B1"), a.token)
            .json.value("data")
            .toObject();
    EXPECT_EQ(version.value("hasUpdate"), QJsonValue(false));
    EXPECT_TRUE(version.value("latestVersion").isString());
    EXPECT_TRUE(version.value("buildNumber").isDouble());
    EXPECT_EQ(version.value("currentVersion").toString(), "1.0.0+1");

    for (const char* path : {"/api/push/apns-token/clear", "/api/push/pushda/active"}) {
        const HttpAnswer r = http.postJson(api(path), {{"bindingUid", "b-1"}}, a.token);
        EXPECT_EQ(r.json.value("success"), QJsonValue(true)) << path;
    }
    // A binding link may arrive before anyone signed in; the token clear needs one.
    EXPECT_EQ(http.postJson(api("/api/push/pushda/active"), {{"bindingUid", "b-2"}}).status, 200);
    // The route is open without a token but still checks types: the number 5 is refused, not
    // converted to text.
    EXPECT_EQ(http.postJson(api("/api/push/pushda/active"), {{"bindingUid", 5}}).status, 400);
    EXPECT_EQ(http.postJson(api("/api/push/apns-token/clear"), {}).status, 401);
}

TEST_F(RestTest, UserAnswersCarryETagAndRevalidateTo304) {
    const Account a = makeUser("eve");
    const HttpAnswer first = http.get(api("/api/user/" + a.id), a.token);
    ASSERT_EQ(first.status, 200);
    const QByteArray etag = first.headers.value("etag");
    ASSERT_FALSE(etag.isEmpty());
    EXPECT_TRUE(first.headers.value("cache-control").contains("max-age"));
    // The tag goes back exactly as received, and nothing changed eve's record in between, so the
    // server can answer 304 in place of the full body.
    const HttpAnswer again =
        http.call("GET", api("/api/user/" + a.id), {}, a.token, {{"If-None-Match", etag}});
    EXPECT_EQ(again.status, 304);
}

TEST_F(RestTest, ReportSwitchAndAccountDeletion) {
    const Account a = makeUser("zoe");
    const QJsonObject report{{"targetId", "42"},
                             {"targetType", "USER"},
                             {"category", QStringLiteral("其他")},
                             {"description", ""}};
    EXPECT_EQ(http.postJson(api("/api/report"), report, a.token).json.value("success"),
              QJsonValue(true));
    // From here on the same report must fail. Only success and a non-empty message are checked, so
    // the HTTP status of this simulated failure is left open.
    server.setReportSucceeds(false);
    const HttpAnswer failed = http.postJson(api("/api/report"), report, a.token);
    EXPECT_EQ(failed.json.value("success"), QJsonValue(false));
    EXPECT_FALSE(failed.json.value("message").toString().isEmpty());

    // The socket has to be opened before the deletion, because afterwards the token no longer
    // works and there would be no live connection to see closing.
    auto ws = connect(a, "dev-1");
    const HttpAnswer wrong =
        http.call("DELETE", api("/api/auth/delete-account"), R"({"password":"bad"})", a.token);
    EXPECT_EQ(wrong.status, 400);
    // A refused deletion must leave the account and its token working; the same request returns
    // 401 once the deletion has gone through.
    EXPECT_EQ(http.get(api("/api/friend/list"), a.token).status, 200);

    const HttpAnswer deleted =
        http.call("DELETE", api("/api/auth/delete-account"), R"({"password":"zoe-pw"})", a.token);
    EXPECT_EQ(deleted.json.value("success"), QJsonValue(true));
    EXPECT_EQ(http.get(api("/api/friend/list"), a.token).status, 401);
    EXPECT_TRUE(ws->waitClosed());
    // The password is the correct one, so this login can only fail because the account is gone.
    EXPECT_NE(
        http.postJson(api("/api/auth/login"), {{"username", "zoe"}, {"password", "zoe-pw"}}).status,
        200);
    // The name is free again.
    EXPECT_EQ(
        http.postJson(api("/api/auth/register"), {{"username", "zoe"}, {"password", "x"}}).status,
        200);
}

TEST_F(RestTest, NodeConfigurationPointsAtThisServer) {
    const HttpAnswer cdn = http.get(QUrl(server.cdnUrl()));
    ASSERT_EQ(cdn.status, 200);
    for (const char* region : {"china", "international"}) {
        // If the region were missing or its array empty, at(0) would give an undefined value and
        // toObject() an empty object, so the test fails on the comparisons and does not crash.
        const QJsonObject node = cdn.json.value(region).toArray().at(0).toObject();
        EXPECT_EQ(node.value("appServerUrl").toString(), server.baseUrl()) << region;
        EXPECT_EQ(node.value("websocketUrl").toString(), server.wsUrl()) << region;
        EXPECT_FALSE(node.value("id").toString().isEmpty());
        EXPECT_EQ(http.get(QUrl(node.value("speedTestUrl").toString())).status, 200);
    }
}

TEST(DevServerState, SurvivesRestartWithDatabaseFile) {
    // Declared before the servers, so it is destroyed after them and the directory is removed only
    // when no server uses the file any more.
    QTemporaryDir dir;
    const QString db = dir.filePath("state.db");
    QString conversation;
    {
        // The inner scope destroys this server before the second one opens the same file, which is
        // what makes this a restart and not two servers sharing a database.
        DevServer first;
        ASSERT_TRUE(first.start(0, db));
        const QString a = first.addUser("ann", "pw-1"), b = first.addUser("bill", "pw-2");
        conversation = first.addFriendship(a, b);
        first.addMessage(conversation, a, "hi");
    }
    DevServer second;
    ASSERT_TRUE(second.start(0, db));
    Http http;
    const HttpAnswer login = http.postJson(QUrl(second.baseUrl() + "/api/auth/login"),
                                           {{"username", "ann"}, {"password", "pw-1"}});
    EXPECT_EQ(login.status, 200);
    EXPECT_EQ(second.messages(conversation).size(), 1);
}

TEST(DevServerState, StoredObjectsKeepTheirTagAcrossRestarts) {
    QTemporaryDir dir;
    const QString db = dir.filePath("state.db");
    // The two control bytes make this more than plain text. Built from a C string, the array would
    // end at the first zero byte, so none can be added in this form.
    const QByteArray bytes = "object bytes \x01\x02";
    QString fileUrlPath;
    QByteArray putTag;
    Http http;
    // Takes a path and puts the origin of the given server in front, since the servers in this
    // test need not share an address. The If-None-Match header is sent only when a tag is passed,
    // so the short form asks for the full object.
    auto fetch = [&http](const DevServer& server, const QString& path,
                         const QByteArray& ifNoneMatch = {}) {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!ifNoneMatch.isEmpty()) headers.append({"If-None-Match", ifNoneMatch});
        return http.call("GET", QUrl(server.origin() + path), {}, {}, headers);
    };
    {
        DevServer first;
        ASSERT_TRUE(first.start(0, db));
        const QString id = first.addUser("ann", "pw-1");
        const HttpAnswer presign = http.postJson(
            QUrl(first.baseUrl() + "/api/upload/direct/presign"),
            {{"extension", "bin"}, {"category", "files"}, {"contentType", "application/x-test"}},
            first.issueToken(id));
        const QJsonObject data = presign.json.value("data").toObject();
        // No bearer token is passed: the presigned URL has to be enough by itself. The content
        // type repeats the one named in the presign request.
        const HttpAnswer put = http.call("PUT", QUrl(data.value("putUrl").toString()), bytes, {},
                                         {{"Content-Type", "application/x-test"}});
        ASSERT_EQ(put.status, 200);
        putTag = put.headers.value("etag");
        // Only the path is kept, because the origin belongs to the first server, which is gone by
        // the time the later ones are asked.
        fileUrlPath = QUrl(data.value("fileUrl").toString()).path();
        EXPECT_EQ(fetch(first, fileUrlPath).headers.value("etag"), putTag);
    }
    {
        DevServer second;
        ASSERT_TRUE(second.start(0, db));
        const HttpAnswer got = fetch(second, fileUrlPath);
        EXPECT_EQ(got.body, bytes);
        EXPECT_EQ(got.headers.value("etag"), putTag);
        EXPECT_EQ(fetch(second, fileUrlPath, putTag).status, 304);
    }
    // A database from before tags were kept (no tag column) still opens and tags its objects.
    {
        // A connection with its own name leaves the default connection alone. Both earlier servers
        // are already destroyed here, so the table is altered while neither holds the file.
        QSqlDatabase old = QSqlDatabase::addDatabase("QSQLITE", "old-devserver-db");
        old.setDatabaseName(db);
        ASSERT_TRUE(old.open());
        QSqlQuery drop(old);
        ASSERT_TRUE(drop.exec("ALTER TABLE objects DROP COLUMN etag"))
            << drop.lastError().text().toStdString();
        // Assigning an empty query releases the statement, which would otherwise still refer to
        // the connection when it is closed.
        drop = QSqlQuery();
        old.close();
    }
    // This stands outside the block because Qt wants no QSqlDatabase or QSqlQuery on the
    // connection left alive when it is removed; otherwise it warns that the connection is still in
    // use.
    QSqlDatabase::removeDatabase("old-devserver-db");
    DevServer third;
    ASSERT_TRUE(third.start(0, db)) << third.lastError().toStdString();
    const HttpAnswer got = fetch(third, fileUrlPath);
    EXPECT_EQ(got.body, bytes);
    // The stored tag went away with the column, so equality with putTag means the server worked
    // out the same value again from what it still had. A freshly invented tag would break clients
    // that cached the old one.
    EXPECT_EQ(got.headers.value("etag"), putTag);
    EXPECT_EQ(fetch(third, fileUrlPath, putTag).status, 304);
}

TEST(DevServerSeed, DefaultSeedLoadsAndBadSeedsAreRejected) {
    DevServer server;
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(server.loadSeed(DevServer::defaultSeed())) << server.lastError().toStdString();
    const QString alice = server.userIdByName("alice");
    ASSERT_FALSE(alice.isEmpty());
    Http http;
    EXPECT_EQ(http.postJson(QUrl(server.baseUrl() + "/api/auth/login"),
                            {{"username", "alice"}, {"password", "alice123"}})
                  .status,
              200);
    // Loading it again (a restart on the same database) adds nothing.
    const QString direct = server.addDirectConversation(alice, server.userIdByName("bob"));
    const qsizetype before = server.messages(direct).size();
    // With no messages at all, the equality check after the second load would hold trivially. The
    // positive count also shows that addDirectConversation returned the conversation the seed had
    // filled, not a new one.
    ASSERT_GT(before, 0);
    ASSERT_TRUE(server.loadSeed(DevServer::defaultSeed()));
    EXPECT_EQ(server.messages(direct).size(), before);

    // The committed seed: Chinese display names, friendships, a group with messages,
    // one pending request.
    const QJsonArray friends =
        http.get(QUrl(server.baseUrl() + "/api/friend/list"), server.issueToken(alice))
            .json.value("data")
            .toArray();
    EXPECT_EQ(friends.size(), 2);
    EXPECT_EQ(server.user(alice).value("displayName").toString(), QStringLiteral("林小雨"));
    bool hasGroup = false;
    WsClient ws(server.wsUrl());
    ASSERT_TRUE(ws.auth(server.issueToken(alice), "d"));
    ws.send({{"type", "conversation_list"}, {"limit", 100}});
    const auto list = ws.take("conversation_list_response");
    ASSERT_TRUE(list);
    // The order of the list is not assumed, so each entry is looked at and hasGroup stays true
    // after a match. An entry without groupName yields an empty string and does not count.
    for (const QJsonValue& v : list->value("data").toArray())
        hasGroup =
            hasGroup || v.toObject().value("groupName").toString() == QStringLiteral("周末爬山群");
    EXPECT_TRUE(hasGroup);

    // A seed may open conversations between users who are not friends.
    DevServer other;
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(other.loadSeed(QJsonObject{
        {"users", QJsonArray{QJsonObject{{"username", "x"}, {"password", "p"}},
                             QJsonObject{{"username", "y"}, {"password", "p"}}}},
        {"conversations", QJsonArray{QJsonArray{"x", "y"}}},
        {"messages", QJsonArray{QJsonObject{{"from", "y"}, {"to", "x"}, {"content", "hi"}}}}}))
        << other.lastError().toStdString();
    const QString x = other.userIdByName("x"), y = other.userIdByName("y");
    // addDirectConversation serves as a lookup here: it must return the conversation the seed
    // opened, which holds the single message from y to x.
    EXPECT_EQ(other.messages(other.addDirectConversation(x, y)).size(), 1);
    EXPECT_FALSE(http.get(QUrl(other.baseUrl() + "/api/friend/check/" + y), other.issueToken(x))
                     .json.value("data")
                     .toObject()
                     .value("isFriend")
                     .toBool());

    // alice exists from the default seed, so the unknown name "nobody" is the reason for the
    // refusal, here and in the conversations seed that follows.
    EXPECT_FALSE(
        server.loadSeed(QJsonObject{{"friendships", QJsonArray{QJsonArray{"alice", "nobody"}}}}));
    EXPECT_FALSE(
        server.loadSeed(QJsonObject{{"conversations", QJsonArray{QJsonArray{"alice", "nobody"}}}}));
    // This user entry has no password. The x created above lives in the other server, so it causes
    // no name clash here.
    EXPECT_FALSE(
        server.loadSeed(QJsonObject{{"users", QJsonArray{QJsonObject{{"username", "x"}}}}}));
}

}  // namespace
}  // namespace zelvora::test
