// The profile update and account deletion as the devserver answers them,
// through the client's own account calls.
#include "account/account_api.h"
#include "settings_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Sends profile changes, reads and an account deletion to the local server through the client's
// own calls and checks the answers. Its two helpers block until the reply is in, so a test reads
// as a plain sequence of change and read. Reads go through a caching client, which is why the
// cache is cleared between a change and the read that should show it. Where another user's view or
// a revoked token matters, a second client is used.
class ProfileServerTest : public SettingsFixture {
protected:
    // The account object is a local, which works because await returns only when the call has
    // ended.
    ApiResult update(AccountApi::ProfileChange change) {
        AccountApi account(*graph->api);
        return await(account.updateProfile(change));
    }
    // The request options stay at their defaults, so a caller that wants the state after a change
    // clears the client's cache first. A reply without an object gives an empty one.
    QJsonObject readUser(const QString& id) {
        RequestOptions fresh;
        const ApiResult r = await(graph->api->get("/api/user/" + id, {}, fresh));
        return r.data.toObject();
    }
};

// Runs from the account's starting values through one partial change to the limits, then reads
// once more to see what was kept.
TEST_F(ProfileServerTest, NullKeysKeepTheirFieldsAndLimitsAreChecked) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    const QJsonObject before = readUser(alice);
    EXPECT_EQ(before.value("userId").toString(), alice);
    // The fallbacks differ from the expected values, so a missing key fails: without "gender" this
    // would give -1, and without "bio" the next line would give "x".
    EXPECT_EQ(before.value("gender").toInt(-1), 0);
    EXPECT_EQ(before.value("bio").toString("x"), "");
    EXPECT_FALSE(before.value("myInviteCode").toString().isEmpty());
    EXPECT_EQ(before.value("momentsVisibility").toString(), "all");
    EXPECT_TRUE(before.contains("momentsBgUrl"));

    // Just the avatar is set. The display name read back afterwards must be the one from before
    // the change.
    AccountApi::ProfileChange avatarOnly;
    avatarOnly.avatarUrl = "http://127.0.0.1:1/new.png";
    ASSERT_TRUE(update(avatarOnly).success);
    graph->api->clearCache();
    QJsonObject after = readUser(alice);
    EXPECT_EQ(after.value("avatarUrl").toString(), "http://127.0.0.1:1/new.png");
    EXPECT_EQ(after.value("displayName").toString(), "爱丽丝");

    struct Case {
        const char* what;
        AccountApi::ProfileChange change;
        bool accepted;
    };
    // Builds a change with the avatar left unset, so the last check can see that the earlier
    // avatar survived these updates.
    const auto named = [](std::optional<QString> name, std::optional<int> gender,
                          std::optional<QString> bio) {
        AccountApi::ProfileChange c;
        c.displayName = std::move(name);
        c.gender = gender;
        c.bio = std::move(bio);
        return c;
    };
    // Each limit is tried on both sides, with the refused value straight after the accepted one.
    // The final read must still show 30 letters, 200 letters and gender 1, so a refusal leaves
    // nothing behind.
    const Case cases[] = {
        {"30 units", named(QString(30, 'n'), std::nullopt, std::nullopt), true},
        {"31 units", named(QString(31, 'n'), std::nullopt, std::nullopt), false},
        {"200-unit bio", named(std::nullopt, std::nullopt, QString(200, 'b')), true},
        {"201-unit bio", named(std::nullopt, std::nullopt, QString(201, 'b')), false},
        {"gender 1", named(std::nullopt, 1, std::nullopt), true},
        {"gender 2", named(std::nullopt, 2, std::nullopt), false},
    };
    for (const Case& c : cases) {
        const ApiResult r = update(c.change);
        EXPECT_EQ(r.success, c.accepted) << c.what;
        if (!c.accepted) {
            EXPECT_FALSE(r.message.isEmpty()) << c.what;
        }
    }
    graph->api->clearCache();
    after = readUser(alice);
    EXPECT_EQ(after.value("displayName").toString(), QString(30, 'n'));
    EXPECT_EQ(after.value("bio").toString(), QString(200, 'b'));
    EXPECT_EQ(after.value("gender").toInt(), 1);
    EXPECT_EQ(after.value("avatarUrl").toString(), "http://127.0.0.1:1/new.png");
}

// A change arrives in two ways: pushed to the user's own session, and read by another user from
// the server.
TEST_F(ProfileServerTest, AChangeReachesTheUsersSessionsAndFriendsOnTheirNextRead) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    ASSERT_TRUE(waitUntil([&] { return sync().currentUser().has_value(); }));
    AccountApi::ProfileChange change;
    change.displayName = "Alice Two";
    ASSERT_TRUE(update(change).success);
    // No read is made here; the new name has to reach the client's user map by itself.
    ASSERT_TRUE(waitUntil(
        [&] { return sync().currentUser()->value("displayName").toString() == "Alice Two"; }));
    // Nothing changed: nothing is pushed.
    const int sessionId = server->sessionsOf(alice).value(0);
    // Counted after the first push has arrived, so the repeated, identical change can be shown to
    // add no frame although it succeeds.
    const auto pushed = server->framesToSession(sessionId, "userInfo").size();
    ASSERT_TRUE(update(change).success);
    pump(100);
    EXPECT_EQ(server->framesToSession(sessionId, "userInfo").size(), pushed);
    // No reply to a user info request was sent on this session, so the new name came by push.
    EXPECT_TRUE(server->framesToSession(sessionId, "userInfo_response").isEmpty());
    // Bob reads the new name.
    const QString bobToken = server->issueToken(bob);
    // A client of its own, with the second user's token, can't answer from the first client's
    // cache.
    ApiClient bobApi(server->baseUrl());
    bobApi.setToken(bobToken);
    const ApiResult read = await(bobApi.get("/api/user/" + alice));
    EXPECT_EQ(read.data.toObject().value("displayName").toString(), "Alice Two");
}

// The wrong password comes first; the right one then succeeds, which shows that the refusal left
// the account in place.
TEST_F(ProfileServerTest, DeletionNeedsThePasswordAndRevokesTheToken) {
    ASSERT_NO_FATAL_FAILURE(signIn());
    AccountApi account(*graph->api);
    const ApiResult wrong = await(account.deleteAccountRequest("nope"));
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(wrong.message, "密码错误");
    // Copied before the deletion, so it can be presented again from a separate client whatever the
    // first one does with its own.
    const QString token = graph->api->token();
    ASSERT_FALSE(token.isEmpty());
    ASSERT_TRUE(await(account.deleteAccountRequest("secret-pass")).success);
    ApiClient old(server->baseUrl());
    old.setToken(token);
    // Reads the other user, who still exists, so the 401 is about the token and not about a
    // missing account.
    const ApiResult after = await(old.get("/api/user/" + bob));
    EXPECT_EQ(after.statusCode, 401);
}

}  // namespace
