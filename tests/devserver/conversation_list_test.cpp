// What the chat list reads from the server: mentions per user, paging by
// last-message time, and the seeded lists used for long-list tries.

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>

#include "child_server.h"
#include "server_fixture.h"

namespace zelvora::test {
namespace {

class ConversationListTest : public DevServerTest {
protected:
    // Every conversation of the user, paged by "beforeTimestamp" as the client pages.
    QJsonArray allPages(WsClient& client, int pageSize, int* pages = nullptr) {
        QJsonArray out;
        // Zero stands for no cursor, so the first request goes out without "beforeTimestamp" and
        // starts at the newest conversation.
        qint64 before = 0;
        for (int page = 1;; ++page) {
            QJsonObject request{{"type", "conversation_list"}, {"limit", pageSize}};
            if (before > 0) request.insert("beforeTimestamp", before);
            client.send(request);
            const auto answer = client.take("conversation_list_response");
            EXPECT_TRUE(answer);
            if (!answer) return out;
            const QJsonArray rows = answer->value("data").toArray();
            for (const QJsonValue& row : rows) out.append(row);
            // Counted for each answer, including the last, so 13 conversations at 3 a page report
            // 5 pages.
            if (pages) *pages = page;
            // The isEmpty check also guards the next line, since last() must not be called on an
            // empty array.
            if (!answer->value("hasMore").toBool() || rows.isEmpty()) return out;
            // The cursor is a bare time taken from the last row, with no id to break a tie. Two
            // conversations with the same time on either side of a page border could not be told
            // apart, which is why the tests below insist on distinct times.
            before = rows.last().toObject().value("lastMessageTime").toInteger();
        }
    }
    // Fetches the list anew on each call, so the row shows the state after the frames already
    // handled. A conversation that is not listed gives an empty object, whose keys then read as
    // undefined.
    QJsonObject row(WsClient& client, const QString& conversationId) {
        for (const QJsonValue& v : allPages(client, 200))
            if (v.toObject().value("id").toString() == conversationId) return v.toObject();
        return {};
    }
};

// A missing key or a value that is not an array gives an empty list here. A test that cares
// whether the key is present has to check isArray() itself.
QList<qint64> ints(const QJsonValue& list) {
    QList<qint64> out;
    for (const QJsonValue& v : list.toArray()) out.append(v.toInteger());
    return out;
}

// Each frame gets a fresh clientMessageId, so repeated texts count as separate messages and not as
// resends. With no mentions the key is left out altogether, which is what the second entry of the
// test below sends.
QJsonObject textFrame(const QString& conversationId, const QString& content,
                 const QJsonArray& mentions = {}) {
    QJsonObject frame{{"type", "chat_message"},
                      {"clientMessageId", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                      {"conversationId", conversationId},
                      {"content", content}};
    if (!mentions.isEmpty()) frame.insert("mentions", mentions);
    return frame;
}

TEST_F(ConversationListTest, MentionedSeqIdsHoldTheUsersUnreadMentions) {
    const Account a = makeUser("amy"), b = makeUser("ben"), c = makeUser("cat");
    const QString group = server.addGroup(QStringLiteral("小组"), a.id, {b.id, c.id});
    auto amy = connect(a, "d");
    auto ben = connect(b, "d");
    auto cat = connect(c, "d");

    // seq 1..6 from ben, 7 from amy naming herself.
    const QJsonArray sent[] = {
        {a.id},                                           // 1: amy
        {},                                               // 2: nobody
        {"all"},                                          // 3: everyone
        {c.id},                                           // 4: cat
        {a.id, c.id},                                     // 5: both
        {10001, "ALL", QJsonValue::Null, QJsonObject{}},  // 6: nothing that names anyone
    };
    // Waiting for each ack before the next send ties the array to the sequence: entry i becomes
    // seqId i + 1. The expected lists and the messages.at() indexes further down rest on this.
    for (const QJsonArray& mentions : sent) {
        ben->send(textFrame(group, "hi", mentions));
        ASSERT_TRUE(ben->take("message_sent_ack"));
    }
    amy->send(textFrame(group, "me", {a.id, "all"}));
    ASSERT_TRUE(amy->take("message_sent_ack"));

    // Amy is named by 1 and 5 and included by "all" in 3. Seq 6 is missing from the lists of both
    // amy and cat, so "ALL" in capitals does not count as "all", and the number, null and object
    // are passed over without failing the message. Seq 7 is amy's own, so it is absent here
    // although it names her.
    EXPECT_EQ(ints(row(*amy, group).value("mentionedSeqIds")), (QList<qint64>{1, 3, 5}));
    EXPECT_EQ(ints(row(*cat, group).value("mentionedSeqIds")), (QList<qint64>{3, 4, 5, 7}));
    // The sender's own messages are never unread for him; amy's "all" is seq 7.
    EXPECT_EQ(ints(row(*ben, group).value("mentionedSeqIds")), (QList<qint64>{7}));

    // Reading up to 3 leaves 5; an update frame carries the same list.
    amy->send({{"type", "update_read_point"}, {"conversationId", group}, {"seqId", 3}});
    // Sent on the same socket after the read point, so the read point comes first. Of amy's {1, 3,
    // 5} just 5 lies above 3.
    amy->send({{"type", "set_conversation_mute"}, {"conversationId", group}, {"muted", true}});
    const auto updated = amy->take("conversation_updated");
    ASSERT_TRUE(updated);
    EXPECT_EQ(ints(updated->value("data").toObject().value("mentionedSeqIds")), (QList<qint64>{5}));

    // Deleted for everyone, or by cat for herself: no longer a mention of hers.
    const QJsonArray messages = server.messages(group);
    // Index 4 is seq 5, which named both amy and cat, so deleting it for everyone shortens both
    // lists. Amy had 5 left and ends with none. Cat goes from {3, 4, 5, 7} to {3, 7} once she has
    // also deleted seq 4 for herself.
    ASSERT_TRUE(server.deleteMessage(messages.at(4).toObject().value("id").toString()));  // 5
    cat->send({{"type", "message_delete"},
               {"messageId", messages.at(3).toObject().value("id").toString()}});  // 4
    ASSERT_TRUE(cat->take("message_delete_success"));
    EXPECT_TRUE(ints(row(*amy, group).value("mentionedSeqIds")).isEmpty());
    EXPECT_EQ(ints(row(*cat, group).value("mentionedSeqIds")), (QList<qint64>{3, 7}));

    // One-to-one conversations answer an empty list, never a missing key.
    const QString direct = server.addFriendship(a.id, b.id);
    // The raw value is checked with isArray() because ints() would turn a missing key into the
    // same empty list.
    const QJsonObject plain = row(*amy, direct);
    ASSERT_TRUE(plain.value("mentionedSeqIds").isArray());
    EXPECT_TRUE(plain.value("mentionedSeqIds").toArray().isEmpty());
}

TEST_F(ConversationListTest, ConversationsMadeInOneBurstStillPageWithoutGaps) {
    const Account a = makeUser("amy");
    QSet<QString> made;
    // No pause anywhere: created and written within the same milliseconds.
    for (int i = 0; i < 12; ++i) {
        const Account peer = makeUser(QStringLiteral("peer%1").arg(i));
        const QString conversation = server.addFriendship(a.id, peer.id);
        made.insert(conversation);
        // Odd peers get no message, so the list mixes conversations that have a last message with
        // ones that have just been created. Both kinds need a usable lastMessageTime to be paged.
        if (i % 2 == 0) server.addMessage(conversation, peer.id, QStringLiteral("m%1").arg(i));
    }
    made.insert(server.addGroup(QStringLiteral("组"), a.id, {}));
    auto amy = connect(a, "d");
    int pages = 0;
    const QJsonArray rows = allPages(*amy, 3, &pages);
    // Twelve friendships and one group make 13 conversations, and 13 rows at 3 a page take 5
    // pages, the last with one row.
    EXPECT_EQ(pages, 5);
    QSet<QString> seen;
    qint64 previous = std::numeric_limits<qint64>::max();
    for (const QJsonValue& v : rows) {
        const QJsonObject r = v.toObject();
        seen.insert(r.value("id").toString());
        const qint64 time = r.value("lastMessageTime").toInteger();
        // Strictly less, so that a tie fails as well as a wrong order. The starting value is the
        // largest qint64, which lets the first row pass.
        EXPECT_LT(time, previous) << "times must be distinct and newest first";
        previous = time;
    }
    // The two checks work together: the set comparison finds a conversation that was skipped or
    // does not belong, and the row count finds one that came twice, which the set would hide.
    EXPECT_EQ(rows.size(), made.size());
    EXPECT_EQ(seen, made);
}

TEST_F(ConversationListTest, TheDefaultSeedsConversationsHaveDistinctTimes) {
    ASSERT_TRUE(server.loadSeed(DevServer::defaultSeed()));
    const QString alice = server.userIdByName("alice");
    auto client = connect({alice, server.issueToken(alice, "d")}, "d");
    // A page size of 1 puts a page border between each pair of neighbours, so two equal times
    // anywhere in the list would show up as a lost row.
    const QJsonArray rows = allPages(*client, 1);
    ASSERT_EQ(rows.size(), 4);  // bob, carol, the group and the official account
    QSet<qint64> times;
    for (const QJsonValue& v : rows)
        times.insert(v.toObject().value("lastMessageTime").toInteger());
    EXPECT_EQ(times.size(), 4);
}

TEST_F(ConversationListTest, SeedConversationsGivesAVariedListThatPagesWhole) {
    const Account a = makeUser("amy");
    // An id that belongs to no user gives an empty list instead of creating conversations for it.
    EXPECT_TRUE(server.seedConversations(QStringLiteral("999999"), 5).isEmpty());
    const QStringList ids = server.seedConversations(a.id, 60);
    ASSERT_EQ(ids.size(), 60);
    auto amy = connect(a, "d");
    const QJsonArray rows = allPages(*amy, 20);
    ASSERT_EQ(rows.size(), 60);

    int unread = 0, muted = 0, pinned = 0, groups = 0, mentioned = 0;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 previous = std::numeric_limits<qint64>::max();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QJsonObject r = rows.at(i).toObject();
        EXPECT_EQ(r.value("id").toString(), ids.at(i)) << "newest first, in the order returned";
        const qint64 time = r.value("lastMessageTime").toInteger();
        EXPECT_LT(time, previous);
        EXPECT_LT(time, now);
        // After the loop this holds the time of the oldest row, which the check of the whole span
        // subtracts from the newest.
        previous = time;
        EXPECT_FALSE(r.value("lastMessageContent").toString().isEmpty());
        EXPECT_NE(r.value("lastMessageSenderId").toString(), a.id);
        unread += r.value("unreadCount").toInt() > 0;
        muted += r.value("muted").toBool();
        pinned += r.value("pinned").toBool();
        groups += r.value("type").toInt() == 1;
        mentioned += !r.value("mentionedSeqIds").toArray().isEmpty();
        // A mention is listed while its message is unread, so a row with mentions and no unread
        // count would contradict itself.
        if (!r.value("mentionedSeqIds").toArray().isEmpty()) {
            EXPECT_GT(r.value("unreadCount").toInt(), 0);
        }
    }
    // Spread back over more than a day, so that the time labels differ.
    EXPECT_GT(rows.first().toObject().value("lastMessageTime").toInteger() - previous,
              24LL * 3600 * 1000);
    // Every third of 60 gives 20, and the 8 groups that name the user add the rest: 20 + 8 = 28.
    // The counts are exact, so a change to the seeding pattern has to be carried over here.
    EXPECT_EQ(unread, 28);  // every third, plus the groups naming the user
    EXPECT_EQ(groups, 12);
    EXPECT_EQ(mentioned, 8);
    EXPECT_EQ(muted, 8);
    EXPECT_EQ(pinned, 4);

    // Seeded peers are real users nobody can sign in as; their messages read back.
    const QJsonObject first = rows.first().toObject();
    const QString peer = first.value("peerUserId").toString();
    ASSERT_FALSE(peer.isEmpty());
    const QString peerName = server.user(peer).value("username").toString();
    EXPECT_TRUE(peerName.startsWith("seed-" + a.id + "-"));
    // Both an empty and a wrong password are tried, so that a peer stored without a password
    // cannot be entered by leaving it blank.
    for (const QString& password : {QString(), QStringLiteral("x")}) {
        EXPECT_EQ(
            http.postJson(api("/api/auth/login"), {{"username", peerName}, {"password", password}})
                .status,
            400);
    }
    amy->send({{"type", "get_history"}, {"conversationId", ids.first()}, {"limit", 10}});
    const auto history = amy->take("history_response");
    ASSERT_TRUE(history);
    EXPECT_FALSE(history->value("data").toArray().isEmpty());

    // A second call adds more with new peers.
    EXPECT_EQ(server.seedConversations(a.id, 5).size(), 5);
    // 60 and 5 make 65, which takes a second page of 15 rows.
    EXPECT_EQ(allPages(*amy, 50).size(), 65);
}

TEST(DevServerExecutable, SeedConversationsSwitchOncePerDatabase) {
    QTemporaryDir dir;
    const QStringList args{"--db",    dir.filePath("state.db"), "--seed",
                           "default", "--seed-conversations",   "25"};
    // Both runs open the same database file. The child of the first run is destroyed at the end of
    // the loop body, so its process is gone before the next one starts. The second run must again
    // list 29 conversations; seeding twice would give 54.
    for (int run = 0; run < 2; ++run) {
        const std::unique_ptr<ChildServer> child = startChildServer(args);
        ASSERT_TRUE(child);
        Http http;
        const HttpAnswer login = http.postJson(QUrl(child->origin() + "/appserver/api/auth/login"),
                                               {{"username", "alice"}, {"password", "alice123"}});
        ASSERT_EQ(login.status, 200);
        WsClient client(QStringLiteral("ws://127.0.0.1:%1/websocket").arg(child->port));
        ASSERT_TRUE(client.auth(login.json.value("token").toString(), "d"));
        client.send({{"type", "conversation_list"}, {"limit", 200}});
        const auto list = client.take("conversation_list_response");
        ASSERT_TRUE(list);
        // The 25 made, and bob, carol, the group and the official account of the seed.
        EXPECT_EQ(list->value("data").toArray().size(), 25 + 4) << "run " << run;
    }
    // The count needs a seed to say whose conversations they are, and a sane number.
    EXPECT_FALSE(startChildServer({"--memory", "--seed-conversations", "5"}));
    EXPECT_FALSE(startChildServer({"--memory", "--seed", "default", "--seed-conversations", "0"}));
}

}  // namespace
}  // namespace zelvora::test
