// A client killed (SIGKILL) in the middle of an action that changes state on
// the server: after a restart and sign-in on the same profile the action is
// either whole or absent, applied at most once, and what the client keeps
// locally agrees with the server.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "account/account_api.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "groups/group_socket.h"
#include "moments/moment_service.h"
#include "net/api_client.h"
#include "net/upload_api.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "support/async.h"
#include "sync/sync_service.h"
#include "wallet/red_packet_status.h"
#include "wallet/wallet_api.h"

using namespace zelvora;

namespace {

// The parent hands the child its whole setup through these variables: `runChildAndKill` sets them,
// `ActionKillChild` reads them. A name changed here changes on both sides at once.
const char* const kDirVar = "ZELVORA_ACTION_KILL_DIR";
const char* const kApiVar = "ZELVORA_ACTION_KILL_API";
const char* const kWsVar = "ZELVORA_ACTION_KILL_WS";
const char* const kTokenVar = "ZELVORA_ACTION_KILL_TOKEN";
const char* const kUserVar = "ZELVORA_ACTION_KILL_USER";
const char* const kActionVar = "ZELVORA_ACTION_KILL_ACTION";
const char* const kTargetVar = "ZELVORA_ACTION_KILL_TARGET";
const char* const kFilesVar = "ZELVORA_ACTION_KILL_FILES";

// The new names differ from the ones `SetUp` and the child store first (爱丽丝 and 旧群名), so finding
// them after the restart proves that the action went through.
const QString kNewName = QStringLiteral("新名字");
const QString kNewGroupName = QStringLiteral("新群名");
const QString kPostText = QStringLiteral("三张照片");
// Ten minutes, while the parent waits at most 60 seconds for any single step before the kill.
constexpr int kHeldMs = 600'000;  // an answer held back this long never comes before the kill

enum class Action { claim, profile, moment, rename };
enum class KillPoint {
    requestLeft,  // the server applied it; its answer is held back
    answered,     // the answer arrived; the child ends before any local write of its own
};

// An unset variable gives an empty string, which is how the child test finds out that it was not
// started by a parent.
QString env(const char* name) {
    return QString::fromUtf8(qgetenv(name));
}

// The flush is needed because stdout is a pipe here and so is buffered. Without it the word would
// sit in the child's memory, the parent would wait in vain, and the kill would discard it.
void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// The child and the restarted client both get their options here, so they share the profile
// directory, the user and the device id. That makes the second one a restart rather than a new
// device.
test::ServiceGraph::Options graphOptions(const QString& dir, const QString& api, const QString& ws,
                                         const QString& user) {
    test::ServiceGraph::Options options;
    options.dir = dir;
    options.apiBaseUrl = api;
    options.socketUrl = ws;
    options.userId = user;
    options.deviceId = QStringLiteral("kill-device");
    return options;
}

// Uploads the pictures and publishes the post the way the publish page does.
QCoro::Task<bool> publishWithPictures(ApiClient& api, UploadService& uploads, QStringList files) {
    UploadApi upload(uploads);
    QJsonArray medias;
    // The pictures go up one after another, and the first failure ends the task before anything is
    // published. `medias.size()` is read before the append, so the positions are 0, 1 and 2.
    for (const QString& file : files) {
        const ApiResult r = co_await upload.uploadToFolder(QStringLiteral("images"), file);
        const QString url = r.data.toObject().value(QStringLiteral("url")).toString();
        if (!r.success || url.isEmpty()) co_return false;
        medias.append(
            moments::MomentMedia{url, QStringLiteral("IMAGE"), medias.size(), {}}.toJson());
    }
    // "LEFT" is only progress output. `runChildAndKill` looks for "ANSWERED" alone; when the kill
    // has to come before the answer, it watches the server instead.
    say("LEFT");
    moments::MomentService service(api, &uploads);
    const auto id =
        co_await service.publishMoment(kPostText, std::nullopt, medias, QStringLiteral("public"));
    co_return id.has_value();
}

// The avatar is uploaded first because the update needs its address. Name and avatar then travel
// in one request, which is why the parent can demand both or neither.
QCoro::Task<bool> saveProfileWithAvatar(ApiClient& api, UploadService& uploads, QString file) {
    const ApiResult up = co_await UploadApi(uploads).uploadAvatarImage(file);
    const QString url = up.data.toObject().value(QStringLiteral("url")).toString();
    if (!up.success || url.isEmpty()) co_return false;
    AccountApi account(api);
    AccountApi::ProfileChange change;
    change.displayName = kNewName;
    change.avatarUrl = url;
    say("LEFT");
    const ApiResult saved = co_await account.updateProfile(change);
    co_return saved.success;
}

// Runs in the child process only: signs in, starts one action, prints
// "ANSWERED" when the server's answer is in, and runs until it is killed.
TEST(ActionKillChild, RunAction) {
    // The child test lives in the same binary as its parent, so an ordinary run of all tests
    // reaches it too and has to skip it.
    if (env(kDirVar).isEmpty()) GTEST_SKIP() << "runs only as the child of ActionKill";
    setDebugLoggingEnabled(false);
    test::ServiceGraph graph(graphOptions(env(kDirVar), env(kApiVar), env(kWsVar), env(kUserVar)));
    // The token is needed in three places: for HTTP requests, as the stored session, and for the
    // socket's sign-in.
    graph.api->setToken(env(kTokenVar));
    graph.session->storedToken = env(kTokenVar);
    graph.ws->connect(env(kTokenVar));
    // What the sign-in stored of the profile, as the server had it then.
    graph.prefs->setValue(QStringLiteral("displayName"), QStringLiteral("爱丽丝"));
    // The old name and an empty avatar are written on purpose. After the restart both fields have
    // to differ from these values, which can only be so if the client took them from the server.
    graph.prefs->setValue(QStringLiteral("avatarUrl"), QString());
    // A claim and a rename travel over this socket, so no action starts before it is signed in.
    ASSERT_TRUE(test::waitUntil([&] { return graph.ws->authenticated(); }, 30'000));
    // The first list is stored before the action, so the store has something to keep stale.
    ASSERT_TRUE(test::waitUntil(
        [&] { return test::await(graph.db->conversations().getConversations()).size() >= 2; },
        30'000));
    UploadService uploads(*graph.api);
    const QString action = env(kActionVar);
    const QString target = env(kTargetVar);
    if (action == QLatin1String("claim")) {
        // Connected before the claim is sent, so that a fast answer cannot slip past. Any frame of
        // this type counts as an answer; whether the money arrived is for the parent to check
        // after the restart.
        QObject::connect(graph.sync.get(), &sync::SyncService::walletEvents,
                         [](const QJsonObject& f) {
                             if (f.value("type").toString() == "wallet_red_packet_claimed")
                                 say("ANSWERED");
                         });
        wallet::sendRedPacketClaim(*graph.sync, target);
        say("LEFT");
    } else if (action == QLatin1String("rename")) {
        // As with the claim, the listener is in place before the request goes out.
        QObject::connect(graph.sync.get(), &sync::SyncService::groupEvents,
                         [](const QJsonObject& f) {
                             if (f.value("type").toString() == "group_info_updated")
                                 say("ANSWERED");
                         });
        groups::GroupSocket(graph.ws.get()).sendGroupUpdate(target, kNewGroupName, std::nullopt);
        say("LEFT");
    } else if (action == QLatin1String("profile")) {
        // The wait runs the event loop until the server has answered. When the answer is held
        // back, it never returns and the kill lands inside it.
        if (test::await(saveProfileWithAvatar(*graph.api, uploads, env(kFilesVar))))
            say("ANSWERED");
    } else {
        // The separator has to match the one `runChildAndKill` joins the paths with.
        if (test::await(publishWithPictures(*graph.api, uploads, env(kFilesVar).split(';'))))
            say("ANSWERED");
    }
    // Nothing ends this loop: the process stays alive with its connections open until the parent
    // kills it, and does not run the orderly shutdown that returning from the test would bring.
    QEventLoop().exec();
}

// One combination of action and moment of death. `name` becomes the last part of the test's name.
struct Case {
    Action action;
    KillPoint point;
    const char* name;
};

// GoogleTest finds this function by its name and argument type, and prints the case by name
// instead of as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The server lives in this process and outlasts both clients. The first client is a real child
// process, since only a process can be killed with SIGKILL; the second, `graph`, runs inside the
// test so that its services and store can be examined directly.
class ActionKill : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start(0));
        server.setOfferProtobuf(false);
        alice = server.addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server.addUser("bob", "secret-pass", QStringLiteral("鲍勃"));
        direct = server.addFriendship(alice, bob);
        group = server.addGroup(QStringLiteral("旧群名"), alice, {bob});
        // Alice starts at zero and the packet is worth 5.00, so her balance tells the outcomes
        // apart: 0.00 for a lost claim, 5.00 for one payment, 10.00 for two.
        ASSERT_TRUE(server.setWalletBalance(bob, "100.00"));
        ASSERT_TRUE(server.setWalletBalance(alice, "0.00"));
        packet = server.sendRedPacket(bob, direct, 0, 1, "5.00", QStringLiteral("恭喜发财"));
        ASSERT_FALSE(packet.isEmpty());
        // One token serves both clients. It is issued for the same device id that `graphOptions`
        // sets.
        token = server.issueToken(alice, "kill-device");
        // Three files, of which the first and third have the same content; the feed is still
        // expected to show three pictures.
        for (int i = 0; i < 3; ++i) {
            const QString path = dir.filePath(QStringLiteral("picture-%1.jpg").arg(i));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(DevServer::mediaFixture(i == 1 ? "summit.jpg" : "trail.jpg"));
            pictures.append(path);
        }
    }
    void TearDown() override {
        // The child is still set only if `runChildAndKill` stopped at a failed check. It is killed
        // here so that it does not outlive the test.
        if (child) {
            child->kill();
            child->waitForFinished(10'000);
        }
        graph.reset();
    }

    // These words are the ones the child compares with. It treats any word it does not know as
    // "moment", so a new action needs a branch there as well.
    QString actionName(Action a) const {
        switch (a) {
            case Action::claim:
                return QStringLiteral("claim");
            case Action::profile:
                return QStringLiteral("profile");
            case Action::moment:
                return QStringLiteral("moment");
            case Action::rename:
                return QStringLiteral("rename");
        }
        return {};
    }

    // Holds back the server's answer to the action once the server has it, so
    // the child is killed with the request applied and unanswered.
    void holdAnswers(Action a) {
        // Profile and moment are HTTP requests, so the delay is tied to their path and can be set
        // before the child starts.
        if (a == Action::profile) server.setRequestDelay(kHeldMs, "/appserver/api/user/update");
        if (a == Action::moment) server.setRequestDelay(kHeldMs, "/appserver/api/moments/publish");
        // On the socket the delay covers a whole session, and sign-in needs prompt answers from
        // that same session. It is therefore switched on only when the frame that asks for the
        // action arrives.
        if (a == Action::claim || a == Action::rename) {
            const QString type = a == Action::claim ? "wallet_claim_red_packet" : "group_update";
            QObject::connect(&server, &DevServer::frameReceived, &server,
                             [this, type](int session, const QJsonObject& frame) {
                                 if (frame.value("type").toString() == type)
                                     server.setFrameDelay(kHeldMs, session);
                             });
        }
    }

    // Tells from the server's side that the action was carried out, without the child's help. For
    // the socket actions the sign is an answer frame addressed to one of Alice's sessions, which
    // counts even while its delivery is held back.
    bool serverApplied(Action a) {
        switch (a) {
            case Action::claim:
            case Action::rename: {
                const QString answer =
                    a == Action::claim ? "wallet_red_packet_claimed" : "group_info_updated";
                for (int s : server.sessionsOf(alice))
                    if (!server.framesToSession(s, answer).isEmpty()) return true;
                return false;
            }
            case Action::profile:
                // The new name shows that the update was applied, and the one open request that
                // its answer has not gone out yet.
                return server.user(alice).value("displayName").toString() == kNewName &&
                       server.openRequests("/appserver/api/user/update") == 1;
            case Action::moment:
                // Here the open request alone is the sign; the feed read after the restart shows
                // whether the post exists.
                return server.openRequests("/appserver/api/moments/publish") == 1;
        }
        return false;
    }

    void runChildAndKill(const Case& c) {
        // The delays have to be in place before the child starts, or a quick request could be
        // answered first.
        if (c.point == KillPoint::requestLeft) holdAnswers(c.action);
        child = std::make_unique<QProcess>();
        // `setProcessEnvironment` replaces the whole environment, so the variables are added to a
        // copy of the current one; a setting such as the Qt platform would otherwise be lost.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(kDirVar, dir.path());
        e.insert(kApiVar, server.baseUrl());
        e.insert(kWsVar, server.wsUrl());
        e.insert(kTokenVar, token);
        e.insert(kUserVar, alice);
        e.insert(kActionVar, actionName(c.action));
        // Only claim and rename read the target. The two HTTP actions ignore it, so the group id
        // does no harm there.
        e.insert(kTargetVar, c.action == Action::claim ? packet : group);
        e.insert(kFilesVar, c.action == Action::profile ? pictures.first() : pictures.join(';'));
        child->setProcessEnvironment(e);
        // Only stderr goes to the file, for `childLog` to quote in a failure. Stdout stays a pipe,
        // because `childSaid` reads it.
        child->setStandardErrorFile(dir.filePath(QStringLiteral("child.log")));
        // Starts this same test program again, with the filter narrowed to the child's one test.
        child->start(QCoreApplication::applicationFilePath(),
                     {"--gtest_filter=ActionKillChild.RunAction"});
        ASSERT_TRUE(child->waitForStarted(10'000));
        QString out;
        // Reading empties the pipe, so the output is collected in `out`. A word that arrives in
        // two pieces, or was read by an earlier call, is still found.
        const auto childSaid = [&](const char* word) {
            out += QString::fromUtf8(child->readAllStandardOutput());
            return out.contains(QLatin1String(word));
        };
        // The wait also ends when the child exits, so a crash is reported at once and not after 60
        // seconds. The check that follows tells the two endings apart and adds the child's log.
        if (c.point == KillPoint::answered) {
            ASSERT_TRUE(test::waitUntil(
                [&] { return childSaid("ANSWERED") || child->state() == QProcess::NotRunning; },
                60'000))
                << "the child got no answer";
            ASSERT_TRUE(childSaid("ANSWERED")) << "child ended: " << childLog().toStdString();
        } else {
            ASSERT_TRUE(test::waitUntil(
                [&] { return serverApplied(c.action) || child->state() == QProcess::NotRunning; },
                60'000))
                << "the server never applied the action";
            ASSERT_TRUE(serverApplied(c.action)) << "child ended: " << childLog().toStdString();
            // Makes sure that this really was a kill before the answer; otherwise the case would
            // silently repeat the other kill point.
            EXPECT_FALSE(childSaid("ANSWERED"));
        }
        child->kill();  // SIGKILL
        ASSERT_TRUE(child->waitForFinished(10'000));
        child.reset();
        // The dead client's session has to be gone before the next one signs in, so that the two
        // never overlap on the server.
        ASSERT_TRUE(test::waitUntil([&] { return server.sessionsOf(alice).isEmpty(); }))
            << "the server kept the killed client's socket";
        // Removes the listener from `holdAnswers`. If it stayed, the second claim after the
        // restart would match it too, and its refusal would be held back for ten minutes.
        QObject::disconnect(&server, &DevServer::frameReceived, &server, nullptr);
        // Lifts the delays as well, so that the restarted client gets its answers promptly.
        server.clearFaults();
    }

    // The next process on the same profile, signed in.
    void restart() {
        // Opens the directory just as the kill left it. Unlike the child, this client writes no
        // profile values of its own, so what the test reads later is either left over from the
        // child or fetched from the server.
        graph = std::make_unique<test::ServiceGraph>(
            graphOptions(dir.path(), server.baseUrl(), server.wsUrl(), alice));
        graph->api->setToken(token);
        graph->session->storedToken = token;
        graph->ws->connect(token);
        ASSERT_TRUE(test::waitUntil([&] { return graph->ws->authenticated(); }, 30'000))
            << "the restarted client did not sign in";
    }

    QString childLog() const {
        QFile f(dir.filePath(QStringLiteral("child.log")));
        // The end of the log is enough, as the reason for an early exit is written last. A missing
        // file gives an empty text, not a second failure.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(3000)) : QString();
    }

    QString balance() {
        const QJsonObject b = test::await(wallet::WalletApi(*graph->api).getWalletBalance());
        // Accepts the balance in either shape: {"data":{"balance":"5.00"}} and {"balance":"5.00"}
        // both give "5.00".
        const QJsonValue data = b.value("data");
        return (data.isObject() ? data.toObject() : b).value("balance").toString();
    }

    // Members are destroyed in reverse order, so the clients go before the server they talk to,
    // and the directory goes last.
    QTemporaryDir dir;
    DevServer server;
    std::unique_ptr<QProcess> child;
    std::unique_ptr<test::ServiceGraph> graph;
    QString alice, bob, direct, group, packet, token;
    QStringList pictures;
};

TEST_P(ActionKill, AfterRestartTheActionIsWholeOnceAndTheClientAgreesWithTheServer) {
    const Case c = GetParam();
    runChildAndKill(c);
    // A failed ASSERT inside a helper only returns from that helper. Without this check the test
    // would go on to restart on a half-finished setup.
    if (HasFatalFailure()) return;
    restart();
    if (HasFatalFailure()) return;

    switch (c.action) {
        case Action::claim: {
            // Paid once; the bubble's status read after sign-in says so; a second
            // claim pays nothing.
            wallet::RedPacketBoard& board = wallet::RedPacketBoard::of(*graph->sync);
            std::optional<wallet::RedPacketState> state;
            // Connected before `attach`, so that the first status cannot be missed. Statuses of
            // other packets are ignored.
            QObject::connect(&board, &wallet::RedPacketBoard::statusChanged, &board,
                             [&](const QString& id, const wallet::RedPacketState& s) {
                                 if (id == packet) state = s;
                             });
            board.attach(packet);
            ASSERT_TRUE(test::waitUntil([&] { return state.has_value(); }))
                << "no red packet status after sign-in";
            EXPECT_EQ(state->statusText, QStringLiteral("已领取"));
            EXPECT_EQ(balance(), QStringLiteral("5.00"));
            bool refused = false;
            QObject::connect(graph->sync.get(), &sync::SyncService::walletEvents, graph->sync.get(),
                             [&](const QJsonObject& f) {
                                 // Anything but a literal true counts as a refusal, including an
                                 // answer with no `success` field.
                                 if (f.value("type").toString() == "wallet_red_packet_claimed" &&
                                     f.value("success") != QJsonValue(true))
                                     refused = true;
                             });
            wallet::sendRedPacketClaim(*graph->sync, packet);
            ASSERT_TRUE(test::waitUntil([&] { return refused; }))
                << "the second claim was not refused";
            // Read again after the refusal: a refused claim that still paid would show 10.00 here.
            EXPECT_EQ(balance(), QStringLiteral("5.00"));
            board.detach(packet);
            break;
        }
        case Action::profile: {
            // Name and avatar changed together on the server; the client's own
            // copy of the profile follows the server after sign-in, both fields.
            const QJsonObject user = server.user(alice);
            EXPECT_EQ(user.value("displayName").toString(), kNewName);
            const QString avatar = user.value("avatarUrl").toString();
            // Without an address the storage check below would have nothing to look up, so the
            // test ends here.
            ASSERT_FALSE(avatar.isEmpty());
            // The storage key is the part of the path after "/objects/": "/objects/images/a.jpg"
            // gives "images/a.jpg". An empty object means that the server has no such file.
            EXPECT_FALSE(server.object(QUrl(avatar).path().section("/objects/", 1)).isEmpty())
                << "the avatar the profile names is not stored";
            // The client fetches the profile in the background after sign-in, so this waits. Both
            // fields are compared in one condition: a new name beside an old avatar does not pass.
            ASSERT_TRUE(test::waitUntil([&] {
                return graph->prefs->getString("displayName") == kNewName &&
                       graph->prefs->getString("avatarUrl") == avatar;
            })) << "local profile: "
                << graph->prefs->getString("displayName").value_or("-").toStdString() << " / "
                << graph->prefs->getString("avatarUrl").value_or("-").toStdString();
            break;
        }
        case Action::moment: {
            // One post with every picture, each stored; the feed shows it once.
            UploadService uploads(*graph->api);
            moments::MomentService service(*graph->api, &uploads);
            const auto page = test::await(service.fetchTimeline(0));
            ASSERT_TRUE(page.has_value()) << page.error().toStdString();
            // Counts Alice's posts only. Zero would mean a lost post and two a repeated one.
            int mine = 0;
            for (const moments::Moment& m : page->moments) {
                if (m.userId != alice) continue;
                ++mine;
                EXPECT_EQ(m.content, kPostText);
                // A fatal check, since a post with some pictures missing is just the half-done
                // state this test is looking for.
                ASSERT_EQ(m.medias.size(), pictures.size());
                for (const moments::MomentMedia& media : m.medias)
                    EXPECT_FALSE(
                        server.object(QUrl(media.url).path().section("/objects/", 1)).isEmpty())
                        << "picture " << media.url.toStdString() << " is not stored";
            }
            EXPECT_EQ(mine, 1);
            break;
        }
        case Action::rename: {
            // The chat list's stored row carries the name the server holds.
            ASSERT_TRUE(test::waitUntil([&] {
                // The child stored its chat list before it renamed the group, so the row on disk
                // can still hold the old name. It has to be brought up to date after sign-in,
                // hence the wait.
                const auto row = test::await(graph->db->conversations().getConversation(group));
                return row && row->groupName == kNewGroupName;
            })) << "the stored group keeps its old name";
            break;
        }
    }
}

// Four actions with two kill points each make eight cases. The last argument builds the test name
// from `name`, so each must be unique and contain only characters that GoogleTest allows in a test
// name.
INSTANTIATE_TEST_SUITE_P(
    Actions, ActionKill,
    ::testing::Values(Case{Action::claim, KillPoint::requestLeft, "ClaimRequestLeft"},
                      Case{Action::claim, KillPoint::answered, "ClaimAnswered"},
                      Case{Action::profile, KillPoint::requestLeft, "ProfileRequestLeft"},
                      Case{Action::profile, KillPoint::answered, "ProfileAnswered"},
                      Case{Action::moment, KillPoint::requestLeft, "MomentRequestLeft"},
                      Case{Action::moment, KillPoint::answered, "MomentAnswered"},
                      Case{Action::rename, KillPoint::requestLeft, "RenameRequestLeft"},
                      Case{Action::rename, KillPoint::answered, "RenameAnswered"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
