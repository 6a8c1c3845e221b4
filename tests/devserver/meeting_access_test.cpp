// Who reaches a meeting on the devserver: ids nobody can count to, password
// guesses limited however many accounts guess, and the chat history closed
// to a participant the host removed. Meetings are made over REST (their
// rooms by the real room server).

#include <QRegularExpression>

#include "server_fixture.h"

namespace zelvora::test {
namespace {

// Each test gets its own host account, whose token creates the meetings. A failed create is
// reported with EXPECT, since ASSERT cannot be used in a function that returns a value; the id is
// then empty and the test runs on.
class MeetingAccessTest : public DevServerTest {
protected:
    void SetUp() override {
        DevServerTest::SetUp();
        host = makeUser("host");
    }
    // A meeting of the host's; its id.
    QString create(const QString& password = {}) {
        QJsonObject body{{"title", QStringLiteral("周会")}, {"type", 0}};
        // Without a password the field is left out altogether, not sent empty.
        if (!password.isEmpty()) body.insert("password", password);
        const HttpAnswer created = http.postJson(api("/api/meeting/create"), body, host.token);
        EXPECT_TRUE(created.json.value("success").toBool()) << created.body.toStdString();
        return created.json.value("data").toObject().value("id").toString();
    }
    // Only the JSON body comes back, so callers tell outcomes apart by "success" and "code", not
    // by HTTP status.
    QJsonObject join(const QString& id, const Account& who, const QString& password = {}) {
        QJsonObject body;
        if (!password.isEmpty()) body.insert("password", password);
        return http.postJson(api("/api/meeting/" + id + "/join"), body, who.token).json;
    }

    Account host;
};

TEST_F(MeetingAccessTest, NoMeetingIsReachedByCountingIds) {
    QStringList ids;
    for (int i = 0; i < 3; ++i) ids << create();
    // The pattern fixes only prefix, length and alphabet (32 hex digits of 4 bits each); the set
    // below catches repeats.
    static const QRegularExpression shape(QStringLiteral("^mt-[0-9a-f]{32}$"));
    for (const QString& id : ids)
        EXPECT_TRUE(shape.match(id).hasMatch()) << "not 128 random bits: " << id.toStdString();
    EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), 3);

    const Account eve = makeUser("eve");
    // Three meetings exist, so ids from a counter starting at 1 would fall inside this range. Each
    // number is tried with and without the prefix, such as mt-7 and 7.
    for (int n = 1; n <= 40; ++n) {
        for (const QString& guess : {QStringLiteral("mt-%1").arg(n), QString::number(n)}) {
            SCOPED_TRACE(guess.toStdString());
            for (const QString& tail :
                 {QString(), QStringLiteral("/participants"), QStringLiteral("/chat-history")}) {
                const HttpAnswer read = http.get(api("/api/meeting/" + guess + tail), eve.token);
                EXPECT_EQ(read.status, 404) << tail.toStdString();
                EXPECT_FALSE(read.json.value("success").toBool());
            }
            // These joins add up to 80 failures for eve, and she must still be let into a real
            // meeting afterwards.
            EXPECT_FALSE(join(guess, eve).value("success").toBool());
        }
    }
    // The real id still works.
    EXPECT_TRUE(join(ids.first(), eve).value("success").toBool());
}

TEST_F(MeetingAccessTest, AFreshServersFirstMeetingCodeIsNotKnownBeforehand) {
    const auto firstCode = [this](DevServer& on) {
        // On the fixture's server the host already exists and is looked up; on the second server
        // the lookup comes back empty and the account is added first. The token is issued by the
        // same server that gets the request.
        const QString hostId = on.userIdByName(QStringLiteral("host"));
        const HttpAnswer created = http.postJson(
            QUrl(on.baseUrl() + "/api/meeting/create"), {{"title", QStringLiteral("周会")}},
            on.issueToken(hostId.isEmpty() ? on.addUser("host", "host-pw") : hostId));
        return created.json.value("data").toObject().value("meetingCode").toString();
    };
    DevServer other;
    ASSERT_TRUE(other.start()) << other.lastError().toStdString();
    const QString mine = firstCode(server);
    // An empty code from a failed create stops the test here; otherwise it would differ from the
    // other code and prove nothing.
    ASSERT_EQ(mine.size(), 6);
    EXPECT_NE(firstCode(other), mine) << "two fresh servers gave their first meeting one code";
}

TEST_F(MeetingAccessTest, PasswordGuessesAreLimitedPerMeetingAndPerAccount) {
    const QString meeting = create(QStringLiteral("2468"));
    // Every new account has only what the meeting has left.
    int wrong = 0;
    QList<Account> guessers;
    for (int a = 0; a < 3; ++a) guessers << makeUser(QStringLiteral("guess%1").arg(a));
    for (const Account& g : guessers) {
        // The count is shared between accounts and stops at 10: the first two guess five times
        // each, the third not at all.
        for (int i = 0; i < 5 && wrong < 10; ++i, ++wrong)
            EXPECT_EQ(join(meeting, g, QStringLiteral("0000")).value("code").toString(), "32002");
    }
    ASSERT_EQ(wrong, 10);
    // The password is now the right one, so a mismatch cannot explain the refusal. The third
    // account is refused without a wrong guess of its own, which ties the limit to the meeting.
    for (const Account& g : guessers) {
        const QJsonObject refused = join(meeting, g, QStringLiteral("2468"));
        EXPECT_EQ(refused.value("code").toString(), "32003") << "the meeting's guesses are used up";
    }
    const Account late = makeUser("late");
    EXPECT_EQ(join(meeting, late, QStringLiteral("2468")).value("code").toString(), "32003");

    // One account across many meetings: 20 wrong guesses, then none anywhere.
    const Account roamer = makeUser("roamer");
    // Five wrong guesses per meeting stay below the 10 that closed the first one, so the 4 x 5 =
    // 20 can only exhaust the account's allowance.
    for (int m = 0; m < 4; ++m) {
        const QString other = create(QStringLiteral("1357"));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(join(other, roamer, QStringLiteral("0000")).value("code").toString(),
                      "32002");
    }
    // Nobody has guessed at this meeting yet, so refusing the right password must stem from
    // roamer's own total.
    const QString fresh = create(QStringLiteral("1357"));
    EXPECT_EQ(join(fresh, roamer, QStringLiteral("1357")).value("code").toString(), "32003");
    // Somebody else still gets in with the password.
    EXPECT_TRUE(join(fresh, late, QStringLiteral("1357")).value("success").toBool());
}

TEST_F(MeetingAccessTest, AParticipantTheHostRemovedNoLongerReadsTheChatHistory) {
    const QString meeting = create();
    const Account bob = makeUser("bob");
    const Account cat = makeUser("cat");
    ASSERT_TRUE(join(meeting, bob).value("success").toBool());
    ASSERT_TRUE(join(meeting, cat).value("success").toBool());
    auto bobWs = connect(bob, "bob-mac");
    bobWs->send({{"type", "meeting_chat"}, {"meetingId", meeting}, {"content", "在吗"}});
    // The message coming back to bob shows the server has handled it before the history is read
    // over REST.
    ASSERT_TRUE(bobWs->take("meeting_chat"));
    const auto history = [&](const Account& who) {
        return http.get(api("/api/meeting/" + meeting + "/chat-history"), who.token);
    };
    // Bob can read the history before the kick, so the later 403 is down to his removal.
    EXPECT_EQ(history(bob).json.value("data").toArray().size(), 1);

    const HttpAnswer kicked =
        http.postJson(api("/api/meeting/" + meeting + "/kick"), {{"userId", bob.id}}, host.token);
    ASSERT_TRUE(kicked.json.value("success").toBool()) << kicked.body.toStdString();
    const HttpAnswer refused = history(bob);
    EXPECT_EQ(refused.status, 403);
    // A "data" field that is missing or null passes; only an array, the form the messages come in,
    // fails.
    EXPECT_FALSE(refused.json.contains("data") && refused.json.value("data").isArray());
    // Cat's count staying at 1 also shows that removing bob did not delete what he wrote.
    EXPECT_EQ(history(cat).json.value("data").toArray().size(), 1) << "the others still read it";
}

}  // namespace
}  // namespace zelvora::test
