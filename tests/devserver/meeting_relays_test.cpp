// In-room meeting frames through the devserver: who hears each relay, what the
// server stamps from the session over the frame's own values, which frames only
// the host may send, the chat history, a meeting shared into a conversation as
// a card message, and the host's link-mic invitation hook. Real sockets on
// loopback; meetings are made over REST (their rooms by the real room server).

#include <QJsonDocument>
#include <QSet>

#include "server_fixture.h"

namespace zelvora::test {
namespace {

// Amy is the host, bob and cat are guests, and dave has an account and a socket but no place in
// the room. Bob is signed in twice, so a relay that reached one socket per user instead of each
// session would show. The tests read both ends: what a socket received, and what the server
// recorded as sent.
class MeetingRelaysTest : public DevServerTest {
protected:
    // The base fixture's set-up has to come first, because the accounts, sockets and REST calls
    // below go through the members it provides. The meeting id must be known before the guests
    // join, since join() builds its path from it.
    void SetUp() override {
        DevServerTest::SetUp();
        amy = makeUser("amy");
        bob = makeUser("bob");
        cat = makeUser("cat");
        dave = makeUser("dave");
        amyWs = connect(amy, "amy-mac");
        bobMac = connect(bob, "bob-mac");
        bobPad = connect(bob, "bob-pad");
        catWs = connect(cat, "cat-mac");
        daveWs = connect(dave, "dave-mac");
        // A live room of amy's with bob and cat in it; dave is signed in but outside.
        const HttpAnswer created =
            http.postJson(api("/api/meeting/create"),
                          {{"title", QStringLiteral("周会")}, {"type", 1}}, amy.token);
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs against a meeting that was not made.
        ASSERT_TRUE(created.json.value("success").toBool()) << created.body.toStdString();
        meeting = created.json.value("data").toObject();
        meetingId = meeting.value("id").toString();
        ASSERT_FALSE(meetingId.isEmpty());
        // Only the guests join over REST. Amy made the meeting, and the tests expect her to count
        // as present without joining.
        for (const Account* a : {&bob, &cat}) ASSERT_TRUE(join(*a)) << a->id.toStdString();
    }

    // Returns the outcome instead of asserting, because the fatal ASSERT macros need a function
    // returning void. Callers wrap it in ASSERT_TRUE, both here in SetUp and where cat comes back
    // after leaving.
    bool join(const Account& a) {
        const HttpAnswer joined =
            http.postJson(api("/api/meeting/" + meetingId + "/join"), {}, a.token);
        return joined.json.value("success").toBool();
    }
    // Hands back the whole answer and not just the list, since an outsider's refusal is judged by
    // its HTTP status as well.
    HttpAnswer chatHistory(const Account& a) {
        return http.get(api("/api/meeting/" + meetingId + "/chat-history"), a.token);
    }

    // Looks the name up in the server's own user record, so a card's sender name is compared with
    // what the server holds. An id outside the four accounts gives an empty string.
    QString nameOf(const QString& userId) const {
        for (const Account* a : {&amy, &bob, &cat, &dave})
            if (a->id == userId) return server.user(userId).value("displayName").toString();
        return {};
    }
    // The pointers are borrowed from the fixture's unique_ptr members and must not be deleted or
    // kept beyond the test. The order matters for bob: his Mac comes first, which makes it the
    // socket that socketOf() picks for sending.
    QList<WsClient*> socketsOf(const QString& userId) {
        if (userId == amy.id) return {amyWs.get()};
        if (userId == bob.id) return {bobMac.get(), bobPad.get()};
        if (userId == cat.id) return {catWs.get()};
        if (userId == dave.id) return {daveWs.get()};
        return {};
    }
    // QList::value(0) gives a null pointer for an empty list, so an unknown user id yields null
    // here and not an out-of-range access.
    WsClient* socketOf(const QString& userId) { return socketsOf(userId).value(0); }

    // The users the server sent frames of `type` to since `mark` (an index into
    // its recorded frames), with every session of each counted.
    QMap<QString, int> sentSince(qsizetype mark, const QString& type) const {
        // A user who was sent nothing has no entry at all. Comparing this map with everySession()
        // therefore checks two things at once: the receivers got one frame per session, and nobody
        // else got one. A chat message in the full room gives amy 1, bob 2, cat 1 and no key for
        // dave.
        QMap<QString, int> out;
        // Works on a local copy of the record, so the size and the entries read in the loop belong
        // to the same moment.
        const QList<RecordedFrame> frames = server.frames();
        for (qsizetype i = mark; i < frames.size(); ++i)
            if (!frames[i].incoming && frames[i].frame.value("type").toString() == type)
                ++out[frames[i].userId];
        return out;
    }
    // Each session of each user in `users` once.
    QMap<QString, int> everySession(const QStringList& users) const {
        // Has the same shape as sentSince() so that the two compare directly. The counts come from
        // the server's session list, not from the fixture's sockets, so a test that opens another
        // socket needs no change here.
        QMap<QString, int> out;
        for (const QString& u : users) out[u] = int(server.sessionsOf(u).size());
        return out;
    }

    Account amy, bob, cat, dave;
    // Both of bob's sockets belong to the same account under different device names.
    std::unique_ptr<WsClient> amyWs, bobMac, bobPad, catWs, daveWs;
    // The "data" object of the create answer. It is kept whole because the card test compares the
    // meeting code with the one handed out here.
    QJsonObject meeting;
    QString meetingId;
};

// The payload a client reads: "data" for link-mic, the frame itself otherwise.
QJsonObject relayPayload(const QJsonObject& frame) {
    // Link-mic relays wrap their values in "data", while the mute, chat, hand and emoji relays
    // carry them at the top level. Unwrapping here lets one table describe both shapes.
    return frame.value("type").toString() == QLatin1String("link_mic")
               ? frame.value("data").toObject()
               : frame;
}

// All cases run one after another in the same room. Several frames claim a false identity, and the
// expected payload holds the true one: bob's request says it is from cat under another name, and
// amy must read bob's id and "BOB". Each round sends one frame, takes the relay from each socket
// of each receiver, then checks the server's record for anyone extra.
TEST_F(MeetingRelaysTest, EachRelayReachesItsAudienceWithTheSendersIdentityFromTheSession) {
    // The enumerators index the ids array below, so both must list the users in the same order.
    enum Who { Amy, Bob, Cat, Dave };
    struct Case {
        const char* name;
        Who sender;
        QJsonObject frame;  // "meetingId" is added
        std::vector<Who> receivers;
        // Only the keys named here are compared; further keys in the relay do not fail a case.
        QJsonObject expected;  // values of the relayed payload; "$amy" etc. name users
    };
    // The link-mic verbs come back changed: approve, reject and end are relayed as approved,
    // rejected and ended. Mute and hand actions keep their word. In the "allow" case the target
    // sent by the host comes back as userId, because the hand in question is the speaker's and not
    // the host's.
    const std::vector<Case> cases{
        {"a viewer's request goes to the host alone, name and avatar from the account",
         Bob,
         {{"type", "link_mic"},
          {"action", "request"},
          {"userName", "冒名"},
          {"userAvatar", "http://127.0.0.1:9/x.png"},
          {"userId", "$cat"}},
         {Amy},
         {{"action", "request"}, {"userId", "$bob"}, {"userName", "BOB"}, {"userAvatar", ""}}},
        {"an accepted invitation goes to the host alone",
         Cat,
         {{"type", "link_mic"}, {"action", "accept_invite"}, {"userName", ""}, {"userAvatar", ""}},
         {Amy},
         {{"action", "accept_invite"}, {"userId", "$cat"}, {"userName", "CAT"}}},
        {"the host's approval reaches its target only, naming it",
         Amy,
         {{"type", "link_mic"}, {"action", "approve"}, {"targetUserId", "$bob"}},
         {Bob},
         {{"action", "approved"}, {"targetUserId", "$bob"}}},
        {"the host's rejection reaches its target only, naming it",
         Amy,
         {{"type", "link_mic"}, {"action", "reject"}, {"targetUserId", "$cat"}},
         {Cat},
         {{"action", "rejected"}, {"targetUserId", "$cat"}}},
        {"a guest ending the own link tells the whole room",
         Bob,
         {{"type", "link_mic"}, {"action", "end"}, {"targetUserId", "$bob"}, {"userId", "$cat"}},
         {Amy, Bob, Cat},
         {{"action", "ended"}, {"targetUserId", "$bob"}, {"userId", "$bob"}}},
        {"an end without a target ends the sender's own link",
         Cat,
         {{"type", "link_mic"}, {"action", "end"}, {"targetUserId", ""}},
         {Amy, Bob, Cat},
         {{"action", "ended"}, {"targetUserId", "$cat"}, {"userId", "$cat"}}},
        {"the host ending a guest's link tells the whole room who ended it",
         Amy,
         {{"type", "link_mic"}, {"action", "end"}, {"targetUserId", "$bob"}},
         {Amy, Bob, Cat},
         {{"action", "ended"}, {"targetUserId", "$bob"}, {"userId", "$amy"}}},
        {"the host's mute of one user, operator from the session",
         Amy,
         {{"type", "mute_control"},
          {"action", "mute_user"},
          {"targetUserId", "$bob"},
          {"operatorName", "冒名"},
          {"operatorId", "$cat"}},
         {Amy, Bob, Cat},
         {{"action", "mute_user"},
          {"targetUserId", "$bob"},
          {"operatorId", "$amy"},
          {"operatorName", "AMY"}}},
        {"the host's mute-all",
         Amy,
         {{"type", "mute_control"}, {"action", "mute_all"}, {"operatorName", ""}},
         {Amy, Bob, Cat},
         {{"action", "mute_all"}, {"operatorId", "$amy"}, {"operatorName", "AMY"}}},
        {"a chat message reaches everybody, the sender too, trimmed",
         Cat,
         {{"type", "meeting_chat"},
          {"content", "  你好 <b>大家</b>  "},
          {"senderId", "$amy"},
          {"senderName", "AMY"}},
         {Amy, Bob, Cat},
         {{"content", "你好 <b>大家</b>"}, {"senderId", "$cat"}, {"senderName", "CAT"}}},
        {"a raised hand is the sender's, with the account's name",
         Bob,
         {{"type", "raise_hand"}, {"action", "raise"}, {"userName", ""}, {"userId", "$cat"}},
         {Amy, Bob, Cat},
         {{"action", "raise"}, {"userId", "$bob"}, {"userName", "BOB"}}},
        {"a lowered hand is the sender's",
         Bob,
         {{"type", "raise_hand"}, {"action", "lower"}, {"userId", "$amy"}},
         {Amy, Bob, Cat},
         {{"action", "lower"}, {"userId", "$bob"}}},
        {"the host allowing a speaker names the speaker",
         Amy,
         {{"type", "raise_hand"}, {"action", "allow"}, {"targetUserId", "$cat"}},
         {Amy, Bob, Cat},
         {{"action", "allow"}, {"userId", "$cat"}}},
        {"an emoji reaches everybody, the sender too",
         Cat,
         {{"type", "emoji_reaction"}, {"emoji", "🎉"}, {"senderId", "$amy"}},
         {Amy, Bob, Cat},
         {{"emoji", "🎉"}, {"senderId", "$cat"}, {"senderName", "CAT"}}},
    };
    const QString ids[] = {amy.id, bob.id, cat.id, dave.id};
    // cat accepts the host's invitation below.
    ASSERT_EQ(server.sendLinkMicInvite(meetingId, cat.id), 1);
    // Takes the invitation off cat's socket, so that the link_mic frames looked for there later
    // are the relays of the table.
    ASSERT_TRUE(catWs->take("link_mic"));
    // Works on its own copy, leaving the table as written. It looks at top-level values only; a
    // value that is not a string reads as an empty string, matches no placeholder and stays as it
    // is.
    auto resolve = [&](QJsonObject o) {
        for (auto it = o.begin(); it != o.end(); ++it) {
            const QString v = it.value().toString();
            if (v == "$amy") *it = amy.id;
            if (v == "$bob") *it = bob.id;
            if (v == "$cat") *it = cat.id;
        }
        return o;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject frame = resolve(c.frame);
        frame.insert("meetingId", meetingId);
        const QString type = frame.value("type").toString();
        // The mark has to be read before sending. Read afterwards, it could already lie beyond the
        // relay and the count would come out too low.
        const qsizetype mark = server.frames().size();
        socketOf(ids[c.sender])->send(frame);
        QStringList receivers;
        for (Who w : c.receivers) receivers.append(ids[w]);
        const QJsonObject expected = resolve(c.expected);
        for (const QString& u : receivers) {
            // For bob this covers the socket that did not send as well, so a sender's second
            // device must hear the relay too.
            for (WsClient* socket : socketsOf(u)) {
                const auto got = socket->take(type);
                ASSERT_TRUE(got) << "no " << type.toStdString() << " for "
                                 << nameOf(u).toStdString();
                const QJsonObject payload = relayPayload(*got);
                EXPECT_EQ(payload.value("meetingId").toString(), meetingId);
                // A key absent from the payload reads as undefined, which equals no string. The
                // empty userAvatar in the first case must thus really be present as an empty
                // string and not merely be left out.
                for (auto it = expected.begin(); it != expected.end(); ++it)
                    EXPECT_EQ(payload.value(it.key()), it.value())
                        << it.key().toStdString() << " for " << nameOf(u).toStdString();
                // The server sets the time, so its value cannot be known ahead; only its being a
                // number is checked.
                if (type == "meeting_chat" || type == "emoji_reaction") {
                    EXPECT_TRUE(payload.value("timestamp").isDouble());
                }
            }
        }
        // The server handled the frame: nobody else was sent anything of its type.
        EXPECT_EQ(sentSince(mark, type), everySession(receivers));
    }
    // No case may have been answered with a refusal on the side. When a socket does hold an error,
    // the first one is printed as JSON to show the reason.
    for (WsClient* socket : {amyWs.get(), bobMac.get(), bobPad.get(), catWs.get(), daveWs.get()}) {
        EXPECT_TRUE(socket->all("error").isEmpty())
            << qPrintable(QJsonDocument(socket->all("error").value(0)).toJson());
    }
}

// Each case sends one frame that must be turned down, by role, by content, by place in the room or
// by meeting id. The sender must get an error with a text, and the record since the mark must show
// neither a relay of that type nor a new message.
TEST_F(MeetingRelaysTest, RefusedFramesAnswerTheSenderAndReachNobody) {
    const QString amyBob = server.addDirectConversation(amy.id, bob.id);
    const QString amyCat = server.addDirectConversation(amy.id, cat.id);
    // Dave belongs to this conversation, so when his share into it is refused, the reason can only
    // be that he is not in the meeting. With amyCat it is the other way round: bob is in the
    // meeting but not in the conversation.
    const QString bobDave = server.addDirectConversation(bob.id, dave.id);
    struct Case {
        const char* name;
        const Account* sender;
        QJsonObject frame;
        // Turned off for the one case that must go out with no meeting id at all.
        bool withMeetingId = true;
    };
    // The action "Request" differs from the accepted "request" only in its capital, so actions
    // must match exactly by case. The 2001-letter chat text and the 33-letter emoji show lengths
    // that are refused; they do not show the longest length that is accepted.
    const std::vector<Case> cases{
        {"a guest muting somebody",
         &bob,
         {{"type", "mute_control"}, {"action", "mute_user"}, {"targetUserId", cat.id}}},
        {"a guest muting everybody", &bob, {{"type", "mute_control"}, {"action", "mute_all"}}},
        {"a guest approving a link",
         &bob,
         {{"type", "link_mic"}, {"action", "approve"}, {"targetUserId", cat.id}}},
        {"a guest rejecting a link",
         &cat,
         {{"type", "link_mic"}, {"action", "reject"}, {"targetUserId", bob.id}}},
        {"a guest ending another guest's link",
         &bob,
         {{"type", "link_mic"}, {"action", "end"}, {"targetUserId", cat.id}}},
        {"a guest allowing a speaker",
         &cat,
         {{"type", "raise_hand"}, {"action", "allow"}, {"targetUserId", bob.id}}},
        {"an invitation sent by a client",
         &amy,
         {{"type", "link_mic"}, {"action", "invite"}, {"targetUserId", bob.id}}},
        {"an unknown link-mic action", &bob, {{"type", "link_mic"}, {"action", "Request"}}},
        {"an invitation accepted that nobody sent",
         &bob,
         {{"type", "link_mic"}, {"action", "accept_invite"}, {"userName", ""}, {"userAvatar", ""}}},
        {"an unknown mute action",
         &amy,
         {{"type", "mute_control"}, {"action", "mute_everyone"}, {"targetUserId", bob.id}}},
        {"a per-user mute without its target",
         &amy,
         {{"type", "mute_control"}, {"action", "unmute_user"}}},
        {"an approval without its target", &amy, {{"type", "link_mic"}, {"action", "approve"}}},
        {"an approval of somebody outside the room",
         &amy,
         {{"type", "link_mic"}, {"action", "approve"}, {"targetUserId", dave.id}}},
        {"an unknown hand action", &bob, {{"type", "raise_hand"}, {"action", "wave"}}},
        {"a chat message of spaces", &bob, {{"type", "meeting_chat"}, {"content", "   "}}},
        {"a chat message that is not text", &bob, {{"type", "meeting_chat"}, {"content", 42}}},
        {"a chat message beyond the limit",
         &bob,
         {{"type", "meeting_chat"}, {"content", QString(2001, QLatin1Char('x'))}}},
        {"an empty emoji", &cat, {{"type", "emoji_reaction"}, {"emoji", ""}}},
        {"an emoji that is a whole text",
         &cat,
         {{"type", "emoji_reaction"}, {"emoji", QString(33, QLatin1Char('x'))}}},
        {"a share into a conversation the sharer is not in",
         &bob,
         {{"type", "meeting_share"}, {"toConversationId", amyCat}}},
        {"a share without a conversation", &bob, {{"type", "meeting_share"}}},
        {"chat from somebody outside the room",
         &dave,
         {{"type", "meeting_chat"}, {"content", "hi"}}},
        {"a raised hand from somebody outside the room",
         &dave,
         {{"type", "raise_hand"}, {"action", "raise"}, {"userName", ""}}},
        {"an emoji from somebody outside the room",
         &dave,
         {{"type", "emoji_reaction"}, {"emoji", "👍"}}},
        {"a link-mic request from somebody outside the room",
         &dave,
         {{"type", "link_mic"}, {"action", "request"}, {"userName", ""}, {"userAvatar", ""}}},
        {"a share from somebody outside the room, into a conversation of theirs",
         &dave,
         {{"type", "meeting_share"}, {"toConversationId", bobDave}}},
        {"a frame for an unknown meeting",
         &bob,
         {{"type", "emoji_reaction"}, {"emoji", "👍"}, {"meetingId", "mt-999"}}},
        {"a frame naming no meeting", &bob, {{"type", "emoji_reaction"}, {"emoji", "👍"}}, false},
        {"a frame whose meeting id is not text",
         &bob,
         {{"type", "emoji_reaction"}, {"emoji", "👍"}, {"meetingId", 1}}},
    };
    // Bob's shares must add nothing to this conversation, so it is compared by count. The other
    // two are expected to stay empty.
    const qsizetype messagesBefore = server.messages(amyBob).size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject frame = c.frame;
        // A case that brings its own meeting id, such as "mt-999" or the number 1, keeps it;
        // inserting without this check would replace it with the valid id and the frame would be
        // accepted.
        if (c.withMeetingId && !frame.contains("meetingId")) frame.insert("meetingId", meetingId);
        const QString type = frame.value("type").toString();
        const qsizetype mark = server.frames().size();
        WsClient* socket = socketOf(c.sender->id);
        socket->send(frame);
        // Waiting for the error also tells that the server has handled the frame, so the record
        // can be searched straight afterwards.
        const auto error = socket->take("error");
        ASSERT_TRUE(error) << "no refusal";
        EXPECT_FALSE(error->value("message").toString().isEmpty());
        EXPECT_TRUE(sentSince(mark, type).isEmpty());
        // An accepted share shows up as new_message and not under its own frame type, so the check
        // on the type alone would miss it.
        EXPECT_TRUE(sentSince(mark, "new_message").isEmpty());
    }
    EXPECT_EQ(server.messages(amyBob).size(), messagesBefore);
    EXPECT_TRUE(server.messages(amyCat).isEmpty());
    EXPECT_TRUE(server.messages(bobDave).isEmpty());
}

// Cat's place in the room is followed through leaving, coming back and the end of the meeting,
// with the sockets open all along. What is tested is therefore membership of the room and not the
// connection.
TEST_F(MeetingRelaysTest, ALeaverNeitherSendsNorHearsAndAnEndedMeetingRelaysNothing) {
    ASSERT_TRUE(http.postJson(api("/api/meeting/" + meetingId + "/leave"), {}, cat.token)
                    .json.value("success")
                    .toBool());
    // Taken after cat has left, so the count covers only frames sent to the smaller room.
    const qsizetype mark = server.frames().size();
    catWs->send({{"type", "emoji_reaction"}, {"meetingId", meetingId}, {"emoji", "👍"}});
    ASSERT_TRUE(catWs->take("error"));
    bobMac->send({{"type", "emoji_reaction"}, {"meetingId", meetingId}, {"emoji", "🔥"}});
    ASSERT_TRUE(amyWs->take("emoji_reaction"));
    // Amy counts once and bob twice. An entry for cat would make the maps differ, so this also
    // shows that the leaver heard nothing.
    EXPECT_EQ(sentSince(mark, "emoji_reaction"), everySession({amy.id, bob.id}));

    // Back in, cat is heard again.
    ASSERT_TRUE(join(cat));
    catWs->send({{"type", "emoji_reaction"}, {"meetingId", meetingId}, {"emoji", "👏"}});
    // Bob's emoji was already taken from this socket above, so the next one here is cat's, which
    // the sender id confirms.
    const auto back = amyWs->take("emoji_reaction");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->value("senderId").toString(), cat.id);

    ASSERT_TRUE(http.postJson(api("/api/meeting/" + meetingId + "/end"), {}, amy.token)
                    .json.value("success")
                    .toBool());
    const qsizetype ended = server.frames().size();
    // The host herself sends, and she had every right to while the meeting ran. The refusal can
    // then only come from the meeting having ended.
    amyWs->send({{"type", "meeting_chat"}, {"meetingId", meetingId}, {"content", "还在吗"}});
    ASSERT_TRUE(amyWs->take("error"));
    EXPECT_TRUE(sentSince(ended, "meeting_chat").isEmpty());
}

// Covers both what is stored and who may read it. The three messages come from three senders, so
// order, names and trimmed text can each be told apart.
TEST_F(MeetingRelaysTest, ChatHistoryKeepsEveryRelayedMessageOldestFirstForThoseWhoTookPart) {
    // Before the first message the answer is a success with an empty list, not an error.
    const HttpAnswer empty = chatHistory(bob);
    ASSERT_TRUE(empty.json.value("success").toBool());
    EXPECT_EQ(empty.json.value("data").toArray(), QJsonArray());

    // The second text has spaces around it and must be stored without them; the third contains
    // markup and must come back unaltered.
    const std::vector<std::pair<WsClient*, QString>> sent{
        {bobMac.get(), "第一条"}, {amyWs.get(), " 第二条 "}, {catWs.get(), "<i>三</i>"}};
    for (const auto& [socket, text] : sent) {
        socket->send({{"type", "meeting_chat"}, {"meetingId", meetingId}, {"content", text}});
        // Waiting for the relay before the next send fixes the order. The messages leave from
        // different sockets, and without this step the server could handle them in another order
        // than the table's.
        ASSERT_TRUE(catWs->take("meeting_chat"));
    }
    // A refused message is not kept.
    bobMac->send({{"type", "meeting_chat"}, {"meetingId", meetingId}, {"content", "  "}});
    // The history is read over HTTP, apart from this socket. Waiting for the refusal makes sure
    // the blank message has been handled by then.
    ASSERT_TRUE(bobMac->take("error"));

    const QJsonArray history = chatHistory(bob).json.value("data").toArray();
    // Fatal, because the loop below indexes three entries.
    ASSERT_EQ(history.size(), 3);
    const std::vector<std::tuple<QString, QString, QString>> expected{
        {bob.id, "BOB", "第一条"}, {amy.id, "AMY", "第二条"}, {cat.id, "CAT", "<i>三</i>"}};
    qint64 previous = 0;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject m = history[i].toObject();
        EXPECT_EQ(m.value("senderId").toString(), std::get<0>(expected[i]));
        EXPECT_EQ(m.value("senderName").toString(), std::get<1>(expected[i]));
        EXPECT_EQ(m.value("content").toString(), std::get<2>(expected[i]));
        ASSERT_TRUE(m.value("timestamp").isDouble());
        // Equal times are allowed, since two messages can be stored within the same clock step;
        // only going backwards fails.
        EXPECT_GE(m.value("timestamp").toInteger(), previous);
        previous = m.value("timestamp").toInteger();
    }

    // Somebody who never took part reads nothing; a participant who left still can.
    const HttpAnswer outsider = chatHistory(dave);
    EXPECT_EQ(outsider.status, 403);
    EXPECT_FALSE(outsider.json.value("success").toBool());
    ASSERT_TRUE(http.postJson(api("/api/meeting/" + meetingId + "/leave"), {}, cat.token)
                    .json.value("success")
                    .toBool());
    // Cat left a moment ago, yet still reads all three messages.
    EXPECT_EQ(chatHistory(cat).json.value("data").toArray().size(), 3);
}

// A share is answered by an ordinary new_message push to the members of the target conversation,
// whether or not they are in the meeting. The test checks the push, the number of sessions reached
// and the stored message.
TEST_F(MeetingRelaysTest, ASharedMeetingBecomesACardMessageOfTheSharerInThatConversation) {
    const QString amyBob = server.addDirectConversation(amy.id, bob.id);
    // Dave is in this group but not in the meeting, and amy is in the meeting but not in the
    // group. That separates the conversation's audience from the room's.
    const QString group = server.addGroup(QStringLiteral("项目组"), cat.id, {bob.id, dave.id});
    struct Case {
        const char* name;
        WsClient* sender;
        QString sharerId;
        QString conversationId;
        QStringList members;
    };
    const std::vector<Case> cases{
        {"a guest into a one-to-one conversation with the host",
         bobMac.get(),
         bob.id,
         amyBob,
         {amy.id, bob.id}},
        {"a guest into a group that has somebody outside the meeting",
         catWs.get(),
         cat.id,
         group,
         {cat.id, bob.id, dave.id}},
        {"the host", amyWs.get(), amy.id, amyBob, {amy.id, bob.id}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype mark = server.frames().size();
        c.sender->send({{"type", "meeting_share"},
                        {"meetingId", meetingId},
                        {"toConversationId", c.conversationId}});
        for (const QString& member : c.members) {
            for (WsClient* socket : socketsOf(member)) {
                const auto pushed = socket->take("new_message");
                ASSERT_TRUE(pushed) << "no card for " << nameOf(member).toStdString();
                const QJsonObject message = pushed->value("data").toObject();
                EXPECT_EQ(message.value("conversationId").toString(), c.conversationId);
                EXPECT_EQ(message.value("contentType").toInt(), 16);
                EXPECT_EQ(message.value("senderId").toString(), c.sharerId);
                EXPECT_EQ(message.value("senderName").toString(), nameOf(c.sharerId));
                // The card travels as JSON text inside the message's content string, so it has to
                // be parsed a second time. Text that is not valid JSON gives an empty object and
                // fails the comparison.
                const QJsonObject card =
                    QJsonDocument::fromJson(message.value("content").toString().toUtf8()).object();
                // The whole object is compared, so an additional key fails too. The creator stays
                // AMY even when bob or cat shares. The outer parentheses keep the commas inside
                // the braces from being read as further macro arguments.
                EXPECT_EQ(card, (QJsonObject{{"meetingId", meetingId},
                                             {"title", QStringLiteral("周会")},
                                             {"creatorName", "AMY"},
                                             {"meetingCode", meeting.value("meetingCode")},
                                             {"status", "active"}}));
            }
        }
        EXPECT_EQ(sentSince(mark, "new_message"), everySession(c.members));
        // The one-to-one conversation receives a card from bob and later one from amy, so the
        // newest entry is examined and its sender tells which share it belongs to.
        const QJsonArray stored = server.messages(c.conversationId);
        ASSERT_FALSE(stored.isEmpty());
        EXPECT_EQ(stored.last().toObject().value("contentType").toInt(), 16);
        EXPECT_EQ(stored.last().toObject().value("senderId").toString(), c.sharerId);
    }
}

// Calls the hook directly, as no client frame may send an invitation. The return value is the
// number of sockets reached, with 0 meaning that nobody was invited.
TEST_F(MeetingRelaysTest, TheInviteHookReachesOnlyAViewerInTheRunningMeeting) {
    EXPECT_EQ(server.sendLinkMicInvite(meetingId, bob.id), 2);  // both of bob's sockets
    for (WsClient* socket : {bobMac.get(), bobPad.get()}) {
        const auto invite = socket->take("link_mic");
        ASSERT_TRUE(invite);
        // Here userId names the host who invites and targetUserId the viewer who is invited. In
        // the accept relay below, userId is the viewer.
        EXPECT_EQ(invite->value("data").toObject(), (QJsonObject{{"action", "invite"},
                                                                 {"meetingId", meetingId},
                                                                 {"userId", amy.id},
                                                                 {"userName", "AMY"},
                                                                 {"targetUserId", bob.id}}));
    }
    // Accepted once: the host hears it; a second accept finds no invitation.
    const QJsonObject accept{{"type", "link_mic"},
                             {"action", "accept_invite"},
                             {"meetingId", meetingId},
                             {"userName", ""},
                             {"userAvatar", ""}};
    bobMac->send(accept);
    const auto accepted = amyWs->take("link_mic");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->value("data").toObject().value("userId").toString(), bob.id);
    // The second accept comes from bob's other device. The invitation belongs to the account and
    // not to a socket, so the Mac's accept has already used it up.
    bobPad->send(accept);
    ASSERT_TRUE(bobPad->take("error"));
    // An invitation does not outlast the viewer's stay.
    EXPECT_EQ(server.sendLinkMicInvite(meetingId, cat.id), 1);
    ASSERT_TRUE(http.postJson(api("/api/meeting/" + meetingId + "/leave"), {}, cat.token)
                    .json.value("success")
                    .toBool());
    // Cat is back in the room when she accepts, so being outside cannot explain the refusal;
    // leaving must have dropped the invitation.
    ASSERT_TRUE(join(cat));
    catWs->send(accept);
    ASSERT_TRUE(catWs->take("error"));

    const qsizetype mark = server.frames().size();
    // Dave has an open socket, so the 0 comes from his not being in the meeting. Bob is in the
    // room, so the next 0 comes from the unknown meeting id.
    EXPECT_EQ(server.sendLinkMicInvite(meetingId, dave.id), 0);
    EXPECT_EQ(server.sendLinkMicInvite(QStringLiteral("mt-999"), bob.id), 0);
    EXPECT_TRUE(sentSince(mark, "link_mic").isEmpty());
}

}  // namespace
}  // namespace zelvora::test
