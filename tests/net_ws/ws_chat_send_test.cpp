// The chat frame writer of the socket, its ordered pendingSends, the outbox
// row it starts, and the resend of outbox rows after authentication.
#include <QJsonArray>
#include <QRegularExpression>
#include <random>

#include "net/pending_sends.h"
#include "ws_fixture.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {
using ChatSendWire = WsFixture;

// Compact form, as in the payload text of the outbox rows that the resend test saves by hand.
QString json(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}
// Text that is no JSON object comes back as an empty object, so a broken payload fails the
// comparison with the expected frame instead of stopping the test.
QJsonObject parsed(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}
// Keeps the order of the frames. A frame without an id adds an empty string, so it still shows up
// as an extra entry in a comparison.
QStringList ids(const QList<QJsonObject>& frames) {
    QStringList out;
    for (const QJsonObject& f : frames) out.append(f.value("clientMessageId").toString());
    return out;
}
}  // namespace

// Each case is checked in four places: the returned payload, the frame kept in pendingSends, the
// outbox row and the frame the server got. All must hold the same object.
TEST_F(ChatSendWire, FramesCarryOnlyTheGivenKeysAndTheirRowIsWrittenFirst) {
    connectAndSettle();
    server->clearRecords();
    // An acknowledged send leaves both pendingSends and the outbox. With the acks held back, the
    // entries stay there for the checks in the loop and after it.
    server->setWithholdAcks(true, alice);
    struct Case {
        QString name;
        std::function<WebSocketService::ChatSend()> send;
        QJsonObject expected;  // without "clientMessageId" when it is made
    };
    const QList<Case> cases{
        {"plain, id made here",
         [&] { return ws->sendChatMessage(direct, "a"); },
         {{"type", "chat_message"},
          {"conversationId", direct},
          {"content", "a"},
          {"contentType", 0}}},
        {"reply and type",
         [&] { return ws->sendChatMessage(direct, "{}", QStringLiteral("m-9"), 1, "id-b"); },
         {{"type", "chat_message"},
          {"clientMessageId", "id-b"},
          {"conversationId", direct},
          {"content", "{}"},
          {"contentType", 1},
          {"replyToMessageId", "m-9"}}},
        {"no mentions given",
         [&] { return ws->sendChatMessageWithMentions(direct, "c", "id-c", {}, std::nullopt); },
         {{"type", "chat_message"},
          {"clientMessageId", "id-c"},
          {"conversationId", direct},
          {"content", "c"},
          {"contentType", 0}}},
        {"mentions kept as given, repeats included",
         [&] {
             return ws->sendChatMessageWithMentions(direct, "d", "id-d", {bob, bob, "all"},
                                                    QStringLiteral("m-1"));
         },
         {{"type", "chat_message"},
          {"clientMessageId", "id-d"},
          {"conversationId", direct},
          {"content", "d"},
          {"contentType", 0},
          {"mentions", QJsonArray{bob, bob, "all"}},
          {"replyToMessageId", "m-1"}}},
    };
    // The fixed 4 opens the third group (the version) and one of 8, 9, a or b opens the fourth
    // (the variant). Upper case or braces around the id would not match.
    static const QRegularExpression uuid4(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QStringList order;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const WebSocketService::ChatSend out = c.send();
        // A copy, since the cases are const: an id made during the send is known only afterwards
        // and has to be added to what is expected.
        QJsonObject expected = c.expected;
        if (!expected.contains("clientMessageId")) {
            EXPECT_TRUE(uuid4.match(out.clientMessageId).hasMatch())
                << out.clientMessageId.toStdString();
            expected.insert("clientMessageId", out.clientMessageId);
        }
        order.append(out.clientMessageId);
        // Objects compare by their full set of keys, so an optional key sent as null or as an
        // empty list fails here. For "id-c" neither "mentions" nor "replyToMessageId" may be
        // present.
        EXPECT_EQ(parsed(out.payload), expected);
        EXPECT_EQ(ws->pendingSends().value(out.clientMessageId), expected);
        // The outbox row: started before the frame went, holding the frame.
        ASSERT_TRUE(waitUntil([&] {
            // The row is written asynchronously, so the table is read again on each poll. A row
            // with this id that differs in a single field counts as not there yet, and the wait
            // then fails by running out.
            for (const store::PendingMessage& r : test::await(db->auxiliary().getPendingMessages()))
                if (r.clientMessageId == out.clientMessageId)
                    return parsed(r.payload) == expected &&
                           r.content == expected["content"].toString() &&
                           r.contentType == expected["contentType"].toInt() && !r.senderId &&
                           !r.replyToJson && r.sendStatus == 0 && r.retryCount == 0;
            return false;
        }));
    }
    ASSERT_TRUE(waitUntil([&] { return sent("chat_message").size() == cases.size(); }));
    const QList<QJsonObject> frames = sent("chat_message");
    // Pairs the i-th frame the server got with the i-th id sent, which checks the order on the
    // wire as well as the content.
    for (int i = 0; i < cases.size(); ++i) EXPECT_EQ(frames[i], ws->pendingSends().value(order[i]));
    EXPECT_EQ(ws->pendingSends().keys(), order);
}

// A plain string list goes through the same changes as the class under test, and at the end the
// keys of both must be equal.
TEST(PendingSendsOrder, KeepsFirstInsertionOrderThroughRemovalsAndReplacements) {
    PendingSends sends;
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        const QString id = QStringLiteral("id-%1").arg(i);
        sends.insert(id, QJsonObject{{"n", i}});
        expected.append(id);
    }
    // The fixed seed picks the same ids in every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 80; ++i) {
        // The 80 removals leave 120 of the 200 ids, so the list never runs empty and the modulo
        // never divides by zero.
        const QString id = expected.at(int(random() % expected.size()));
        EXPECT_TRUE(sends.remove(id));
        expected.removeOne(id);
    }
    EXPECT_FALSE(sends.remove("id-none"));
    // A replaced frame keeps its place; a new one goes last.
    sends.insert(expected.at(3), QJsonObject{{"n", -1}});
    sends.insert("late", {});
    expected.append("late");
    // 200 inserted, 80 removed and one added make 121 keys. The replaced id must still be fourth
    // and must not appear twice.
    EXPECT_EQ(sends.keys(), expected);
    EXPECT_EQ(sends.size(), expected.size());
    EXPECT_EQ(sends.value(expected.at(3)).value("n").toInt(), -1);
    sends.clear();
    EXPECT_TRUE(sends.isEmpty());
}

// Eight rows are saved, each with its own reason to be resent, given up or left alone. Only
// "ok-1", "retry-2" and "ok-2" may reach the server.
TEST_F(ChatSendWire, TheResendAfterAuthenticationKeepsItsLimitsAndTheOrderOfTheRows) {
    test::await(db->switchUser(alice));
    const auto frame = [&](const QString& id) {
        return QJsonObject{{"type", "chat_message"},
                           {"clientMessageId", id},
                           {"conversationId", direct},
                           {"content", id}};
    };
    // The clock moves before each save, so that no two rows share a time and their order is well
    // defined.
    const auto save = [&](const QString& id, const QString& payload) {
        clock.advance(1);
        test::await(db->auxiliary().savePendingMessage(id, direct, id, 0, payload, {}, alice));
    };
    const qint64 start = clock.nowMs();
    save("old", json(frame("old")));
    // "old" was saved just after start. This jump and the steps of the later saves bring its age
    // above 300'000 ms by the time the client connects, while the other rows are still new.
    clock.setNow(start + 300'001);
    save("ok-1", json(frame("ok-1")));
    save("retry-3", json(frame("retry-3")));
    for (int i = 0; i < 3; ++i) test::await(db->auxiliary().incrementPendingRetry("retry-3"));
    save("retry-2", json(frame("retry-2")));
    // Two retries are still within the limit and three are not, so these two rows pin the limit
    // from both sides.
    for (int i = 0; i < 2; ++i) test::await(db->auxiliary().incrementPendingRetry("retry-2"));
    save("failed", json(frame("failed")));
    test::await(db->auxiliary().setPendingSendStatus("failed", 1));
    save("empty", QString());
    save("bad", QStringLiteral("not json"));
    save("ok-2", json(frame("ok-2")));
    // Frames this process still holds for two of them, one over its limits.
    ws->trackPendingSend("retry-3", frame("retry-3"));
    // The row for "ok-2" is saved last, but its frame is held before the resend adds any other,
    // which is why it goes out first.
    ws->trackPendingSend("ok-2", frame("ok-2"));

    connectAndSettle();
    ASSERT_TRUE(waitUntil([&] { return sent("chat_message").size() >= 3; }));
    // The wait above ends at the third frame. The extra time lets a fourth, unwanted one arrive
    // and fail the comparison.
    pump(100);
    // Row order (ok-2's frame held here keeps its place in pendingSends: first).
    EXPECT_EQ(ids(sent("chat_message")), (QStringList{"ok-2", "ok-1", "retry-2"}));
    // Eight rows less the three acknowledged ones leave "old", "retry-3", "failed", "empty" and
    // "bad".
    ASSERT_TRUE(waitUntil([&] {
        return test::await(db->auxiliary().getPendingMessages()).size() == 5;  // ok-* acked
    }));
    QHash<QString, store::PendingMessage> rows;
    for (const store::PendingMessage& r : test::await(db->auxiliary().getPendingMessages()))
        rows.insert(r.clientMessageId, r);
    EXPECT_EQ(rows.value("old").sendStatus, 1);
    EXPECT_EQ(rows.value("retry-3").sendStatus, 1);
    EXPECT_EQ(rows.value("failed").sendStatus, 1);
    // A payload that cannot be turned into a frame is passed over: the row is neither marked as
    // failed nor charged a retry.
    for (const char* untouched : {"empty", "bad"}) {
        EXPECT_EQ(rows.value(untouched).sendStatus, 0) << untouched;
        EXPECT_EQ(rows.value(untouched).retryCount, 0) << untouched;
    }
    EXPECT_FALSE(rows.contains("ok-1"));
    EXPECT_FALSE(rows.contains("retry-2"));
    // Giving up on a row must also drop the frame held in memory.
    EXPECT_FALSE(ws->pendingSends().contains("retry-3"));
    EXPECT_TRUE(ws->pendingSends().isEmpty());
}

TEST_F(ChatSendWire, AFrameGoesOnceWhetherItWaitedForAuthenticationOrForASocket) {
    // Sent with no socket at all: kept, written by the resend after auth.
    const auto early = ws->sendChatMessage(direct, "before any socket");
    session->storedToken = aliceToken;
    // Holding the token back keeps the socket open but not authenticated, the state the second
    // send needs.
    session->holdToken = true;
    ws->connect();
    ASSERT_TRUE(waitUntil([&] { return ws->status() == WsStatus::connected; }));
    // Sent while the socket waits for authentication: queued, flushed after it.
    const auto queued = ws->sendChatMessage(direct, "while authenticating");
    // One, not two: the early message had no socket to wait on, so it is held in pendingSends and
    // not in this queue.
    EXPECT_EQ(ws->authPendingCount(), 1);
    session->holdToken = false;
    ASSERT_TRUE(waitUntil([&] { return contactSync->restarts == 1; }));
    ASSERT_TRUE(waitUntil([&] { return ws->pendingSends().isEmpty(); }));
    pump(100);
    // The queue is flushed before the resend runs, so the later message arrives first. Each id
    // appears once, although both the flush and the resend run on this connection.
    EXPECT_EQ(ids(sent("chat_message")),
              (QStringList{queued.clientMessageId, early.clientMessageId}));
    EXPECT_EQ(server->messages(direct).size(), 2);
}
