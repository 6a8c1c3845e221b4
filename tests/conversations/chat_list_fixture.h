#pragma once

// A chat list over a real store, socket and sync layer, wired to a real
// devserver on loopback, with delays shrunk by the clock seam.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <memory>

#include "conversations/chat_list.h"
#include "net_ws/ws_fixture.h"
#include "store/records/wire_reader.h"

namespace zelvora::test {

class ChatListFixture : public WsFixture {
protected:
    void SetUp() override {
        WsFixture::SetUp();
        // The list's guards last as long as the heartbeat (15 s), which the
        // socket tests keep unshrunk: both become 1.5 s here, long enough for
        // a loaded machine to answer pings and short enough to wait out.
        Clock::setCurrent(&listClock);
        await(db->switchUser(alice));
    }
    void TearDown() override {
        list.reset();
        WsFixture::TearDown();
    }

    // A started list, its first local load done.
    conversations::ChatList& makeList() {
        list = std::make_unique<conversations::ChatList>(*sync);
        list->init();
        EXPECT_TRUE(waitUntil([&] { return !list->isLoading(); }));
        return *list;
    }

    void dispatch(const QJsonObject& frame) { ws->dispatchServerFrame(frame); }
    void dispatch(const QString& type, const QJsonObject& data) {
        dispatch(QJsonObject{{"type", type}, {"data", data}});
    }

    // Stores conversations as a server list would give them.
    void storeConversations(const QJsonArray& items) {
        await(db->conversations().upsertConversations(store::conversationsFromWire(items)));
    }
    std::optional<store::Conversation> stored(const QString& id) {
        return await(db->conversations().getConversation(id));
    }
    // Every store write issued so far has run (the store runs calls in order).
    void settle() {
        pump(20);
        [[maybe_unused]] auto rows = await(db->conversations().getConversations());
    }

    const conversations::ChatRow* row(const QString& id) const {
        const int i = list->indexOfId(id);
        return i < 0 ? nullptr : &list->chats()[i];
    }
    QStringList order() const {
        QStringList ids;
        for (const auto& r : list->chats()) ids << r.id;
        return ids;
    }

    // A message of `sender` in `conv` as the server sends it.
    QJsonObject serverMessage(const QString& conv, qint64 seq, const QString& sender,
                              const QString& content, qint64 createdAt) const {
        return QJsonObject{{"id", QStringLiteral("m-%1-%2").arg(conv).arg(seq)},
                           {"conversationId", conv},
                           {"senderId", sender},
                           {"senderName", sender == alice ? "爱丽丝" : "鲍勃"},
                           {"content", content},
                           {"contentType", 0},
                           {"seqId", seq},
                           {"createdAt", createdAt}};
    }

    // First-page conversation-list requests (no "beforeTimestamp") that
    // alice's sessions sent with this limit.
    int listRequests(int limit) const {
        int n = 0;
        for (const QJsonObject& f : server->framesFromUser(alice, "conversation_list"))
            if (f.value("limit").toInt() == limit && !f.contains("beforeTimestamp")) ++n;
        return n;
    }

    // Makes the store refuse to delete conversation rows, as a failing disk would.
    void refuseConversationDeletes() {
        rawExec(
            "CREATE TRIGGER refuse_delete BEFORE DELETE ON conversations "
            "BEGIN SELECT RAISE(ABORT, 'disk refused'); END");
    }

    ManualClock listClock{1'700'000'000'000, 10};
    std::unique_ptr<conversations::ChatList> list;
};

}  // namespace zelvora::test
