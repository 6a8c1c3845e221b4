// The typed streams carry the records the frame was read into once, the same
// records the store writes; the frame streams still carry the frames.
#include <QJsonArray>

#include "net_ws/ws_fixture.h"
#include "store/conversation_dao.h"
#include "store/message_dao.h"
#include "store/records/wire_reader.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// Feeds server frames straight into the socket service's dispatch and checks what the sync layer
// emits and what reaches the store. Each test attaches its spies before dispatching, since a spy
// records only later signals. Signal counts are checked right after the dispatch, while store
// contents are polled because the write may finish later. Malformed entries are mixed in to show
// that they yield no record.
class TypedStreams : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        // Awaited, so the switch to this user has finished before a test dispatches its first
        // frame.
        await(db->switchUser(alice));
    }
};

}  // namespace

TEST_F(TypedStreams, ANewMessageIsOneRecordOnTheStreamAndInTheStore) {
    QSignalSpy received(sync, &sync::SyncService::messageReceived);
    QSignalSpy frames(sync, &sync::SyncService::messageEvents);
    QJsonObject frame = message(direct, 3, "m-typed");
    // A QJsonObject is a value, so this is a copy; the edits reach the frame only through the
    // insert below.
    QJsonObject data = frame.value("data").toObject();
    data.insert("mentions", QJsonArray{"all"});
    data.insert("replyTo", QJsonObject{{"id", "m-1"}});
    frame.insert("data", data);
    ws->dispatchServerFrame(frame);

    ASSERT_EQ(received.count(), 1);
    ASSERT_EQ(frames.count(), 1);
    EXPECT_EQ(frames.at(0).at(0).toJsonObject(), frame);
    const auto record = received.at(0).at(0).value<store::Message>();
    // Compares every field the record's equality covers. The named fields below are checked as
    // well, because a fault in the reader would show on both sides here.
    EXPECT_EQ(record, store::messageFromWire(data));
    EXPECT_EQ(record.id, "m-typed");
    EXPECT_EQ(record.seqId, 3);
    EXPECT_EQ(record.mentions, QJsonArray{"all"});

    // Dispatching does not wait for the write, so the row count is polled before the page is
    // loaded.
    ASSERT_TRUE(waitUntil([&] { return await(db->messages().countMessages()) == 1; }));
    const QList<store::Message> stored = await(db->messages().loadMessagesPage(direct, 10));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].id, record.id);
    EXPECT_EQ(stored[0].content, record.content);
    EXPECT_EQ(stored[0].seqId, record.seqId);
    EXPECT_EQ(stored[0].createdAt, record.createdAt);

    // Without an id nothing is stored and no record goes out; the frame still does.
    data.remove("id");
    // The record count stays at 1 while the frame count goes from 1 to 2.
    ws->dispatchServerFrame(QJsonObject{{"type", "new_message"}, {"data", data}});
    EXPECT_EQ(received.count(), 1);
    EXPECT_EQ(frames.count(), 2);
}

TEST_F(TypedStreams, HistoryAndConversationsGoOutAsRecords) {
    QSignalSpy history(sync, &sync::SyncService::historyReceived);
    QSignalSpy conversations(sync, &sync::SyncService::conversationsReceived);
    QSignalSpy acknowledged(sync, &sync::SyncService::messageAcknowledged);

    const QJsonObject one = message(direct, 1).value("data").toObject();
    const QJsonObject two = message(direct, 2).value("data").toObject();
    // The 7 is not an object and is skipped; the two messages around it keep their order in one
    // list.
    ws->dispatchServerFrame(
        QJsonObject{{"type", "history_response"}, {"data", QJsonArray{one, 7, two}}});
    // QJsonObject keeps its keys sorted, so "a" is emitted before "c". "b" is no array and emits
    // nothing, "c" emits an empty list: with the frame above that makes 1 + 2 = 3 signals.
    const QJsonObject pages{{"a", QJsonArray{one}}, {"b", "not a page"}, {"c", QJsonArray()}};
    ws->dispatchServerFrame(QJsonObject{{"type", "batch_history_response"}, {"data", pages}});
    ASSERT_EQ(history.count(), 3);
    EXPECT_EQ(history.at(0).at(0).value<QList<store::Message>>(),
              (QList<store::Message>{store::messageFromWire(one), store::messageFromWire(two)}));
    EXPECT_EQ(history.at(1).at(0).value<QList<store::Message>>().size(), 1);
    EXPECT_TRUE(history.at(2).at(0).value<QList<store::Message>>().isEmpty());

    // The open conversation's unread count is 0 in the record as in the store.
    sync->setActiveConversationId("open");
    const QJsonObject open{{"id", "open"}, {"type", 0}, {"unreadCount", 4}};
    // A single conversation goes out as a list of one, on the same signal as the whole list below.
    ws->dispatchServerFrame(QJsonObject{{"type", "conversation_updated"}, {"data", open}});
    const QJsonObject group{{"id", "c1"}, {"type", 1}, {"groupName", "g"}};
    ws->dispatchServerFrame(
        QJsonObject{{"type", "conversation_list_response"}, {"data", QJsonArray{group}}});
    // A text field of another kind: logged as the store's failure, no record.
    const QJsonObject bad{{"id", 5}, {"type", 0}};
    ws->dispatchServerFrame(QJsonObject{{"type", "conversation_updated"}, {"data", bad}});
    // Two frames were readable; the one with the numeric id adds no signal.
    ASSERT_EQ(conversations.count(), 2);
    const auto updated = conversations.at(0).at(0).value<QList<store::Conversation>>();
    ASSERT_EQ(updated.size(), 1);
    EXPECT_EQ(updated[0].id, "open");
    EXPECT_EQ(updated[0].unreadCount, 0);
    const auto listed = conversations.at(1).at(0).value<QList<store::Conversation>>();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed[0].groupName, QStringLiteral("g"));
    ASSERT_TRUE(waitUntil([&] {
        // The row may not exist yet, so it is tested before its count is read.
        const auto row = await(db->conversations().getConversation("open"));
        return row && row->unreadCount == 0;
    }));

    // The acknowledgement has the same data as a new message; inserting "type" replaces the old
    // value.
    QJsonObject ack = message(direct, 9, "mine-9");
    ack.insert("type", "message_sent_ack");
    ws->dispatchServerFrame(ack);
    ASSERT_EQ(acknowledged.count(), 1);
    EXPECT_EQ(acknowledged.at(0).at(0).value<store::Message>().id, "mine-9");
}
