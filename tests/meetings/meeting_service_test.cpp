// The meeting REST client against the devserver: what each operation sends,
// what comes back, refusals in both of their forms, and the meeting readers.
#include <QUrlQuery>

#include "meeting_fixture.h"
#include "meetings/meeting_info.h"

namespace zelvora::test {
namespace {

using meetings::MeetingInfo;
using meetings::MeetingService;

// The subclass adds nothing; it gives these tests their own suite name while they share
// MeetingFixture's server, clients and user ids.
class MeetingServiceTest : public MeetingFixture {};

// Calls and table rows are paired by position: request i is checked against row i. A new call
// therefore needs its row at the same place, or the rows after it are compared with the wrong
// request.
TEST_F(MeetingServiceTest, EachOperationSendsItsVerbPathBodyAndQuery) {
    MeetingService service(*api);
    // This creation is itself the first recorded request and fills row 0, so the 13 calls below
    // make 14 requests in all. The password is given here so that the create body carries its
    // "password" key.
    const QJsonObject data = createAsAlice(QStringLiteral("周会"), 1, QStringLiteral("1234"));
    const QString id = data.value("meetingId").toString();
    // With an empty id the service would refuse most calls below without sending them, and the
    // table would fail in a confusing way.
    ASSERT_FALSE(id.isEmpty());
    const QString code = data.value("meetingCode").toString();

    // The answers are dropped on purpose. The table looks at what was sent, so a refusal by the
    // server would not matter here.
    await(service.getMeetingDetail(id));
    await(service.getMeetingHistory());
    await(service.getChatHistory(id));
    await(service.getParticipants(id));
    await(service.joinMeeting(id));
    await(service.joinMeeting(id, QStringLiteral("1234")));
    await(service.joinByCode(code));
    await(service.joinByCode(code, QStringLiteral("1234")));
    await(service.kickParticipant(id, bob));
    await(service.lockMeeting(id));
    await(service.unlockMeeting(id));
    await(service.leaveMeeting(id));
    await(service.endMeeting(id));

    struct Row {
        const char* method;
        QString path;
        QStringList bodyKeys;  // empty: no body at all
        QString query;
    };
    // The server records the path with "/appserver" in front, while meetingPath yields it from
    // "/api/meeting/" on.
    const QString m = QStringLiteral("/appserver/api/meeting/");
    // bodyKeys must be written in alphabetical order, because they are compared with a sorted
    // list. Both join operations appear twice, without and with a password: when none is given,
    // the key must be missing from the body, not sent as an empty text.
    const QList<Row> rows{
        {"POST", m + "create", {"password", "title", "type"}, {}},
        {"GET", m + id, {}, {}},
        {"GET", m + "history", {}, "page=0&size=20"},
        {"GET", m + id + "/chat-history", {}, {}},
        {"GET", m + id + "/participants", {}, {}},
        {"POST", m + id + "/join", {}, {}},
        {"POST", m + id + "/join", {"password"}, {}},
        {"POST", m + "join-by-code", {"meetingCode"}, {}},
        {"POST", m + "join-by-code", {"meetingCode", "password"}, {}},
        {"POST", m + id + "/kick", {"userId"}, {}},
        {"POST", m + id + "/lock", {}, {}},
        {"POST", m + id + "/unlock", {}, {}},
        {"POST", m + id + "/leave", {}, {}},
        {"POST", m + id + "/end", {}, {}},
    };
    const QList<RecordedRequest> seen = meetingRequests();
    // The loop indexes seen by the size of rows, so a missing request has to stop the test here
    // instead of reading past the end.
    ASSERT_EQ(seen.size(), rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, QString::fromLatin1(rows[i].method));
        EXPECT_EQ(seen[i].path, rows[i].path);
        EXPECT_EQ(seen[i].query, rows[i].query);
        // The raw bytes must be empty, so even an empty object "{}" fails for a row without keys.
        if (rows[i].bodyKeys.isEmpty()) {
            EXPECT_TRUE(seen[i].body.isEmpty()) << seen[i].body.constData();
        } else {
            // Just the names of the keys are compared here; selected values are checked after the
            // loop.
            QStringList keys = bodyOf(seen[i]).keys();
            keys.sort();
            EXPECT_EQ(keys, rows[i].bodyKeys);
        }
    }
    // "type" is a JSON integer; the password a text.
    EXPECT_TRUE(bodyOf(seen[0]).value("type").isDouble());
    // Qt reports a JSON number as a double whether or not it is whole, so isDouble above rules out
    // the text "1", and toInt then checks the value.
    EXPECT_EQ(bodyOf(seen[0]).value("type").toInt(), 1);
    // Index 6 is the second join row, the one called with a password.
    EXPECT_EQ(bodyOf(seen[6]).value("password").toString(), QStringLiteral("1234"));
}

// The service itself must refuse these calls: each gets an answer with a message, yet the server
// has recorded nothing by the end.
TEST_F(MeetingServiceTest, EmptyArgumentsSendNothing) {
    MeetingService service(*api);
    struct Case {
        const char* what;
        // Wrapping the call in a function delays it until the loop runs it, so the operations go
        // one after another and not while the table is built.
        std::function<QCoro::Task<QJsonObject>()> run;
        const char* message;
    };
    // The lambdas hold the service by reference, so it must be declared before the table and
    // outlive the loop. Both kick cases share one general message, whichever argument is empty,
    // and a password does not make up for an empty id in "join".
    const QList<Case> cases{
        {"detail", [&] { return service.getMeetingDetail({}); }, "会议ID不能为空"},
        {"chat", [&] { return service.getChatHistory({}); }, "会议ID不能为空"},
        {"participants", [&] { return service.getParticipants({}); }, "会议ID不能为空"},
        {"join", [&] { return service.joinMeeting({}, "1234"); }, "会议ID不能为空"},
        {"code", [&] { return service.joinByCode({}); }, "会议号不能为空"},
        {"create", [&] { return service.createMeeting({}, 0); }, "会议标题不能为空"},
        {"kick id", [&] { return service.kickParticipant({}, "u"); }, "参数不能为空"},
        {"kick user", [&] { return service.kickParticipant("m", {}); }, "参数不能为空"},
        {"lock", [&] { return service.lockMeeting({}); }, "会议ID不能为空"},
        {"unlock", [&] { return service.unlockMeeting({}); }, "会议ID不能为空"},
    };
    for (const Case& c : cases) {
        const QJsonObject answer = await(c.run());
        EXPECT_FALSE(answer.value("success").toBool()) << c.what;
        // The message is the telling check, since a missing "success" key would also read as
        // false.
        EXPECT_EQ(answer.value("message").toString(), QString::fromUtf8(c.message)) << c.what;
    }
    // Leave and end are called without reading an answer; for them the rule is just that no
    // request goes out, which the next check covers.
    await(service.leaveMeeting({}));
    await(service.endMeeting({}));
    EXPECT_TRUE(meetingRequests().isEmpty());
}

TEST_F(MeetingServiceTest, AnIdIsOneSegmentAndRefusalsKeepTheirCodeAndStatus) {
    MeetingService service(*api);
    // The id holds both characters that could change the address: a bare "/" would add a segment
    // and a bare "?" would start the query.
    await(service.getParticipants(QStringLiteral("a/b?c")));
    const QList<RecordedRequest> seen = meetingRequests();
    ASSERT_EQ(seen.size(), 1);
    // Decoded by the server: the "/" and "?" arrived encoded, so no query split off.
    EXPECT_EQ(seen[0].path, QStringLiteral("/appserver/api/meeting/a/b?c/participants"));
    EXPECT_TRUE(seen[0].query.isEmpty());
    // The same id as the client writes it: "/" becomes %2F and "?" becomes %3F, while the slash of
    // the "/join" suffix stays as it is.
    EXPECT_EQ(meetings::meetingPath("a/b?c", "/join"),
              QStringLiteral("/api/meeting/a%2Fb%3Fc/join"));

    // A 4xx with a body: message, the code as text and the status.
    server->failNextRequests(1, 403, "/appserver/api/meeting/m1/join",
                             R"({"success":false,"message":"密码错误","code":32002})");
    // The prepared answer is bound to this path, so no meeting "m1" has to exist.
    const QJsonObject refused = await(service.joinMeeting("m1", "9999"));
    EXPECT_FALSE(refused.value("success").toBool());
    EXPECT_EQ(refused.value("message").toString(), QStringLiteral("密码错误"));
    // The body carries the number 32002, but callers get text. toString on a JSON number gives an
    // empty string, so passing the number through unchanged would fail here.
    EXPECT_EQ(refused.value("code").toString(), QStringLiteral("32002"));
    EXPECT_EQ(refused.value("statusCode").toInt(), 403);

    // A body that is not an object: the operation's prefix.
    server->failNextRequests(1, 200, "/appserver/api/meeting/join-by-code", "[1,2]");
    // Status 200 and valid JSON are not enough: an array must still turn into a refusal. The test
    // fixes the prefix alone, as the rest of the message is detail.
    const QJsonObject odd = await(service.joinByCode("123456"));
    EXPECT_FALSE(odd.value("success").toBool());
    EXPECT_TRUE(odd.value("message").toString().startsWith(QStringLiteral("通过会议号加入失败: ")))
        << qPrintable(odd.value("message").toString());
}

// The steps build on one another in a single meeting: Bob gets in, Carol uses up her guesses, then
// the lock is tried. Moving a step changes which refusal a later one meets.
TEST_F(MeetingServiceTest, TheServerRefusesPasswordsLocksAndOthersThanTheCreator) {
    const QJsonObject data = createAsAlice(QStringLiteral("带密码"), 0, QStringLiteral("2468"));
    const QString id = data.value("meetingId").toString();
    const QString code = data.value("meetingCode").toString();
    EXPECT_EQ(code.size(), 6);
    MeetingService asBob(*bobApi);
    struct Step {
        QString password;
        const char* code;  // "" for success
    };
    // No password gives 32001, the wrong "1111" gives 32002, and "2468" lets Bob in. Success comes
    // last so that the refusals meet him while he is still outside.
    for (const Step& s : {Step{{}, "32001"}, Step{"1111", "32002"}, Step{"2468", ""}}) {
        const QJsonObject answer = await(asBob.joinByCode(code, s.password));
        // The expected outcome follows from the code: an empty code means success must be true.
        EXPECT_EQ(answer.value("success").toBool(), QByteArray(s.code).isEmpty()) << s.code;
        if (*s.code)
            EXPECT_EQ(answer.value("code").toString(), QString::fromLatin1(s.code));
        else {
            // The answer is read with Bob's id. Alice created the meeting, so isCreator has to
            // come out false.
            const MeetingInfo info =
                meetings::readHomeJoin(answer.value("data").toObject(), bob).info;
            EXPECT_EQ(info.id, id);
            EXPECT_FALSE(info.userSig.isEmpty());
            EXPECT_EQ(info.sdkAppId, DevServer::kRtcSdkAppId);
            EXPECT_GT(info.roomId, 0);
            EXPECT_FALSE(info.isCreator);
        }
    }
    // Five wrong passwords within ten minutes, then no more guesses.
    MeetingService asCarol(*carolApi);
    // The fifth wrong guess is still answered with 32002; the block shows from the sixth attempt
    // on.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(await(asCarol.joinMeeting(id, "0000")).value("code").toString(), "32002");
    // The sixth attempt uses the right password, so the refusal can come from the count of
    // failures alone.
    const QJsonObject blocked = await(asCarol.joinMeeting(id, "2468"));
    EXPECT_EQ(blocked.value("code").toString(), QStringLiteral("32003"));
    EXPECT_EQ(blocked.value("message").toString(), QStringLiteral("密码错误次数过多，请稍后再试"));

    // Only the creator ends, removes and locks.
    for (const bool lock : {true, false}) {
        // Unlock is refused too although the meeting is not locked, which shows that the refusal
        // depends on who asks and not on the state.
        const QJsonObject refused = await(lock ? asBob.lockMeeting(id) : asBob.unlockMeeting(id));
        EXPECT_FALSE(refused.value("success").toBool()) << lock;
        EXPECT_EQ(refused.value("statusCode").toInt(), 403) << lock;
    }
    // The answer to this end is not read; the detail that follows shows the meeting still running,
    // as status 0. After a real end it is 1, as the next test expects.
    await(asBob.endMeeting(id));
    EXPECT_EQ(await(asBob.getMeetingDetail(id)).value("data").toObject().value("status").toInt(),
              0);
    EXPECT_EQ(await(asBob.kickParticipant(id, alice)).value("statusCode").toInt(), 403);
    MeetingService asAlice(*api);
    EXPECT_TRUE(await(asAlice.lockMeeting(id)).value("success").toBool());
    // Carol was last refused with 32003 through joinMeeting; joining by code while the lock is on,
    // she must get 32004 instead.
    const QJsonObject locked = await(asCarol.joinByCode(code, "2468"));
    EXPECT_EQ(locked.value("code").toString(), QStringLiteral("32004"));
    // A participant may come back into a locked meeting; a stranger may not.
    const QString dave = server->addUser("dave", "secret-pass", QStringLiteral("戴夫"));
    // Dave needs a client with his own token. He has made no wrong guesses and gives the right
    // password, which leaves the lock as the reason for refusing him.
    ApiClient daveApi(server->baseUrl());
    daveApi.setToken(server->issueToken(dave, "dev-d"));
    // The temporary service lives until the end of the full expression, so it outlasts the awaited
    // call.
    const QJsonObject daveAnswer = await(MeetingService(daveApi).joinByCode(code, "2468"));
    EXPECT_EQ(daveAnswer.value("code").toString(), QStringLiteral("32004"));
    EXPECT_EQ(daveAnswer.value("message").toString(), QStringLiteral("会议已锁定，无法加入"));
    EXPECT_TRUE(await(asAlice.unlockMeeting(id)).value("success").toBool());
}

TEST_F(MeetingServiceTest, EndTellsEveryParticipantAndHistoryListsTheMeeting) {
    // The connection must be up before the meeting ends, as the end is announced by a pushed
    // frame.
    connectAndSettle();
    const QJsonObject data = createAsAlice(QStringLiteral("结束测试"));
    const QString id = data.value("meetingId").toString();
    MeetingService asBob(*bobApi);
    ASSERT_TRUE(await(asBob.joinMeeting(id)).value("success").toBool());
    const QJsonArray participants = await(asBob.getParticipants(id)).value("data").toArray();
    // Alice counts as a participant from creating the meeting, without a join of her own, so Bob
    // makes two.
    EXPECT_EQ(participants.size(), 2);

    const QJsonArray items =
        await(asBob.getMeetingHistory()).value("data").toObject().value("items").toArray();
    // Guards items[0] below and checks that one meeting gives one history entry.
    ASSERT_EQ(items.size(), 1);
    const QJsonObject item = items[0].toObject();
    EXPECT_EQ(item.value("id").toString(), id);
    EXPECT_EQ(item.value("creatorName").toString(), QStringLiteral("爱丽丝"));
    EXPECT_EQ(item.value("participantCount").toInt(), 2);
    EXPECT_EQ(item.value("status").toInt(), 0);

    QSignalSpy general(sync, &sync::SyncService::generalEvents);
    await(MeetingService(*api).endMeeting(id));
    // The push is separate from the answer to the end request, so the server's frames are polled.
    // Frames marked incoming are skipped, because the notice is one the server sends.
    ASSERT_TRUE(waitUntil([&] {
        for (const RecordedFrame& f : server->frames())
            if (!f.incoming && f.frame.value("type").toString() == "meeting_ended") return true;
        return false;
    })) << "no meeting_ended reached alice";
    EXPECT_EQ(await(asBob.getMeetingDetail(id)).value("data").toObject().value("status").toInt(),
              1);
    // Bob was a participant a moment ago, but an ended meeting does not take him back.
    EXPECT_FALSE(await(asBob.joinMeeting(id)).value("success").toBool());
}

TEST(MeetingReaders, CardReaderPrefersTheAnswer) {
    struct Case {
        const char* what;
        QJsonObject card, data;
        QString code, title;
        bool creator, locked;
    };
    // The code and title come from the answer if it has them, else from the card, else they stay
    // empty. The lock flag is accepted as "isLocked" or "locked", and the creator flag compares
    // creatorId with the own id "me".
    const QList<Case> cases{
        {"answer first",
         {{"meetingId", "m1"}, {"meetingCode", "111111"}, {"title", "卡片"}},
         {{"meetingCode", "222222"}, {"title", "答复"}, {"creatorId", "me"}, {"isLocked", true}},
         "222222",
         "答复",
         true,
         true},
        {"card fallback",
         {{"meetingId", "m1"}, {"meetingCode", "111111"}, {"title", "卡片"}},
         {{"creatorId", "other"}, {"locked", true}},
         "111111",
         "卡片",
         false,
         true},
        {"nothing", {{"meetingId", "m1"}}, {}, "", "", false, false},
    };
    for (const Case& c : cases) {
        const auto read = meetings::readCardJoin(c.card, c.data, "me");
        ASSERT_TRUE(read.ok) << c.what;
        EXPECT_EQ(read.info.id, QStringLiteral("m1")) << c.what;
        EXPECT_EQ(read.info.code, c.code) << c.what;
        EXPECT_EQ(read.info.title, c.title) << c.what;
        EXPECT_EQ(read.info.isCreator, c.creator) << c.what;
        EXPECT_EQ(read.info.isLocked, c.locked) << c.what;
    }
}

TEST(MeetingReaders, HomeReaderTakesTopLevelCredentialsFirst) {
    // The room id 77.9 must be read as 77, cut off and not rounded. The same object serves as the
    // nested "meeting" and as a flat answer.
    const QJsonObject nested{
        {"id", "m9"}, {"meetingCode", "123456"}, {"title", "T"},  {"roomId", 77.9},
        {"type", 1},  {"userSig", "inner"},      {"sdkAppId", 1}, {"creatorId", "me"}};
    struct Case {
        const char* what;
        QJsonObject data;
        QString sig;
        qint64 app;
        // Without a value the reader decides by comparing creatorId with the own id; a given value
        // wins over that comparison.
        std::optional<bool> given;
        bool creator;
    };
    // In "top level", "outer" and 7001 beat the nested "inner" and 1. In "given", false wins
    // although creatorId is "me".
    const QList<Case> cases{
        {"top level",
         {{"meeting", nested}, {"userSig", "outer"}, {"sdkAppId", 7001}},
         "outer",
         7001,
         std::nullopt,
         true},
        {"nested only", {{"meeting", nested}}, "inner", 1, std::nullopt, true},
        {"flat", nested, "inner", 1, std::nullopt, true},
        {"given", {{"meeting", nested}}, "inner", 1, false, false},
    };
    for (const Case& c : cases) {
        const auto read = meetings::readHomeJoin(c.data, "me", c.given);
        ASSERT_TRUE(read.ok) << c.what;
        EXPECT_EQ(read.info.id, QStringLiteral("m9")) << c.what;
        EXPECT_EQ(read.info.roomId, 77) << c.what;
        EXPECT_EQ(read.info.type, 1) << c.what;
        EXPECT_EQ(read.info.userSig, c.sig) << c.what;
        EXPECT_EQ(read.info.sdkAppId, c.app) << c.what;
        EXPECT_EQ(read.info.isCreator, c.creator) << c.what;
    }
    // No creator id: never the creator, even with an empty own id.
    EXPECT_FALSE(meetings::readHomeJoin(QJsonObject{{"id", "x"}}, "").info.isCreator);
    // A number where text is read ends the read.
    EXPECT_FALSE(meetings::readHomeJoin(QJsonObject{{"id", 5}}, "me").ok);
    // The text form leaves the credential out.
    MeetingInfo info = meetings::readHomeJoin(cases[0].data, "me").info;
    // The whole text is compared, so a field added to toString breaks this check until someone
    // decides it may be shown.
    EXPECT_EQ(info.toString(), QStringLiteral("MeetingInfo(id=m9, code=123456, title=T, roomId=77, "
                                              "type=1, isCreator=true)"));
}

TEST(MeetingLog, UserSigIsMaskedAtEveryDepth) {
    // One userSig sits directly in "data" and another one level deeper in "meeting", so masking
    // just the first level would leak "secret-two".
    const QString text = MeetingService::bodyForLog(
        QJsonObject{{"data", QJsonObject{{"userSig", "secret-one"},
                                         {"meeting", QJsonObject{{"userSig", "secret-two"}}}}}});
    EXPECT_FALSE(text.contains("secret-one"));
    EXPECT_FALSE(text.contains("secret-two"));
    // QString::count also counts overlapping matches, so each mask must be exactly six stars: with
    // seven, each would count twice and the total would be 4.
    EXPECT_EQ(text.count("******"), 2) << qPrintable(text);
}

}  // namespace
}  // namespace zelvora::test
