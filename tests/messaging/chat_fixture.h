#pragma once

// An open chat against the real devserver: alice's socket, sync layer and
// store file (a temp dir), a clock whose delays are shrunk a hundredfold, and
// bob on a raw socket of his own to talk back.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>

#include "devserver/server_fixture.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_model.h"
#include "messaging/chat_message_state.h"
#include "messaging/chat_scroll_controller.h"
#include "messaging/message_record.h"
#include "net_ws/ws_fixture.h"

namespace zelvora::test {

class ChatFixture : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        await(db->switchUser(alice));
        bobToken = server->issueToken(bob, "dev-b");
    }

    void TearDown() override {
        testers.clear();
        for (auto& state : states)
            if (state && !state->disposed())
                state->disposeChatState(state->conversationId().value_or(QString()));
        states.clear();
        bobSocket.reset();
        WsFixture::TearDown();
    }

    // Connects alice and forgets the frames of the post-auth work.
    void connectQuietly() {
        connectAndSettle();
        ASSERT_TRUE(waitUntil([&] { return !sync->initialListPending(); }));
        pump(50);
        server->clearRecords();
    }

    WsClient& bobClient() {
        if (!bobSocket) {
            bobSocket = std::make_unique<WsClient>(server->wsUrl());
            EXPECT_TRUE(bobSocket->auth(bobToken, "dev-b"));
        }
        return *bobSocket;
    }

    QVariantMap directMap() const {
        return {{"id", direct}, {"type", 0}, {"peerId", bob}, {"name", QStringLiteral("鲍勃")}};
    }
    QVariantMap groupMap(const QString& group) const {
        return {{"id", group}, {"type", 1}, {"name", QStringLiteral("群")}};
    }

    // Makes, subscribes and opens a chat as the chat page does.
    messaging::ChatMessageState* open(const QVariantMap& conversation,
                                      std::optional<qint64> target = std::nullopt) {
        auto state = std::make_unique<messaging::ChatMessageState>(
            *sync, messaging::ChatConversation::create(conversation), target);
        auto* raw = state.get();
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            raw->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        states.push_back(std::move(state));
        raw->subscribeTypingAndPresence();
        await(raw->initConversation(&scroll));
        return raw;
    }
    void close(messaging::ChatMessageState* state) {
        state->disposeChatState(state->conversationId().value_or(QString()));
    }

    // Stored rows as the persister writes them: seqs [from, to] from bob.
    void storeMessages(const QString& conv, qint64 from, qint64 to) {
        QList<store::Message> rows;
        for (qint64 seq = from; seq <= to; ++seq) {
            store::Message m;
            m.id = QStringLiteral("st-%1-%2").arg(conv).arg(seq);
            m.conversationId = conv;
            m.senderId = bob;
            m.content = QStringLiteral("stored %1").arg(seq);
            m.seqId = seq;
            m.createdAt = 1'600'000'000'000 + seq;
            rows.append(m);
        }
        await(db->messages().upsertMessages(rows));
    }
    void updateRow(const store::Conversation& values) {
        await(db->conversations().updateConversation(values));
    }
    // The stored unread count and read point of a conversation, as an earlier
    // session left them.
    void markUnread(const QString& conv, int unreadCount, qint64 readSeqId) {
        store::Conversation values;
        values.id = conv;
        values.unreadCount = unreadCount;
        values.readSeqId = readSeqId;
        updateRow(values);
    }
    // Server messages from `sender`, returned as the server keeps them.
    QList<QJsonObject> serverMessages(const QString& conv, int count, const QString& sender) {
        QList<QJsonObject> out;
        for (int i = 0; i < count; ++i)
            out.append(server->addMessage(conv, sender, QStringLiteral("server %1").arg(i)));
        return out;
    }

    // Frames alice sent of `type` since the records were last cleared.
    QList<QJsonObject> fromAlice(const QString& type) const {
        return server->framesFromUser(alice, type);
    }
    static QList<qint64> seqs(const messaging::ChatMessageState& state) {
        QList<qint64> out;
        for (const store::Message& m : state.messages()) out.append(m.seqId);
        return out;
    }
    // An unconfirmed record as the send paths make it, and its frame.
    QJsonObject sendText(messaging::ChatMessageState& state, const QString& clientId,
                         const QString& text) {
        clock.advance(1);  // sends of one test never share a millisecond
        store::Message record;
        record.id = clientId;
        record.clientMessageId = clientId;
        record.conversationId = direct;
        record.content = text;
        record.senderId = alice;
        record.isMe = true;
        record.seqId = messaging::kPlaceholderSeqId;
        record.createdAt = clock.nowMs();
        record.failedAtMaxSeqId = state.maxConfirmedSeqId();
        record.time = QStringLiteral("刚刚");
        state.mergeMessages({record});
        const QJsonObject frame{{"type", "chat_message"},
                                {"clientMessageId", clientId},
                                {"conversationId", direct},
                                {"content", text},
                                {"contentType", 0}};
        // The outbox row first: awaiting it runs the event loop, and with the
        // frame already out the server's answer could confirm the record
        // before the caller has seen it unconfirmed.
        await(db->auxiliary().savePendingMessage(
            clientId, direct, text, 0,
            QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)), std::nullopt,
            alice));
        state.sendFrame(frame);
        state.startSendTimeout(clientId);
        return frame;
    }

    QString bobToken;
    std::unique_ptr<WsClient> bobSocket;
    messaging::ChatScrollController scroll;
    std::vector<std::unique_ptr<messaging::ChatMessageState>> states;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

}  // namespace zelvora::test
