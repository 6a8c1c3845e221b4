// The home shell's badge sources (moments, friend requests, version check) and the
// local tooling routes under "/dev/" (the executable's --admin switch).

#include <QProcess>
#include <QProcessEnvironment>

#include "child_server.h"
#include "server_fixture.h"
#include "support/async.h"

namespace zelvora::test {
namespace {

class HomeBadgesTest : public DevServerTest {
protected:
    // Returns the "data" object without looking at the status. If the call fails or "data" is no
    // object, the result is empty and its values are undefined, which compare unequal to the
    // expected numbers.
    QJsonObject getData(const QString& path, const QString& token) {
        return http.get(api(path), token).json.value("data").toObject();
    }
};

// Switches the "/dev/" routes on for each test, since they are off by default.
class AdminTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        server.setAdminEnabled(true);
    }
    // Posts to the bare origin, without the API prefix that api() adds, and with an empty bearer
    // token: these routes ask for no sign-in. The headers argument lets a test pose as a browser
    // page by adding an Origin.
    HttpAnswer admin(const QString& path, const QJsonObject& body,
                     const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
        return http.call("POST", QUrl(server.origin() + path),
                         QJsonDocument(body).toJson(QJsonDocument::Compact), {}, headers);
    }
};

TEST_F(HomeBadgesTest, MomentsBadgeIsPerUserAndFollowsTheScript) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    // Reads both endpoints and keeps the raw JSON values, so a missing field or a number sent as
    // text fails the comparison as surely as a wrong count.
    auto badge = [&](const Account& who) {
        return std::pair{
            getData("/api/moments/latest-timestamp", who.token).value("latestTimestamp"),
            getData("/api/moments/unread-count", who.token).value("count")};
    };
    EXPECT_EQ(badge(a), std::pair(QJsonValue(0), QJsonValue(0)));

    // The value is above 2^32 (4294967296) but below 2^53, so it also survives a JSON reader that
    // keeps numbers as doubles.
    const qint64 latest = 1767225600123;  // beyond 32 bits on purpose
    ASSERT_TRUE(server.setMomentsBadge(a.id, latest, 7));
    EXPECT_EQ(badge(a), std::pair(QJsonValue(latest), QJsonValue(7)));
    EXPECT_EQ(badge(b), std::pair(QJsonValue(0), QJsonValue(0)));

    // The feed was viewed elsewhere: the next poll reads 0 unread, the time stays.
    ASSERT_TRUE(server.setMomentsBadge(a.id, latest, 0));
    EXPECT_EQ(badge(a), std::pair(QJsonValue(latest), QJsonValue(0)));
    // The setter answers false for an id that belongs to no user.
    EXPECT_FALSE(server.setMomentsBadge(QStringLiteral("999999"), 1, 1));
    EXPECT_EQ(http.get(api("/api/moments/unread-count")).status, 401);
}

TEST_F(HomeBadgesTest, FriendRequestsListPendingRequestsAndCanBeFailed) {
    const Account a = makeUser("amy"), d = makeUser("dan");
    // The sender comes first, the receiver second: dan asks, and the request is read back with
    // amy's token.
    server.addFriendRequest(d.id, a.id, QStringLiteral("你好，我是丹"));

    const HttpAnswer list = http.get(api("/api/friend/requests"), a.token);
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.json.value("success"), QJsonValue(true));
    const QJsonArray requests = list.json.value("data").toArray();
    ASSERT_EQ(requests.size(), 1);
    const QJsonObject r = requests.at(0).toObject();
    EXPECT_FALSE(r.value("id").toString().isEmpty());
    EXPECT_EQ(r.value("fromUserId").toString(), d.id);
    EXPECT_EQ(r.value("fromUserUsername").toString(), "dan");
    EXPECT_EQ(r.value("fromUserDisplayName").toString(), "DAN");
    EXPECT_TRUE(r.value("fromUserAvatarUrl").isNull());  // no picture: null, not ""
    EXPECT_EQ(r.value("message").toString(), QStringLiteral("你好，我是丹"));
    EXPECT_EQ(r.value("status"), QJsonValue(0));

    // A failing server for the badge's later refresh, then back to normal.
    server.failNextRequests(1, 500, QStringLiteral("/appserver/api/friend/requests"));
    // This call uses up the single failure armed above, so the last request in this test gets the
    // same one-entry list as before.
    const HttpAnswer failed = http.get(api("/api/friend/requests"), a.token);
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.json.value("success"), QJsonValue(false));
    EXPECT_EQ(http.get(api("/api/friend/list"), a.token).status, 200);  // other routes unharmed
    EXPECT_EQ(http.get(api("/api/friend/requests"), a.token).json.value("data").toArray().size(),
              1);
}

TEST_F(HomeBadgesTest, AScriptedVersionAnswerServesOneCheck) {
    const Account a = makeUser("amy");
    // %2B is an encoded plus sign. A bare "+" in a query string is often read as a space, which
    // would garble the version "1.0.0+1".
    const QString check =
        QStringLiteral("/api/open/version/check?platform=macos&version=1.0.0%2B1");
    const QJsonObject offer{{"hasUpdate", true},
                            {"forceUpdate", true},
                            {"latestVersion", "9.9.9"},
                            {"buildNumber", 99},
                            {"downloadUrl", "https://example.com/zelvora.dmg"},
                            {"releaseNotes", QStringLiteral("新功能")}};
    server.setNextVersionCheck(offer);
    // Comparing whole objects shows that no field is added, dropped or converted. The next check
    // finds the script used up and falls back to no update.
    EXPECT_EQ(getData(check, a.token), offer);
    EXPECT_EQ(getData(check, a.token).value("hasUpdate"), QJsonValue(false));
    // Answers of the wrong type pass through unchanged, for the client's checks.
    server.setNextVersionCheck({{"hasUpdate", 1}});
    EXPECT_EQ(getData(check, a.token), (QJsonObject{{"hasUpdate", 1}}));
}

// Follows a message sent over "/dev/send" to the HTTP answer, the sockets and the store, then
// checks that refused bodies leave no message behind.
TEST_F(AdminTest, SendStoresAndDeliversAsTheSendersOwnMessage) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat");
    // The friendship comes with a one-to-one conversation. Its id is kept to show that the send
    // lands there and not in a new one.
    const QString direct = server.addFriendship(a.id, b.id);
    const QString group = server.addGroup(QStringLiteral("周末爬山群"), a.id, {b.id, c.id});
    auto amy = connect(a, "mac");
    auto ben = connect(b, "pad");  // the sender's own socket: another device of his
    auto cat = connect(c, "mac");

    const HttpAnswer sent =
        admin("/dev/send", {{"from", "ben"}, {"to", "amy"}, {"content", QStringLiteral("周六见")}});
    ASSERT_EQ(sent.status, 200) << sent.body.toStdString();
    const QJsonObject message = sent.json.value("data").toObject();
    EXPECT_EQ(message.value("conversationId").toString(), direct);
    EXPECT_EQ(message.value("senderId").toString(), b.id);
    EXPECT_EQ(message.value("contentType"), QJsonValue(0));
    // The first message of this conversation, so its sequence number is 1.
    EXPECT_EQ(message.value("seqId"), QJsonValue(1));
    for (WsClient* member : {amy.get(), ben.get()}) {
        const auto incoming = member->take("new_message");
        ASSERT_TRUE(incoming);
        // The pushed data equals the HTTP answer field for field, on the receiver's socket and on
        // the sender's own.
        EXPECT_EQ(incoming->value("data").toObject(), message);
    }
    // cat shares the group but not this conversation, so nothing may reach her.
    EXPECT_FALSE(cat->take("new_message", 100));
    EXPECT_EQ(server.messages(direct).size(), 1);

    // A group by name (or id) reaches every member; ids name users too.
    const HttpAnswer toGroup = admin("/dev/send", {{"from", c.id},
                                                   {"group", QStringLiteral("周末爬山群")},
                                                   {"content", "{\"url\":\"u\"}"},
                                                   {"contentType", 1}});
    ASSERT_EQ(toGroup.status, 200) << toGroup.body.toStdString();
    EXPECT_EQ(toGroup.json.value("data").toObject().value("conversationId").toString(), group);
    for (WsClient* member : {amy.get(), ben.get(), cat.get()}) {
        const auto incoming = member->take("new_message");
        ASSERT_TRUE(incoming);
        EXPECT_EQ(incoming->value("data").toObject().value("contentType"), QJsonValue(1));
    }
    // The same group again, this time by its id and with the sender by name.
    EXPECT_EQ(admin("/dev/send", {{"from", "amy"}, {"group", group}, {"content", "x"}}).status,
              200);

    // A one-to-one conversation opens on first use; friendship rules hold as for the socket.
    const Account d = makeUser("dan");
    // dan is nobody's friend and has no socket open. Neither matters while friendship is not
    // required.
    EXPECT_EQ(admin("/dev/send", {{"from", "dan"}, {"to", "amy"}, {"content", "hi"}}).status, 200);
    server.setRequireFriendship(true);
    const HttpAnswer refused =
        admin("/dev/send", {{"from", "dan"}, {"to", "amy"}, {"content", "again"}});
    EXPECT_EQ(refused.status, 403);
    EXPECT_TRUE(refused.json.value("message").toString().contains(QStringLiteral("好友")));
    // Asking for the pair's conversation again finds the one opened by the first send. It holds
    // "hi" only, so the refused "again" was not stored.
    EXPECT_EQ(server.messages(server.addDirectConversation(d.id, a.id)).size(), 1);
    server.setRequireFriendship(false);

    struct Bad {
        QJsonObject body;
        int status;
    };
    // 404 is for a user or group that cannot be found, and for writing to oneself; 403 is for a
    // known sender outside the group; 400 is for bodies that name both targets or neither, or
    // carry a field of the wrong type.
    const Bad bad[] = {
        {{{"from", "nobody"}, {"to", "amy"}, {"content", "x"}}, 404},
        {{{"from", "ben"}, {"to", "nobody"}, {"content", "x"}}, 404},
        {{{"from", "ben"}, {"to", "ben"}, {"content", "x"}}, 404},
        {{{"from", "ben"}, {"group", "no such group"}, {"content", "x"}}, 404},
        {{{"from", "dan"}, {"group", group}, {"content", "x"}}, 403},  // not a member
        {{{"from", "ben"}, {"to", "amy"}, {"group", group}, {"content", "x"}}, 400},
        {{{"from", "ben"}, {"content", "x"}}, 400},
        {{{"from", "ben"}, {"to", "amy"}, {"content", 5}}, 400},
        {{{"from", "ben"}, {"to", "amy"}, {"content", "x"}, {"contentType", "1"}}, 400},
    };
    // One direct and two group messages so far, 3 in all. The sum must be the same after the loop,
    // whichever conversation a bad body aimed at.
    const qsizetype before = server.messages(direct).size() + server.messages(group).size();
    // Inside this loop b is the table row and hides the account of the same name.
    for (const Bad& b : bad) {
        const HttpAnswer answer = admin("/dev/send", b.body);
        EXPECT_EQ(answer.status, b.status) << QJsonDocument(b.body).toJson().toStdString();
        EXPECT_EQ(answer.json.value("success"), QJsonValue(false));
    }
    EXPECT_EQ(server.messages(direct).size() + server.messages(group).size(), before);
}

// Covers the two other admin routes, then the rules they share: who may call, with which method
// and body, and the switch itself.
TEST_F(AdminTest, PushAndVersionAndTheRulesOfTheAdminRoutes) {
    const Account a = makeUser("amy");
    auto mac = connect(a, "mac");
    auto pad = connect(a, "pad");
    const QJsonObject frame{{"type", "conversation_updated"},
                            {"data", QJsonObject{{"id", "c1"}, {"muted", true}}}};
    const HttpAnswer pushed = admin("/dev/push", {{"user", "amy"}, {"frame", frame}});
    ASSERT_EQ(pushed.status, 200);
    // amy is signed in on two devices, and the count is of sockets reached, not of users.
    EXPECT_EQ(pushed.json.value("data").toObject().value("sessions"), QJsonValue(2));
    for (WsClient* socket : {mac.get(), pad.get()}) {
        const auto got = socket->take("conversation_updated");
        ASSERT_TRUE(got);
        // The frame arrives exactly as posted, with nothing wrapped around it or added.
        EXPECT_EQ(*got, frame);
    }
    EXPECT_EQ(admin("/dev/push", {{"user", "nobody"}, {"frame", frame}}).status, 404);
    // A frame without a "type" is refused even though the user exists.
    EXPECT_EQ(admin("/dev/push", {{"user", a.id}, {"frame", QJsonObject{{"x", 1}}}}).status, 400);

    // Has the same effect as setNextVersionCheck(): the next version check returns this object as
    // it is.
    ASSERT_EQ(admin("/dev/version", {{"hasUpdate", true}, {"latestVersion", "2.0.0"}}).status, 200);
    const QJsonObject version =
        http.get(api("/api/open/version/check?platform=macos&version=1.0.0%2B1"), a.token)
            .json.value("data")
            .toObject();
    EXPECT_EQ(version, (QJsonObject{{"hasUpdate", true}, {"latestVersion", "2.0.0"}}));

    // Not for browser pages, not as a GET, not a JSON-less body, no bearer needed.
    EXPECT_EQ(admin("/dev/push", {{"user", "amy"}, {"frame", frame}},
                    {{"Origin", "https://evil.example"}})
                  .status,
              403);
    // A GET is answered as if the path did not exist, not with a method error.
    EXPECT_EQ(http.get(QUrl(server.origin() + "/dev/push")).status, 404);
    EXPECT_EQ(http.call("POST", QUrl(server.origin() + "/dev/push"), "not json").status, 400);
    EXPECT_EQ(admin("/dev/nothing", {}).status, 404);
    // mac already took the one good push, so another frame here would come from a refused one.
    EXPECT_FALSE(mac->take("conversation_updated", 100));

    // Off (the default): the routes do not exist.
    server.setAdminEnabled(false);
    // The switch works on a running server. The same body that gave 200 above now gets 404.
    EXPECT_EQ(admin("/dev/push", {{"user", "amy"}, {"frame", frame}}).status, 404);
    EXPECT_EQ(admin("/dev/version", {{"hasUpdate", true}}).status, 404);
    EXPECT_FALSE(mac->take("conversation_updated", 100));
}

// The result of one script run. Both output streams are kept so that a failed check can print what
// the script said.
struct ScriptRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the script under bash with the server's address in its environment. The arguments go over
// as a list with no shell in between, so quotes and new lines need no escaping here.
ScriptRun runDevsend(const QString& origin, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DEVSERVER_ORIGIN", origin);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral("bash"), QStringList{QStringLiteral(DEVSEND_SCRIPT)} + args);
    // The server may live in this process: keep its event loop turning.
    const bool done = waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000);
    EXPECT_TRUE(done);
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

// Drives each form of the script in turn against the in-process server and looks at what amy's
// socket receives.
TEST_F(AdminTest, DevsendScriptSendsPushesAndScriptsTheVersion) {
    const Account a = makeUser("amy"), b = makeUser("ben");
    const QString direct = server.addFriendship(a.id, b.id);
    const QString group = server.addGroup(QStringLiteral("周末 \"爬山\" 群"), a.id, {b.id});
    auto amy = connect(a, "mac");

    // Quotes, backslashes, new lines and CJK travel unchanged.
    const QString text = QStringLiteral("他说\"你好\"\\ \n第二行\t完");
    // The plain form takes sender, receiver and text, in that order.
    ScriptRun run = runDevsend(server.origin(), {"ben", "amy", text});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    auto incoming = amy->take("new_message");
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->value("data").toObject().value("content").toString(), text);
    EXPECT_EQ(incoming->value("data").toObject().value("conversationId").toString(), direct);

    // The group form puts the group's name first, then sender, text and content type. The quotes
    // in the name test the script's escaping a second time, in another field.
    run = runDevsend(server.origin(), {"--group", QStringLiteral("周末 \"爬山\" 群"), "ben",
                                       QStringLiteral("到了"), "0"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    incoming = amy->take("new_message");
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->value("data").toObject().value("conversationId").toString(), group);

    run = runDevsend(server.origin(),
                     {"--push", "amy", R"({"type":"force_update","data":{"updateUrl":"u"}})"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_TRUE(amy->take("force_update"));

    run = runDevsend(server.origin(), {"--version", R"({"hasUpdate":true})"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Takes the one answer that the script has just set.
    EXPECT_EQ(http.get(api("/api/open/version/check"), a.token)
                  .json.value("data")
                  .toObject()
                  .value("hasUpdate"),
              QJsonValue(true));

    // Failures end the script with an error and the server's answer.
    run = runDevsend(server.origin(), {"nobody", "amy", "x"});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.out.contains("\"success\":false"));
    // A content type that is not a number fails, and so does a missing receiver and text below.
    EXPECT_NE(runDevsend(server.origin(), {"ben", "amy", "x", "text"}).exitCode, 0);
    EXPECT_NE(runDevsend(server.origin(), {"ben"}).exitCode, 0);
    // Only the first run wrote here: the group message went elsewhere and the failed runs stored
    // nothing.
    EXPECT_EQ(server.messages(direct).size(), 1);
}

// Starts the real executable twice, without and with the switch, and sends the same message. The
// seed supplies bob and alice, so the switch is the only difference between the runs.
TEST(DevServerExecutable, AdminRoutesOnlyWithTheSwitch) {
    for (const bool on : {false, true}) {
        QStringList args{"--memory", "--seed", "default"};
        if (on) args.append("--admin");
        const std::unique_ptr<ChildServer> child = startChildServer(args);
        ASSERT_TRUE(child);
        const ScriptRun run = runDevsend(child->origin(), {"bob", "alice", QStringLiteral("在吗")});
        // The script must succeed exactly when the switch is on, so one line covers both runs.
        EXPECT_EQ(run.exitCode == 0, on) << run.out.toStdString() << run.err.toStdString();
        if (on) {
            const QJsonObject answer = QJsonDocument::fromJson(run.out).object();
            EXPECT_EQ(answer.value("success"), QJsonValue(true));
            EXPECT_EQ(answer.value("data").toObject().value("content").toString(),
                      QStringLiteral("在吗"));
        }
    }
}

}  // namespace
}  // namespace zelvora::test
