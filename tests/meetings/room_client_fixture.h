#pragma once

// Two signed-in clients in one meeting over the real devserver: alice on the
// fixture's socket and sync layer, bob on a service graph of his own. Each has
// its own chat and reaction services on its own socket, as a process has.

#include <QDir>

#include "meeting_fixture.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_emoji_service.h"
#include "meetings/meetings_install.h"

namespace zelvora::test {

// One client's in-room services: frames go out on its socket, and what its
// sync layer publishes on generalEvents reaches them.
struct RoomClient {
    RoomClient(WebSocketService& ws, sync::SyncService& sync, ApiClient& api)
        : chat(socket, [&api]() -> ApiClient& { return api; }), emoji(socket) {
        socket.setSender([&ws](const QJsonObject& frame) { ws.send(frame); });
        QObject::connect(&sync, &sync::SyncService::generalEvents, &socket,
                         [this](const QJsonObject& frame) { Q_EMIT socket.inRoomFrame(frame); });
    }
    meetings::MeetingSocket socket;
    meetings::MeetingChatService chat;
    meetings::MeetingEmojiService emoji;
};

class RoomClientFixture : public MeetingFixture {
protected:
    void SetUp() override {
        MeetingFixture::SetUp();
        if (HasFatalFailure()) return;
        ServiceGraph::Options options;
        options.dir = dir.filePath(QStringLiteral("bob"));
        QDir().mkpath(options.dir);
        options.apiBaseUrl = server->baseUrl();
        options.socketUrl = server->wsUrl();
        options.deviceId = QStringLiteral("dev-b");
        options.userId = bob;
        options.prefsPrefix = QStringLiteral("b_");
        bobGraph = std::make_unique<ServiceGraph>(options);
        bobToken = server->issueToken(bob, "dev-b");
        bobGraph->api->setToken(bobToken);
        connectAndSettle();
        if (HasFatalFailure()) return;
        bobGraph->ws->connect(bobToken);
        ASSERT_TRUE(waitUntil([&] { return bobGraph->ws->authenticated(); }))
            << "bob's socket never authenticated";
        aliceRoom = std::make_unique<RoomClient>(*ws, *sync, *api);
        bobRoom = std::make_unique<RoomClient>(*bobGraph->ws, *bobGraph->sync, *bobGraph->api);
        // A conference of alice's with bob in it.
        const QJsonObject created = createAsAlice(QStringLiteral("周会"));
        meetingId = created.value("meetingId").toString();
        if (meetingId.isEmpty()) meetingId = created.value("id").toString();
        ASSERT_FALSE(meetingId.isEmpty()) << QJsonDocument(created).toJson().toStdString();
        meetings::MeetingService bobMeetings(*bobGraph->api);
        const QJsonObject joined = await(bobMeetings.joinMeeting(meetingId));
        ASSERT_TRUE(joined.value("success").toBool())
            << joined.value("message").toString().toStdString();
    }
    void TearDown() override {
        aliceRoom.reset();
        bobRoom.reset();
        if (bobGraph) bobGraph->dropSocket();
        MeetingFixture::TearDown();
        bobGraph.reset();
    }

    // A frame the server pushes to every socket of `userId`, as a relay would.
    void pushTo(const QString& userId, const QJsonObject& frame) {
        ASSERT_GT(server->pushToUser(userId, frame), 0) << "no socket of " << userId.toStdString();
    }
    QString historyPath() const {
        return QStringLiteral("/api/meeting/") + meetingId + QStringLiteral("/chat-history");
    }

    std::unique_ptr<ServiceGraph> bobGraph;
    QString bobToken;
    QString meetingId;
    std::unique_ptr<RoomClient> aliceRoom;
    std::unique_ptr<RoomClient> bobRoom;
};

}  // namespace zelvora::test
