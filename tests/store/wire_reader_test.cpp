// The one reader of messages, conversations and members off the wire: which
// keys it takes, and what it keeps apart (absent, null, empty).
#include "store/records/wire_reader.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "store/database_error.h"

using namespace zelvora;
using namespace zelvora::store;

namespace {

// Text that does not parse gives an empty object, so a typo in a literal shows up as missing
// fields.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(text).object();
}

TEST(WireReader, MessageKeysAndPresence) {
    const Message m = messageFromWire(json(R"({
        "id": 42, "conversation_id": "c", "conversationId": null, "senderId": "s",
        "content": "hi", "contentType": "3", "seqId": 7.9, "isRecalled": 1,
        "createdAt": 0, "replyTo": {"messageId": "q", "content": "quoted"},
        "clientMessageId": "cm-1", "senderName": "Sue", "senderRole": 2,
        "mentions": ["all"]})"));
    // Ids are text in the record, even when the wire sends a number.
    EXPECT_EQ(m.id, "42");
    EXPECT_EQ(m.conversationId, "c");  // a null camelCase key gives way to snake_case
    EXPECT_EQ(m.senderId, "s");
    EXPECT_EQ(m.content, "hi");
    EXPECT_EQ(m.contentType, 3);
    // A fraction is cut off, not rounded: 7.9 becomes 7.
    EXPECT_EQ(m.seqId, 7);
    EXPECT_TRUE(m.isRecalled);
    // Zero is a time that was sent; it stays apart from the null below, which reads as no time at
    // all.
    EXPECT_EQ(m.createdAt, std::optional<qint64>(0));
    ASSERT_TRUE(m.replyTo.isObject());
    EXPECT_EQ(m.replyTo.toObject().value("messageId").toString(), "q");
    EXPECT_EQ(m.clientMessageId, "cm-1");
    EXPECT_EQ(m.senderName, "Sue");
    EXPECT_EQ(m.senderAvatar, std::nullopt);
    EXPECT_EQ(m.senderRole, 2);
    EXPECT_EQ(m.mentions, QJsonArray{"all"});

    const Message bare = messageFromWire(json(R"({"id": "b", "createdAt": null,
        "replyTo": 5, "mentions": "all", "isRecalled": "true"})"));
    EXPECT_EQ(bare.createdAt, std::nullopt);
    // A reply is kept when it is an object or text; the number 5 is neither, and counts as absent.
    EXPECT_TRUE(bare.replyTo.isUndefined());
    EXPECT_EQ(bare.mentions, std::nullopt);
    // The text "true" does not set the flag, though the number 1 does above.
    EXPECT_FALSE(bare.isRecalled);
    // Needed beside the comparison below, because a null QString also equals "".
    EXPECT_FALSE(bare.content.isNull());
    EXPECT_EQ(bare.content, "");

    const Message textReply = messageFromWire(json(R"({"id": "t", "reply_to": "{\"id\":1}"})"));
    // A reply sent as text stays that text; the JSON inside it is not parsed here.
    EXPECT_EQ(textReply.replyTo, QJsonValue("{\"id\":1}"));

    // Entries that are not objects are dropped, so three entries give one message.
    EXPECT_EQ(messagesFromWire(QJsonArray{1, "x", QJsonObject{{"id", "a"}}}).size(), 1);
}

TEST(WireReader, ConversationCarriesOnlyWhatTheObjectHas) {
    const Conversation c = conversationFromWire(json(R"({
        "id": "c", "peerUserName": "", "peerRemark": null, "groupName": "G",
        "unread_count": "4", "lastMessageTime": 12.5, "muted": null, "pinned": 2,
        "historyVisible": null, "mentionedSeqIds": [1, 2], "announcement": 5,
        "clearedBeforeSeqId": 9, "draft": "x", "announcementRead": false})"));
    EXPECT_EQ(c.id, "c");
    // Three cases are told apart: an empty name sent is an empty, non-null string, a null sent is
    // a null string inside the optional, and a missing key leaves the optional unset.
    ASSERT_TRUE(c.peerUserName.has_value());
    EXPECT_TRUE(c.peerUserName->isEmpty());
    EXPECT_FALSE(c.peerUserName->isNull());
    ASSERT_TRUE(c.peerRemark.has_value());
    EXPECT_TRUE(c.peerRemark->isNull());
    EXPECT_EQ(c.peerUserId, std::nullopt);
    EXPECT_EQ(c.groupName, "G");
    EXPECT_EQ(c.unreadCount, 4);
    EXPECT_EQ(c.lastMessageTime, 12);
    EXPECT_EQ(c.readSeqId, std::nullopt);
    EXPECT_EQ(c.muted, false);  // carried null: the column default
    EXPECT_EQ(c.pinned, true);
    EXPECT_EQ(c.historyVisible, true);  // its default is true
    EXPECT_EQ(c.searchable, std::nullopt);
    // The list is held as compact JSON text; a null list becomes "[]", as the last check shows.
    EXPECT_EQ(c.mentionedSeqIds, "[1,2]");
    // A number is taken as text here, while the same number as peerUserName is refused in the next
    // test.
    EXPECT_EQ(c.announcement, "5");
    // The client's own fields are never taken from the wire.
    EXPECT_EQ(c.clearedBeforeSeqId, std::nullopt);
    EXPECT_EQ(c.draft, std::nullopt);
    EXPECT_EQ(c.announcementRead, std::nullopt);

    EXPECT_EQ(conversationFromWire(json(R"({"id": "m", "mentionedSeqIds": null})")).mentionedSeqIds,
              "[]");
}

TEST(WireReader, ConversationWithoutIdIsNotReadAndBadTextIsRefused) {
    // Never stored, so a bad field of it fails nothing.
    const Conversation noId = conversationFromWire(
        json(R"({"conversationId": "c", "peerUserName": {"x": 1}, "type": 1})"));
    // The key "conversationId" does not stand in for "id". Without an id the result is a blank
    // record, and the object in peerUserName, which is not text, raises no error.
    EXPECT_EQ(noId, Conversation{});
    // Unlike messages, entries that are not usable keep their place as blank records: two go in
    // and two come out.
    const QList<Conversation> list = conversationsFromWire(QJsonArray{"x", QJsonObject{}});
    EXPECT_EQ(list, (QList<Conversation>{Conversation{}, Conversation{}}));

    // Caught by hand so that the message can be checked. Both names have a wrong type, and the
    // error names peerUserName.
    try {
        (void)conversationFromWire(json(R"({"id": "c", "peerUserName": 5, "groupName": []})"));
        ADD_FAILURE() << "a number was taken as a name";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.message(), "field peerUserName is not text");
    }
}

TEST(WireReader, Members) {
    const QList<GroupMember> members = groupMembersFromWire(QJsonArray{
        QJsonObject{{"userId", 7}, {"displayName", "Dee"}, {"role", "2"}, {"lastActiveAt", 9}},
        "skipped", QJsonObject{{"myNickname", QJsonValue::Null}}});
    ASSERT_EQ(members.size(), 2);
    EXPECT_EQ(members[0].userId, "7");
    EXPECT_EQ(members[0].displayName, "Dee");
    EXPECT_EQ(members[0].role, 2);
    EXPECT_EQ(members[0].lastActiveAt, 9);
    // A member without a userId is kept with an empty id; only the entry that is not an object was
    // dropped.
    EXPECT_EQ(members[1].userId, "");
    // A null nickname reads as absent, unlike the null peerRemark of a conversation.
    EXPECT_EQ(members[1].myNickname, std::nullopt);
    // The missing userId does not shield a member from the type check, as a missing id does for a
    // conversation.
    EXPECT_THROW((void)groupMemberFromWire(QJsonObject{{"avatarUrl", 1}}), DatabaseError);
}

}  // namespace
