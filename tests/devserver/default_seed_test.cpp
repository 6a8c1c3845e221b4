// The default seed gives alice's conversation with bob a message of every
// content type, so every bubble can be tried against scripts/run.sh.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include "dev_server.h"
#include "server_fixture.h"

namespace zelvora::test {
namespace {

// Gives each test its own server with the default seed loaded. SetUp copies the messages between
// alice and bob into a list once, and the tests read that copy, so a change made on the server
// afterwards would not show in it.
class DefaultSeed : public ::testing::Test {
protected:
    void SetUp() override {
        // Port 0 lets the system pick a free port, so tests do not collide over a fixed one.
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(server.loadSeed(DevServer::defaultSeed())) << server.lastError().toStdString();
        alice = server.userIdByName("alice");
        bob = server.userIdByName("bob");
        // The seed has already joined the two, so this call serves to find the id of their
        // conversation. The messages read from it are the seeded ones, in order.
        const QJsonArray all = server.messages(server.addDirectConversation(alice, bob));
        for (const QJsonValue& v : all) messages.append(v.toObject());
    }
    // Structured content is JSON text inside a JSON string and needs a second parse. Plain text
    // does not parse and gives an empty object, so its keys read as empty strings.
    static QJsonObject contentObject(const QJsonObject& m) {
        return QJsonDocument::fromJson(m.value("content").toString().toUtf8()).object();
    }
    // Keeps the order of the conversation. A message without a contentType would be read as 0 and
    // be found among the messages of that type.
    QList<QJsonObject> ofType(int type) const {
        QList<QJsonObject> out;
        for (const QJsonObject& m : messages)
            if (m.value("contentType").toInt() == type) out.append(m);
        return out;
    }

    DevServer server;
    QString alice, bob;
    QList<QJsonObject> messages;
};

TEST_F(DefaultSeed, AliceAndBobHaveAMessageOfEveryContentType) {
    // 7 and 9 name no kind of content.
    const QList<int> types = {0, 1, 2, 3, 4, 5, 6, 8, 10, 11, 12, 13, 14, 15, 16, 17};
    // The loop asks for at least one message of each type and then checks each one found, so
    // adding a second message of a type to the seed puts it under the same rules.
    for (int type : types) {
        const QList<QJsonObject> found = ofType(type);
        ASSERT_FALSE(found.isEmpty()) << "no message of content type " << type;
        for (const QJsonObject& m : found) {
            const QString content = m.value("content").toString();
            EXPECT_FALSE(content.isEmpty()) << type;
            // Structured types carry their content object as JSON text, with
            // every id placeholder of the seed file replaced.
            const bool structured = type != 0 && type != 6 && type != 17;
            // Compared in both directions: the structured types must parse as an object, and types
            // 0, 6 and 17 must not. A plain text message that happened to be a JSON object would
            // fail too.
            EXPECT_EQ(QJsonDocument::fromJson(content.toUtf8()).isObject(), structured)
                << type << " " << content.toStdString();
            // Placeholders have the form "${user:name}", so a leftover "${" means that an id was
            // not filled in.
            EXPECT_FALSE(content.contains(QLatin1String("${"))) << content.toStdString();
        }
    }
    // Both sides speak.
    QSet<QString> senders;
    for (const QJsonObject& m : messages) senders.insert(m.value("senderId").toString());
    // Set equality also rules out a third sender, not just a silent side.
    EXPECT_EQ(senders, (QSet<QString>{alice, bob}));
}

TEST_F(DefaultSeed, HoldsTheCasesTheBubblesShow) {
    // Call records of every reason.
    QSet<QString> reasons;
    for (const QJsonObject& m : ofType(5))
        reasons.insert(contentObject(m).value("reason").toString());
    // The reasons must be exactly these five. A call record without a reason would add an empty
    // string to the set and fail the comparison.
    EXPECT_EQ(reasons, (QSet<QString>{"completed", "rejected", "cancelled", "busy", "timeout"}));

    // Markdown with a table and a fenced json block.
    bool table = false, fence = false;
    for (const QJsonObject& m : ofType(17)) {
        const QString text = m.value("content").toString();
        // The flags add up over the messages of type 17, so the table and the fenced block may
        // stand in different messages. The table is recognised by a delimiter row written without
        // spaces, so "| --- |" in the seed would not be found.
        table = table || text.contains(QLatin1String("|---|"));
        fence = fence || text.contains(QLatin1String("```json\n"));
    }
    EXPECT_TRUE(table);
    EXPECT_TRUE(fence);

    // A reply quoting an earlier message of the same conversation, and a recalled message.
    int replies = 0, recalled = 0;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const QJsonObject& m = messages.at(i);
        recalled += m.value("isRecalled").toBool();
        const QString quoted = m.value("replyTo").toObject().value("messageId").toString();
        // A message with no replyTo reads as an empty id through the chained defaults and is
        // skipped.
        if (quoted.isEmpty()) continue;
        ++replies;
        bool earlier = false;
        // Looks through the messages before i and no further, so a quote of a later message, of
        // itself or of another conversation leaves the flag false.
        for (qsizetype j = 0; j < i; ++j) earlier = earlier || messages.at(j).value("id") == quoted;
        EXPECT_TRUE(earlier) << quoted.toStdString();
        EXPECT_FALSE(m.value("replyTo").toObject().value("content").toString().isEmpty());
    }
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(recalled, 1);

    // Cards name real ids: carol's, and the group's conversation.
    ASSERT_EQ(ofType(13).size(), 1);
    EXPECT_EQ(contentObject(ofType(13).first()).value("userId").toString(),
              server.userIdByName("carol"));
    // Exactly one such card is required before first() is used below, since first() on an empty
    // list is not allowed.
    ASSERT_EQ(ofType(14).size(), 1);
    // The group card keeps the id of the group's conversation under the key "userId", the same key
    // that the card of type 13 uses for a person. That the id is real shows in the conversation
    // having messages.
    const QString groupId = contentObject(ofType(14).first()).value("userId").toString();
    EXPECT_FALSE(groupId.isEmpty());
    EXPECT_FALSE(server.messages(groupId).isEmpty());
}

// A notice and the bill row of the same withdrawal carry the same amount
// text, the server's two-decimal form, since the client shows both as sent.
TEST_F(DefaultSeed, WalletNoticesSpeakTheBillsAmounts) {
    Http http;
    const HttpAnswer bill =
        http.get(QUrl(server.baseUrl() + "/api/wallet/transactions?page=0&limit=50&type=all"),
                 server.issueToken(alice));
    ASSERT_EQ(bill.status, 200);
    const QJsonArray items = bill.json.value("data").toObject().value("items").toArray();
    ASSERT_FALSE(items.isEmpty());
    // Anchored at both ends and without a sign: "12.50" matches, while "12.5", "12" and "-12.50"
    // do not.
    static const QRegularExpression twoDecimals(QStringLiteral(R"(^\d+\.\d\d$)"));
    int matched = 0;
    for (const QJsonObject& m : ofType(12) + ofType(10)) {
        const QJsonValue amount = contentObject(m).value("amount");
        // The amount must be a string. A JSON number would lose its trailing zero, so 12.50 could
        // not be compared as text with the bill.
        ASSERT_TRUE(amount.isString()) << m.value("content").toString().toStdString();
        EXPECT_TRUE(twoDecimals.match(amount.toString()).hasMatch())
            << amount.toString().toStdString();
        const QString hash = contentObject(m).value("txHash").toString();
        // Notices without a hash have no bill row to be compared with, so for them the check of
        // the format is enough.
        if (hash.isEmpty()) continue;
        for (const QJsonValue& v : items) {
            const QJsonObject row = v.toObject();
            if (row.value("txHash").toString() != hash) continue;
            ++matched;
            EXPECT_EQ(row.value("amount").toString(), amount.toString());
            EXPECT_EQ(row.value("address").toString(),
                      contentObject(m).value("address").toString());
        }
    }
    // Without this count the test would pass if no hash matched, since the comparisons in the
    // inner loop would not run at all.
    EXPECT_EQ(matched, 1);
}

TEST_F(DefaultSeed, AlicesTimelineHoldsBobsAndCarolsPicturePosts) {
    Http http;
    const HttpAnswer page = http.get(
        QUrl(server.baseUrl() + "/api/moments/timeline?page=0&size=10"), server.issueToken(alice));
    ASSERT_EQ(page.status, 200) << page.body.toStdString();
    const QJsonArray moments = page.json.value("data").toObject().value("moments").toArray();
    const QString carol = server.userIdByName("carol");
    QList<int> pictureCounts;
    QSet<QString> authors, pictureUrls;
    bool liked = false, pictureComment = false, reply = false;
    for (const QJsonValue& v : moments) {
        const QJsonObject m = v.toObject();
        authors.insert(m.value("userId").toString());
        const QJsonArray medias = m.value("medias").toArray();
        // Appended in the order of the timeline, so comparing the whole list further down checks
        // the order of the posts as well as their sizes.
        pictureCounts.append(int(medias.size()));
        for (const QJsonValue& media : medias) {
            const QString url = media.toObject().value("url").toString();
            EXPECT_TRUE(url.startsWith(server.origin())) << url.toStdString();
            // Takes what follows "/objects/" as the key, so a url ending in "/objects/a.jpg" is
            // looked up as "a.jpg". An empty result would mean that the post points to a picture
            // the server does not hold.
            EXPECT_FALSE(server.object(url.section("/objects/", 1)).isEmpty()) << url.toStdString();
            // A set, so a picture used twice counts once. The posts hold 9 + 4 + 2 + 1 = 16
            // pictures, of which at least 12 must differ.
            pictureUrls.insert(url);
        }
        liked = liked || !m.value("likes").toArray().isEmpty();
        for (const QJsonValue& c : m.value("comments").toArray()) {
            const QJsonObject comment = c.toObject();
            const QStringList lines = comment.value("content").toString().split('\n');
            // A comment carries its picture as a url on its last line, below the text. A comment
            // that is just a url has one line and does not count here.
            pictureComment =
                pictureComment || (lines.size() > 1 && lines.last().contains("/objects/"));
            reply = reply || comment.value("replyToUserId").toString() == bob;
        }
    }
    // Newest first: carol's nine, bob's four, carol's two, bob's one.
    EXPECT_EQ(pictureCounts, (QList<int>{9, 4, 2, 1}));
    EXPECT_EQ(authors, (QSet<QString>{bob, carol}));
    // The nine tiles are pictures of their own.
    EXPECT_GE(pictureUrls.size(), 9 + 3);
    EXPECT_TRUE(liked);
    EXPECT_TRUE(pictureComment);
    EXPECT_TRUE(reply);
    // Alice has not looked yet: her badge counts the four posts.
    const HttpAnswer unread =
        http.get(QUrl(server.baseUrl() + "/api/moments/unread-count"), server.issueToken(alice));
    // The timeline was already fetched above, so this also shows that fetching it does not mark
    // the posts as seen.
    EXPECT_EQ(unread.json.value("data").toObject().value("count").toInt(), 4);
}

TEST(DefaultSeedFormat, BadMomentEntriesAreRejected) {
    const QJsonArray users{QJsonObject{{"username", "x"}, {"password", "p"}},
                           QJsonObject{{"username", "y"}, {"password", "p"}}};
    // Each entry breaks one thing in a seed that is otherwise valid: an unknown author, two
    // picture names that do not resolve, an unknown name among the likes, and a reply to an
    // unknown user.
    const QJsonObject cases[] = {
        QJsonObject{{"from", "nobody"}, {"content", "a"}},
        QJsonObject{{"from", "x"}, {"pictures", QJsonArray{"no-such.jpg"}}},
        QJsonObject{{"from", "x"}, {"pictures", QJsonArray{"trail.jpg#9"}}},
        QJsonObject{{"from", "x"}, {"likes", QJsonArray{"nobody"}}},
        QJsonObject{{"from", "x"},
                    {"comments", QJsonArray{QJsonObject{{"from", "y"}, {"replyTo", "nobody"}}}}},
    };
    for (const QJsonObject& moment : cases) {
        // A new server for each case, so users left by a load that failed halfway cannot affect
        // the next one.
        DevServer server;
        ASSERT_TRUE(server.start(0));
        EXPECT_FALSE(server.loadSeed(QJsonObject{{"users", users},
                                                 {"friendships", QJsonArray{QJsonArray{"x", "y"}}},
                                                 {"moments", QJsonArray{moment}}}))
            << QJsonDocument(moment).toJson().toStdString();
        // The prefix shows that the error was reported by the seed loader and was not left by
        // something else.
        EXPECT_TRUE(server.lastError().startsWith(QLatin1String("seed: ")));
    }
}

TEST(DefaultSeedFormat, BadMessageEntriesAreRejected) {
    const QJsonArray users{QJsonObject{{"username", "x"}, {"password", "p"}},
                           QJsonObject{{"username", "y"}, {"password", "p"}}};
    // The three cases are a reply to a label that no earlier message has, a placeholder for a user
    // who does not exist, and a group that the seed does not define. The placeholder must fail the
    // load; otherwise the raw "${user:nobody}" would reach a client as an id.
    const QJsonObject cases[] = {
        QJsonObject{{"from", "x"}, {"to", "y"}, {"replyTo", "nothing-before"}, {"content", "a"}},
        QJsonObject{{"from", "x"},
                    {"to", "y"},
                    {"contentType", 13},
                    {"content", QJsonObject{{"userId", "${user:nobody}"}}}},
        QJsonObject{{"from", "x"}, {"group", "no-such-group"}, {"content", "a"}},
    };
    for (const QJsonObject& message : cases) {
        DevServer server;
        ASSERT_TRUE(server.start(0));
        EXPECT_FALSE(server.loadSeed(QJsonObject{{"users", users},
                                                 {"friendships", QJsonArray{QJsonArray{"x", "y"}}},
                                                 {"messages", QJsonArray{message}}}))
            << QJsonDocument(message).toJson().toStdString();
        EXPECT_TRUE(server.lastError().startsWith(QLatin1String("seed: ")));
    }
}

}  // namespace
}  // namespace zelvora::test
