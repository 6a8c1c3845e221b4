// A chat whose store fails still goes live, and a chat closed while its
// opening still waits leaves nothing behind.
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "chat_fixture.h"

using namespace zelvora;
using namespace zelvora::test;
using namespace zelvora::messaging;

namespace {

class Teardown : public ChatFixture {
protected:
    // Starts opening the direct chat so that the opening waits for its first
    // store read. A read the store thread finished before the opening looked
    // does not make it wait (a loaded machine can run the store thread first),
    // and such an opening runs to its end at once: that chat is closed and
    // opened again until one waits.
    QCoro::Task<void> openWaiting(QPointer<ChatMessageState>& state, bool withTyping) {
        for (int attempt = 0;; ++attempt) {
            state = new ChatMessageState(*sync, ChatConversation::create(directMap()));
            if (withTyping) state->subscribeTypingAndPresence();
            auto opening = state->initConversation(&scroll);
            if (!opening.isReady() || attempt == 50) {
                EXPECT_FALSE(opening.isReady()) << "no opening waited for the store";
                return opening;
            }
            state->disposeChatState(direct);
            delete state.data();
            // Its last request reaches the server before the records are cleared.
            EXPECT_TRUE(waitUntil([&] {
                return !fromAlice("sync").isEmpty() || !fromAlice("get_history").isEmpty();
            }));
            server->clearRecords();
        }
    }
};

// Runs statements on the store's file from a connection of its own.
void breakStore(const QString& path, const QStringList& statements) {
    const QString name = QStringLiteral("breaker");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(sql)) << qPrintable(sql);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

}  // namespace

TEST_F(Teardown, AFailingStoreStillLeavesTheChatLive) {
    connectQuietly();
    serverMessages(direct, 2, bob);
    const QString path = await(db->currentDatabasePath());
    breakStore(path,
               {"DROP TABLE messages", "DROP TABLE pending_messages", "DROP TABLE conversations"});
    testing::internal::CaptureStderr();
    ChatMessageState* chat = open(directMap());
    // Opening went on with the defaults: subscribed, active, and the server asked.
    EXPECT_EQ(sync->activeConversationId(), direct);
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 2; }));
    bobClient().send({{"type", "chat_message"},
                      {"clientMessageId", "b-live"},
                      {"conversationId", direct},
                      {"content", "still here"}});
    ASSERT_TRUE(waitUntil([&] { return chat->messages().size() == 3; }));
    EXPECT_EQ(chat->messages()[0].content, "still here");
    const QString log = QString::fromStdString(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(log.contains("[DB] chat message page read failed")) << qPrintable(log);
}

TEST_F(Teardown, ClosingWhileTheOpeningWaitsLeavesNothingBehind) {
    connectQuietly();
    storeMessages(direct, 1, 5);
    await(db->auxiliary().savePendingMessage("cm-wait", direct, "w", 0, "{}", std::nullopt, alice));
    // Closed at the points where the opening waits: the first store read,
    // the friend check (its HTTP call), the store's message pages.
    enum class At { firstRead, friendCheck, storePage };
    for (const At at : {At::firstRead, At::friendCheck, At::storePage}) {
        SCOPED_TRACE(int(at));
        server->clearRecords();
        QPointer<ChatMessageState> state;
        const auto close = [&] { state->disposeChatState(direct); };
        QMetaObject::Connection hook;
        std::optional<QCoro::Task<void>> opening;
        if (at == At::firstRead) {
            opening = openWaiting(state, true);
            close();
        } else {
            state = new ChatMessageState(*sync, ChatConversation::create(directMap()));
            state->subscribeTypingAndPresence();
            if (at == At::friendCheck)
                hook = QObject::connect(state->conversation().data(), &ChatConversation::changed,
                                        state, close);
            else
                hook = QObject::connect(state->model(), &QAbstractItemModel::rowsInserted, state,
                                        close);
            opening = state->initConversation(&scroll);
        }
        await(std::move(*opening));
        QObject::disconnect(hook);
        ASSERT_TRUE(state->disposed());
        pump(50);
        EXPECT_TRUE(sync->activeConversationId().isEmpty());
        EXPECT_EQ(state->subscriptionCount(), 0);
        EXPECT_TRUE(state->sendTimerIds().isEmpty());
        EXPECT_TRUE(fromAlice("sync").isEmpty());
        EXPECT_TRUE(fromAlice("get_history").isEmpty());
        EXPECT_EQ(ws->readPointReporter().pending(direct), 0);
        scroll.setPosition(5000, 5000);  // no paging from a closed chat
        EXPECT_FALSE(state->isLoadingMore());
        state->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(state.isNull());
    }

    // Deleted outright while the store is still answering.
    server->clearRecords();
    QPointer<ChatMessageState> state;
    auto opening = openWaiting(state, false);
    state->disposeChatState(direct);
    delete state.data();
    await(std::move(opening));
    pump(50);
    EXPECT_TRUE(sync->activeConversationId().isEmpty());
    EXPECT_TRUE(fromAlice("sync").isEmpty());
    // Events that arrive now reach nobody.
    server->pushToUser(alice, {{"type", "typing_status"},
                               {"data", QJsonObject{{"conversationId", direct}, {"userId", bob}}}});
    pump(50);
}
