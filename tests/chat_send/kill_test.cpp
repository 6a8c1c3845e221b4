// A client killed (SIGKILL) while its message is unanswered: the next
// process on the same profile shows it pending, resends it once after
// authentication under the same client id, and the server stores it once.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "dev_server.h"
#include "graph/service_graph.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_state.h"
#include "messaging/message_record.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "support/async.h"
#include "sync/sync_service.h"

using namespace zelvora;
using namespace zelvora::test;

namespace {

// The parameter picks the moment of the kill. With true the server has received the frame but not
// handled it, so nothing is stored; with false the message is stored and only its acknowledgement
// is withheld.
class KillNine : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(profile.isValid());
        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0));
        server->setOfferProtobuf(false);
        alice = server->addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server->addUser("bob", "secret-pass", QStringLiteral("鲍勃"));
        direct = server->addFriendship(alice, bob);
        token = server->issueToken(alice, "dev-a");
    }
    // The child is still set here only when the test stopped early; it is killed so that it does
    // not outlive the test. The graph goes before the server because its socket and requests point
    // there.
    void TearDown() override {
        if (child) {
            child->kill();
            child->waitForFinished(5'000);
        }
        graph.reset();
        server.reset();
    }

    // Rows of the outbox as the file holds them, read by a connection of our own.
    int rowsInFile(const QString& clientId) {
        // The named connection stays apart from the default one and from those of the graph. A
        // failed open or query leaves the count at 0, so a caller that polls simply tries again.
        const QString name = QStringLiteral("kill-probe");
        int n = 0;
        {
            // The database handle and the query live in this inner block because Qt wants both
            // gone before removeDatabase() drops the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(profile.filePath("db/zelvora_" + alice + "_v2.db"));
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            if (db.open()) {
                QSqlQuery q(db);
                // Rows without a payload are left out: only one that holds its frame gives the
                // next process something to resend.
                q.prepare(
                    "SELECT COUNT(*) FROM pending_messages WHERE client_message_id = ? "
                    "AND payload <> ''");
                q.addBindValue(clientId);
                if (q.exec() && q.next()) n = q.value(0).toInt();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return n;
    }

    QTemporaryDir profile;
    std::unique_ptr<DevServer> server;
    std::unique_ptr<QProcess> child;
    std::unique_ptr<ServiceGraph> graph;
    QString alice, bob, direct, token;
};

TEST_P(KillNine, TheMessageIsResentOnceAfterTheRestartAndStoredOnce) {
    const bool serverNeverHandledIt = GetParam();
    QMetaObject::Connection stall;
    if (serverNeverHandledIt) {
        // The frame is recorded, then the session stalls before handling it.
        stall = QObject::connect(server.get(), &DevServer::frameReceived, server.get(),
                                 [this](int session, const QJsonObject& frame) {
                                     if (frame.value("type").toString() == "chat_message")
                                         server->setStallFrames(true, session);
                                 });
    } else {
        server->setWithholdAcks(true, alice);
    }
    child = std::make_unique<QProcess>();
    // Errors of the child go straight to the test's own output, while its standard output stays
    // readable here for the line with the client id.
    child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child->start(QStringLiteral(CHAT_SEND_CHILD),
                 {profile.path(), server->baseUrl(), server->wsUrl(), token, alice, direct, bob,
                  QStringLiteral("killed mid-send")});
    QString clientId;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The child reports its send as one line: "SENT abc" with a line end gives the id
            // "abc". The wait also ends when the child exits, so a crash fails at once with its
            // exit code instead of after 60 s.
            const QString out = QString::fromUtf8(child->readAllStandardOutput());
            if (out.startsWith("SENT ")) clientId = out.mid(5).trimmed();
            return !clientId.isEmpty() || child->state() == QProcess::NotRunning;
        },
        60'000));
    ASSERT_FALSE(clientId.isEmpty()) << "child exit " << child->exitCode();
    // The kill must wait for both: the frame at the server and the outbox row with its payload in
    // the file. Any earlier and there might be nothing to resend, or no first frame to compare
    // with.
    ASSERT_TRUE(waitUntil([&] {
        return server->framesFromUser(alice, "chat_message").size() == 1 &&
               rowsInFile(clientId) == 1;
    }));
    child->kill();  // SIGKILL
    ASSERT_TRUE(child->waitForFinished(10'000));
    child.reset();
    EXPECT_EQ(server->messages(direct).size(), serverNeverHandledIt ? 0 : 1);
    // The stall handler goes first, or it would stall the new session on its first chat message
    // too. Clearing the records makes the frame count further down cover the second process alone.
    QObject::disconnect(stall);
    server->clearFaults();
    server->clearRecords();

    // The next process on the same profile.
    ServiceGraph::Options options;
    options.dir = profile.path();
    options.apiBaseUrl = server->baseUrl();
    options.socketUrl = server->wsUrl();
    options.userId = alice;
    options.deviceId = QStringLiteral("dev-a");
    graph = std::make_unique<ServiceGraph>(options);
    graph->api->setToken(token);
    // The store is switched to alice before the chat is built, as the chat reads its first page
    // from there.
    await(graph->db->switchUser(alice));
    messaging::ChatMessageState chat(
        *graph->sync, messaging::ChatConversation::create(
                          {{"id", direct}, {"type", 0}, {"peerId", bob}, {"name", "鲍勃"}}));
    await(chat.initConversation(nullptr));
    // The socket is not connected yet, so this pending record can only come from the profile on
    // disk.
    ASSERT_FALSE(chat.messages().isEmpty());
    EXPECT_EQ(chat.messages().first().clientMessageId, clientId);
    EXPECT_TRUE(messaging::isPending(chat.messages().first()));
    EXPECT_TRUE(chat.messages().first().isMe);

    // Connecting is what starts the resend; the record then stops being pending and its outbox row
    // goes away.
    graph->ws->connect(token);
    ASSERT_TRUE(waitUntil([&] { return !messaging::isPending(chat.messages().first()); }));
    ASSERT_TRUE(
        waitUntil([&] { return await(graph->db->auxiliary().getPendingMessages()).isEmpty(); }));
    // A second resend would need a moment to arrive, so the count is taken after a pause.
    pump(200);
    const QList<QJsonObject> resent = server->framesFromUser(alice, "chat_message");
    ASSERT_EQ(resent.size(), 1);
    EXPECT_EQ(resent.first().value("clientMessageId").toString(), clientId);
    const QJsonArray stored = server->messages(direct);
    // One row in both cases: either the resend is the first copy the server handles, or it matches
    // the copy stored before the kill by its client id.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toObject().value("clientMessageId").toString(), clientId);
    EXPECT_EQ(chat.messages().size(), 1);
    // The confirmed message must replace the pending row in the local store, not stand beside it.
    const QList<store::Message> local =
        await(graph->db->messages().loadMessagesPage(direct, 30, std::nullopt, 0));
    EXPECT_EQ(local.size(), 1);
    // The chat refers to the graph's sync layer, so it is closed here, while the graph still
    // exists.
    chat.disposeChatState(direct);
}

INSTANTIATE_TEST_SUITE_P(AckWithheldOrFrameNeverHandled, KillNine, ::testing::Bool());

}  // namespace
