/*
 * Brings up a signed-in client for each test and takes it down again. SetUp seeds the server,
 * waits until the socket is authenticated and both conversations are in the local store, and only
 * then attaches the notification and banner services to the sync layer. Tests feed messages in
 * through devSend, which goes over HTTP, or push, which writes to the socket, and read the result
 * from the daemon's recorded calls, the sound counter or the received list. The clock and the
 * animation switch are shared by the process, so TearDown restores them.
 */
#pragma once

// The announcers against the real thing: a devserver on loopback, a real
// SQLite store, the real socket and sync layer signed in as alice, the real
// notifier talking to a fake notification daemon on a private bus, and the
// root view's navigator and overlay in a shown window.

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "app/desktop_notification_service.h"
#include "app/main_window.h"
#include "app/message_banner_service.h"
#include "app/private_bus.h"
#include "app/root_view.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/freedesktop_notifier.h"
#include "platform/notification_sound.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "support/async.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "ui/presentation.h"

namespace zelvora::test {

class CountingSound : public NotificationSound {
public:
    void play() override { ++plays; }
    int plays = 0;
};

class AnnounceFixture : public ::testing::Test {
protected:
    // Capabilities of the fake daemon; tests that need others restart it.
    virtual QStringList daemonCaps() const { return {"actions", "body"}; }

    void SetUp() override {
        // Installed before anything else is built, so that no service reads the real time first.
        Clock::setCurrent(&clock);
        Navigator::setAnimationsEnabled(false);
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(bus.start());
        ASSERT_TRUE(daemon.start(bus, daemonCaps()));

        server = std::make_unique<DevServer>();
        ASSERT_TRUE(server->start(0));
        server->setOfferProtobuf(false);
        server->setAdminEnabled(true);
        alice = server->addUser("alice", "secret-pass", QStringLiteral("爱丽丝"));
        bob = server->addUser("bob", "secret-pass", QStringLiteral("王大伟"));
        carol = server->addUser("carol", "secret-pass", QStringLiteral("卡罗"));
        direct = server->addFriendship(alice, bob);
        group = server->addGroup(QStringLiteral("周末群"), alice, {bob, carol});
        const QString token = server->issueToken(alice, "dev-a");

        ServiceGraph::Options options;
        options.dir = dir.path();
        // The addresses are read from the server only after it has started, since it is started on
        // port 0 and not on a fixed one.
        options.apiBaseUrl = server->baseUrl();
        options.socketUrl = server->wsUrl();
        options.deviceId = QStringLiteral("dev-a");
        options.userId = alice;
        graph = std::make_unique<ServiceGraph>(options);
        graph->api->setToken(token);
        db = graph->db.get();
        sync = graph->sync.get();
        // The store is switched to alice before the socket connects, so that what the sync layer
        // receives has her database to go to.
        await(db->switchUser(alice));
        graph->ws->connect(token);
        ASSERT_TRUE(waitUntil([&] { return graph->ws->authenticated(); }));
        // The friendship and the group reach the store through the sync layer some time after
        // sign-in. Without this wait a test could send a message before its conversation can be
        // looked up.
        ASSERT_TRUE(waitUntil([&] {
            return await(db->conversations().getConversation(direct)).has_value() &&
                   await(db->conversations().getConversation(group)).has_value();
        }));
        // Fills in the user only if the sync layer does not have one yet, so a fuller record is
        // not overwritten by this bare id.
        if (!sync->currentUser()) sync->setCurrentUser(QJsonObject{{"id", alice}});
        QObject::connect(
            sync, &sync::SyncService::messageEvents, sync, [this](const QJsonObject& frame) {
                if (frame.value("type").toString() == QLatin1String("new_message"))
                    received << frame.value("data").toObject().value("content").toString();
            });

        window.resize(1200, 800);
        root = new RootView(key, &window);
        window.setContent(root);
        window.show();
        // The window's activation reaches the application state through the
        // event loop; once the service listens, a late one would undo a
        // test's background().
        ASSERT_TRUE(
            waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));

        // The notifier keeps a pointer to the sound, and the service one to the notifier, so they
        // are created in this order and released in the reverse one.
        notifier = std::make_unique<FreedesktopNotifier>(bus.connection("client"), &sound);
        notifications = std::make_unique<DesktopNotificationService>(notifier.get());
        await(notifications->start(key));
        notifications->attach(sync);
        banners = std::make_unique<MessageBannerService>();
        banners->start(key);
        banners->attach(sync);
    }

    // gtest runs this even when an ASSERT in SetUp has failed, so the pointers used here may still
    // be null. The announcers go before the notifier and the sync layer they use, and the socket
    // is dropped while the server is still there.
    void TearDown() override {
        if (banners) banners->dismissMessageBanner();
        banners.reset();
        notifications.reset();
        notifier.reset();
        setActiveDetailPaneStack(nullptr);
        pump(50);
        if (graph) graph->dropSocket();
        server.reset();
        graph.reset();
        Navigator::setAnimationsEnabled(true);
        Clock::setCurrent(nullptr);
    }

    // Sends as `from` through the server's admin route, delivered like a real send.
    void devSend(const QString& from, const QString& to, const QString& content,
                 int contentType = 0, bool toGroup = false) {
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(server->origin() + "/dev/send"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QJsonObject body{{"from", from}, {"content", content}, {"contentType", contentType}};
        body.insert(toGroup ? "group" : "to", to);
        QNetworkReply* reply = nam.post(request, QJsonDocument(body).toJson());
        // The manager is local and owns the reply, so the request has to finish before this method
        // returns. A failing ASSERT leaves only this method; the calling test carries on with the
        // failure recorded.
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        ASSERT_EQ(reply->error(), QNetworkReply::NoError) << reply->readAll().toStdString();
        reply->deleteLater();
    }

    // A frame straight from the server to alice's socket.
    void push(const QJsonObject& frame) { ASSERT_GT(server->pushToUser(alice, frame), 0); }

    // The counter is raised in the first entry, and a braced list is evaluated left to right, so
    // the first message gets id "m-1", seqId 1001 and a time 1 ms after the clock's start. Values
    // in extra replace the defaults, and a null one removes its key: a null "content" yields a
    // frame without content.
    QJsonObject newMessage(const QString& conversationId, const QJsonObject& extra) {
        QJsonObject data{{"id", QStringLiteral("m-%1").arg(++pushed)},
                         {"conversationId", conversationId},
                         {"senderId", bob},
                         {"seqId", 1000 + pushed},
                         {"contentType", 0},
                         {"content", "hi"},
                         {"createdAt", qint64(1'700'000'000'000) + pushed}};
        for (auto it = extra.begin(); it != extra.end(); ++it) {
            if (it.value().isNull())
                data.remove(it.key());
            else
                data.insert(it.key(), it.value());
        }
        return QJsonObject{{"type", "new_message"}, {"data", data}};
    }

    void setUnread(const QString& conversationId, qint64 unread) {
        store::Conversation values;
        values.id = conversationId;
        values.unreadCount = unread;
        await(db->conversations().updateConversation(values));
    }

    // Tells only the service that the application is inactive; the window itself stays active.
    void background() { notifications->setLifecycleState(Qt::ApplicationInactive); }

    // Waits for `count` recorded Notify calls, then a little longer for more.
    QJsonArray notifiedAfter(int count) {
        QJsonArray got;
        // The result of the wait is ignored, so after a timeout the array simply comes back short
        // and the caller has to check its size.
        waitUntil([&] { return (got = daemon.recorded()).size() >= count; }, 10000);
        pump(150);
        return daemon.recorded();
    }

    // Lets a frame's announcers finish (one store lookup each).
    void settle() { pump(300); }

    // Members are destroyed in reverse order, so the clock, the directory, the bus and the sound
    // outlive the services declared below them.
    ManualClock clock{1'700'000'000'000, 1};
    QTemporaryDir dir;
    PrivateBus bus;
    FakeNotifyDaemon daemon;
    CountingSound sound;
    std::unique_ptr<DevServer> server;
    std::unique_ptr<ServiceGraph> graph;
    DatabaseService* db = nullptr;
    sync::SyncService* sync = nullptr;
    QString alice, bob, carol, direct, group;
    NavigatorKey key;
    MainWindow window;
    // Not owned here: the root view is created with the window as its parent.
    RootView* root = nullptr;
    std::unique_ptr<FreedesktopNotifier> notifier;
    std::unique_ptr<DesktopNotificationService> notifications;
    std::unique_ptr<MessageBannerService> banners;
    int pushed = 0;
    QStringList received;  // contents of the "new_message" frames the sync layer published
};

}  // namespace zelvora::test
