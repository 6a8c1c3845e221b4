// The friend REST calls against the devserver: what goes on the wire, and how
// answers of every kind come back.

#include <QImage>
#include <QSignalSpy>

#include "contacts_fixture.h"

namespace zelvora::test {
namespace {

using FriendApiTest = ContactsFixture;

// An id that an unencoded path would split at "/" and cut at "?".
const QString kAwkwardId = QStringLiteral("a/b?c");

// Every case makes one call and compares the one request that the devserver recorded for it. The
// answer itself plays no part, so a case may use ids that the server would refuse.
TEST_F(FriendApiTest, EachOperationSendsItsVerbPathQueryAndBody) {
    struct Case {
        const char* name;
        // The lambdas below take auto&, which std::function binds to FriendApi&. The call returns
        // a task that still has to be awaited, so the object passed in must live until then.
        std::function<QCoro::Task<ApiResult>(contacts::FriendApi&)> call;
        QString method;
        QString path;  // as the server decoded it
        // Compared in its encoded form, unlike the path. The keyword "ca rol&x=1" has to arrive as
        // ca%20rol%26x%3D1; sent raw, its "&" would begin a second parameter x.
        QString query;
        QJsonObject body;  // empty: no body at all
    };
    const QList<Case> cases{
        {"sync from 0",
         [](auto& a) { return a.fetchFriendSync(0); },
         "GET",
         "/api/friend/sync",
         "afterVersion=0&limit=50",
         {}},
        {"sync from 77",
         [](auto& a) { return a.fetchFriendSync(77); },
         "GET",
         "/api/friend/sync",
         "afterVersion=77&limit=50",
         {}},
        {"pending requests",
         [](auto& a) { return a.getFriendRequests(); },
         "GET",
         "/api/friend/requests",
         "",
         {}},
        {"all requests",
         [](auto& a) { return a.getAllFriendRequests(); },
         "GET",
         "/api/friend/requests/all",
         "",
         {}},
        {"search",
         [](auto& a) { return a.searchUsers(QStringLiteral("ca rol&x=1")); },
         "GET",
         "/api/user/search",
         "keyword=ca%20rol%26x%3D1",
         {}},
        {"request", [](auto& a) { return a.sendFriendRequest(kAwkwardId, QString()); }, "POST",
         "/api/friend/request", "", QJsonObject{{"toUserId", kAwkwardId}, {"message", ""}}},
        {"accept", [](auto& a) { return a.acceptFriendRequest("r1"); }, "POST",
         "/api/friend/accept", "", QJsonObject{{"requestId", "r1"}}},
        {"reject once", [](auto& a) { return a.rejectFriendRequest("r1", false); }, "POST",
         "/api/friend/reject", "", QJsonObject{{"requestId", "r1"}, {"permanent", false}}},
        {"reject for good", [](auto& a) { return a.rejectFriendRequest("r1", true); }, "POST",
         "/api/friend/reject", "", QJsonObject{{"requestId", "r1"}, {"permanent", true}}},
        {"block", [](auto& a) { return a.blockFriend(kAwkwardId); }, "POST", "/api/friend/block",
         "", QJsonObject{{"friendId", kAwkwardId}}},
        {"unblock", [](auto& a) { return a.unblockFriend(kAwkwardId); }, "POST",
         "/api/friend/unblock", "", QJsonObject{{"friendId", kAwkwardId}}},
        {"delete",
         [](auto& a) { return a.deleteFriend(kAwkwardId); },
         "DELETE",
         "/api/friend/a/b?c",
         "",
         {}},
        {"check",
         [](auto& a) { return a.checkFriend(kAwkwardId); },
         "GET",
         "/api/friend/check/a/b?c",
         "",
         {}},
        {"user", [](auto& a) { return a.getUser(kAwkwardId); }, "GET", "/api/user/a/b?c", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the requests of the case before, so that the count of 1 below speaks for this call
        // alone.
        server->clearRecords();
        // A named object rather than a temporary in the call: the task gets it by reference, and
        // it stays alive until await returns.
        contacts::FriendApi api = friendApi();
        // The result is ignored on purpose. This test creates no request "r1", for example, and a
        // refusal has still put the right bytes on the wire.
        [[maybe_unused]] const ApiResult result = await(c.call(api));
        const QList<RecordedRequest> seen = server->requests();
        // An assertion that stops the test, because first() on an empty list is undefined. It also
        // catches a call that sends a second request.
        ASSERT_EQ(seen.size(), 1);
        const RecordedRequest& r = seen.first();
        EXPECT_EQ(r.method, c.method);
        // An id from outside stays one segment: its "?" never starts a query.
        EXPECT_EQ(r.path, QStringLiteral("/appserver") + c.path);
        EXPECT_EQ(r.query, c.query);
        // An empty object in the table means zero bytes on the wire, not "{}". A body such as
        // {"message": ""} still has a key and so goes to the other branch.
        if (c.body.isEmpty()) {
            EXPECT_TRUE(r.body.isEmpty()) << r.body.toStdString();
        } else {
            // Booleans stay JSON booleans: the parsed values are compared.
            EXPECT_EQ(bodyOf(r), c.body);
        }
    }
}

// Each block sets up one kind of answer and reads the outcome from the ApiResult. The failures and
// the stall are armed for a single request, so a block does not disturb the next one.
TEST_F(FriendApiTest, AnswersComeBackAsResultsAndNeverThrow) {
    // The body of a success as the server sent it.
    const ApiResult list = await(friendApi().getFriendRequests());
    EXPECT_TRUE(list.success);
    EXPECT_TRUE(list.data.isArray());

    // A JSON list where a map belongs.
    server->failNextRequests(1, 200, "/appserver/api/friend/requests", "[1,2,3]");
    // The HTTP status is 200 here, so the failure can come from nothing but the shape of the body.
    const ApiResult notMap = await(friendApi().getFriendRequests());
    EXPECT_FALSE(notMap.success);
    EXPECT_TRUE(notMap.message.startsWith("Unknown Error: ")) << notMap.message.toStdString();
    // Compared with a real JSON false. A missing key would give an undefined value, which toBool()
    // would also turn into false and so hide.
    EXPECT_EQ(notMap.toJson().value("success"), QJsonValue(false));

    // A refusal with the server's message, unchanged.
    server->failNextRequests(1, 500, "/appserver/api/friend/accept");
    const ApiResult refused = await(friendApi().acceptFriendRequest("1"));
    EXPECT_FALSE(refused.success);
    // The HTTP status survives into the result. A 500 can thus be told from the time-out below,
    // which reports 0.
    EXPECT_EQ(refused.statusCode, 500);
    EXPECT_FALSE(refused.message.isEmpty());

    // "success" false in a 200 answer is handed back as it is.
    scriptAnswer("/api/friend/block", QJsonObject{{"success", false}, {"message", "不行"}});
    // Success follows the flag in the body, not the HTTP status alone: a 200 can still be a
    // failure, and its message reaches the caller.
    const ApiResult no = await(friendApi().blockFriend(bob));
    EXPECT_FALSE(no.success);
    EXPECT_EQ(no.message, "不行");

    // A stalled route ends in the client's time-out failure (the clock seam
    // shrinks the 10 s receive time-out).
    server->stallNextRequests(1, "/appserver/api/friend/requests/all");
    const ApiResult stalled = await(friendApi().getAllFriendRequests());
    EXPECT_FALSE(stalled.success);
    // No HTTP answer arrived, so there is no status to report and the field is 0.
    EXPECT_EQ(stalled.statusCode, 0);
    EXPECT_FALSE(stalled.message.isEmpty());
    // Keeps the time-out apart from the malformed answer above, which carries this prefix.
    EXPECT_FALSE(stalled.message.startsWith("Unknown Error")) << stalled.message.toStdString();
}

// The devserver's side of the friend roads, driven through the client calls.
TEST_F(FriendApiTest, RequestsAcceptRejectBlockAndDeleteOnTheServer) {
    const QString carol = server->addUser("carol", "secret-pass", QStringLiteral("陈思思"));
    const QString dave = server->addUser("dave", "secret-pass", QStringLiteral("张伟"));
    const QString carolToken = server->issueToken(carol, "dev-c");
    // A client with carol's token makes the server take these calls as hers, while friendApi()
    // keeps acting for alice. Both sides of a request can so be played in one test.
    ApiClient carolApi(server->baseUrl());
    carolApi.setToken(carolToken);
    const contacts::FriendApi asCarol(carolApi, *db);

    // Refused: no id, oneself, a friend already.
    EXPECT_FALSE(await(asCarol.sendFriendRequest(QString(), "hi")).success);
    EXPECT_FALSE(await(asCarol.sendFriendRequest(carol, "hi")).success);
    // This one is sent as alice, whose friend bob already is when the test starts.
    EXPECT_FALSE(await(friendApi().sendFriendRequest(bob, "hi")).success);

    // Alice is online: the request is pushed to her socket.
    connectAndSettle();
    // Set up after the connection has settled and before the request is sent, so the count starts
    // at 0 and the push cannot slip by unseen.
    QSignalSpy events(sync, &sync::SyncService::friendEvents);
    ASSERT_TRUE(await(asCarol.sendFriendRequest(alice, "我是陈思思")).success);
    // The push travels over the socket, apart from the REST answer, and may arrive after it. Hence
    // the wait rather than a direct check.
    ASSERT_TRUE(waitUntil([&] { return events.count() == 1; }));
    const QJsonObject pushed = events.at(0).at(0).toJsonObject();
    EXPECT_EQ(pushed.value("fromUserId").toString(), carol);
    EXPECT_EQ(pushed.value("fromUserDisplayName").toString(), "陈思思");
    EXPECT_EQ(pushed.value("fromUserUsername").toString(), "carol");
    EXPECT_EQ(pushed.value("message").toString(), "我是陈思思");
    // The default of -1 separates a missing status from a pending one: without it both would read
    // as 0.
    EXPECT_EQ(pushed.value("status").toInt(-1), 0);
    // The sender's details appear only under their "fromUser" names; the bare ones must not be in
    // the event.
    for (const char* key : {"username", "displayName", "avatarUrl"})
        EXPECT_FALSE(pushed.contains(key)) << key;

    // Dave asks too; alice rejects him for good, so he may not ask again.
    const QString daveToken = server->issueToken(dave, "dev-d");
    ApiClient daveApi(server->baseUrl());
    daveApi.setToken(daveToken);
    const contacts::FriendApi asDave(daveApi, *db);
    ASSERT_TRUE(await(asDave.sendFriendRequest(alice, QString())).success);
    const QJsonArray pending = await(friendApi().getFriendRequests()).data.toArray();
    // Exactly two, carol's and dave's. The loop below relies on this, since it takes any sender
    // other than carol for dave.
    ASSERT_EQ(pending.size(), 2);
    QString carolRequest, daveRequest;
    // Picks the ids by sender, so the order in which the server lists the requests does not
    // matter.
    for (const QJsonValue& r : pending)
        (r["fromUserId"].toString() == carol ? carolRequest : daveRequest) = r["id"].toString();
    ASSERT_TRUE(await(friendApi().rejectFriendRequest(daveRequest, true)).success);
    EXPECT_FALSE(await(asDave.sendFriendRequest(alice, "再试一次")).success);
    // Only the target answers a request, once.
    EXPECT_FALSE(await(asCarol.acceptFriendRequest(carolRequest)).success);
    // Alice is the target here, but she has already answered this request by rejecting it, so it
    // cannot be accepted afterwards.
    EXPECT_FALSE(await(friendApi().acceptFriendRequest(daveRequest)).success);

    // Accepting makes the friendship and its conversation and tells both sides.
    const int acceptsBefore = int(
        server->framesToSession(server->sessionsOf(alice).first(), "friend_accept_success").size());
    // The frame count was taken before this call, and the wait below looks for one more. Counted
    // afterwards, a frame that came at once would already be included and the wait would never end
    // well.
    ASSERT_TRUE(await(friendApi().acceptFriendRequest(carolRequest)).success);
    ASSERT_TRUE(waitUntil([&] {
        return server->framesToSession(server->sessionsOf(alice).first(), "friend_accept_success")
                   .size() > acceptsBefore;
    }));
    const QJsonArray history = await(friendApi().getAllFriendRequests()).data.toArray();
    QHash<QString, int> statusOf;
    // Keyed by sender, so a second request from the same user would overwrite the first. The
    // values expected below are 1 for accepted and 3 for rejected for good.
    for (const QJsonValue& r : history) statusOf[r["fromUserId"].toString()] = r["status"].toInt();
    EXPECT_EQ(statusOf.value(carol), 1);
    EXPECT_EQ(statusOf.value(dave), 3);
    EXPECT_TRUE(await(friendApi().getFriendRequests()).data.toArray().isEmpty());
    const QJsonObject check = await(friendApi().checkFriend(carol)).data.toObject();
    EXPECT_TRUE(check.value("isFriend").toBool());
    EXPECT_FALSE(check.value("conversationId").toString().isEmpty());
    // isNull() is true for an explicit JSON null and false for a missing key, so the answer has to
    // carry "blockedAt" even when nobody is blocked.
    EXPECT_TRUE(check.value("blockedAt").isNull());

    // Blocking shows in the check; unblocking clears it.
    ASSERT_TRUE(await(friendApi().blockFriend(carol)).success);
    EXPECT_FALSE(await(friendApi().checkFriend(carol)).data.toObject().value("blockedAt").isNull());
    ASSERT_TRUE(await(friendApi().unblockFriend(carol)).success);
    EXPECT_TRUE(await(friendApi().checkFriend(carol)).data.toObject().value("blockedAt").isNull());

    // Deleting ends the friendship on both sides.
    ASSERT_TRUE(await(friendApi().deleteFriend(carol)).success);
    EXPECT_FALSE(await(friendApi().checkFriend(carol)).data.toObject().value("isFriend").toBool());
    // The first delete has ended the friendship, so a repeat is refused rather than counted as a
    // success.
    EXPECT_FALSE(await(friendApi().deleteFriend(carol)).success);
}

// Runs over alice and bob from the fixture plus carol, and compares whole lists, so an extra hit
// fails as much as a missing one.
TEST_F(FriendApiTest, SearchMatchesUsernameOrDisplayNameInAnyCase) {
    server->addUser("carol", "secret-pass", QStringLiteral("陈思思"));
    struct Case {
        QString keyword;
        QStringList usernames;
    };
    // "CAROL" shows that case is ignored, and the Chinese keyword matches part of a display name.
    // "o" is found inside both bob and carol, in that order. "%" finds nobody, so it counts as a
    // plain character and not as a wildcard that would match everyone.
    const QList<Case> cases{
        {"CAROL", {"carol"}},    {QStringLiteral("思思"), {"carol"}},
        {"o", {"bob", "carol"}}, {"%", {}},
        {"nobody", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyword.toStdString());
        const ApiResult r = await(friendApi().searchUsers(c.keyword));
        // An empty result is a success too: "nobody" must pass here and then give an empty list.
        ASSERT_TRUE(r.success);
        QStringList names;
        for (const QJsonValue& u : r.data.toArray()) {
            names.append(u["username"].toString());
            EXPECT_FALSE(u["id"].toString().isEmpty());
        }
        EXPECT_EQ(names, c.usernames);
    }
}

TEST_F(FriendApiTest, FriendListRewritesTheStoreAndPlaceholderAvatarsArePictures) {
    // Plants a friend that the server does not know. If the fetch merged its answer into the store
    // instead of replacing the contents, "gone" would still be there beside bob.
    await(db->auxiliary().saveFriends({QVariantMap{{"userId", "gone"}, {"displayName", "旧"}}}));
    const ApiResult list = await(friendApi().fetchFriendList());
    ASSERT_TRUE(list.success);
    EXPECT_EQ(storedFriendIds(), QStringList{bob});
    EXPECT_TRUE(await(friendApi().refreshFriendList()));
    // The store has now been written twice with the same list, and bob must still be in it once.
    EXPECT_EQ(await(friendApi().loadLocalFriends()).size(), 1);

    // "/seed/<seed>/<size>": a PNG of that size, the same for the same seed.
    NetRequest request;
    // Built on the bare origin: this path does not have the "/appserver" prefix that the REST
    // calls carry.
    request.url = server->origin() + "/seed/" + bob + "/200";
    const NetResponse picture = await(api->send(request));
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(picture.header("content-type"), "image/png");
    QImage image;
    // Decoding with the format fixed to PNG proves the bytes themselves, where the header check
    // above proves only the label.
    ASSERT_TRUE(image.loadFromData(picture.body, "PNG"));
    EXPECT_EQ(image.size(), QSize(200, 200));
    const NetResponse again = await(api->send(request));
    // Compared byte for byte, so the picture depends on the path and not on the moment it is asked
    // for.
    EXPECT_EQ(again.body, picture.body);
}

}  // namespace
}  // namespace zelvora::test
