// The default seed gives alice's conversation with bob a message of every
// content type, so every bubble can be tried against scripts/run.sh.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "dev_server.h"

namespace zelvora::test {
namespace {

class DefaultSeed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start(0));
        ASSERT_TRUE(server.loadSeed(DevServer::defaultSeed())) << server.lastError().toStdString();
        alice = server.userIdByName("alice");
        bob = server.userIdByName("bob");
        const QJsonArray all = server.messages(server.addDirectConversation(alice, bob));
        for (const QJsonValue& v : all) messages.append(v.toObject());
    }
    static QJsonObject contentObject(const QJsonObject& m) {
        return QJsonDocument::fromJson(m.value("content").toString().toUtf8()).object();
    }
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
    for (int type : types) {
        const QList<QJsonObject> found = ofType(type);
        ASSERT_FALSE(found.isEmpty()) << "no message of content type " << type;
        for (const QJsonObject& m : found) {
            const QString content = m.value("content").toString();
            EXPECT_FALSE(content.isEmpty()) << type;
            // Structured types carry their content object as JSON text, with
            // every id placeholder of the seed file replaced.
            const bool structured = type != 0 && type != 6 && type != 17;
            EXPECT_EQ(QJsonDocument::fromJson(content.toUtf8()).isObject(), structured)
                << type << " " << content.toStdString();
            EXPECT_FALSE(content.contains(QLatin1String("${"))) << content.toStdString();
        }
    }
    // Both sides speak.
    QSet<QString> senders;
    for (const QJsonObject& m : messages) senders.insert(m.value("senderId").toString());
    EXPECT_EQ(senders, (QSet<QString>{alice, bob}));
}

TEST_F(DefaultSeed, HoldsTheCasesTheBubblesShow) {
    // Call records of every reason.
    QSet<QString> reasons;
    for (const QJsonObject& m : ofType(5))
        reasons.insert(contentObject(m).value("reason").toString());
    EXPECT_EQ(reasons, (QSet<QString>{"completed", "rejected", "cancelled", "busy", "timeout"}));

    // Markdown with a table and a fenced json block.
    bool table = false, fence = false;
    for (const QJsonObject& m : ofType(17)) {
        const QString text = m.value("content").toString();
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
        if (quoted.isEmpty()) continue;
        ++replies;
        bool earlier = false;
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
    ASSERT_EQ(ofType(14).size(), 1);
    const QString groupId = contentObject(ofType(14).first()).value("userId").toString();
    EXPECT_FALSE(groupId.isEmpty());
    EXPECT_FALSE(server.messages(groupId).isEmpty());
}

TEST(DefaultSeedFormat, BadMessageEntriesAreRejected) {
    const QJsonArray users{QJsonObject{{"username", "x"}, {"password", "p"}},
                           QJsonObject{{"username", "y"}, {"password", "p"}}};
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
