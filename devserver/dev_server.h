#pragma once

// Stand-in app server for tests and local runs: REST under "/appserver/api",
// the WebSocket at "/websocket", object storage under "/objects" and the node
// configuration at "/config/cdn.json", all on one loopback port. Everything
// runs on the thread that owns the DevServer (tests pump their event loop).

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "room_server.h"

namespace zelvora {

// One HTTP request as the server received it (headers with lower-case names).
struct RecordedRequest {
    QString method;
    QString path;   // without the query, e.g. "/appserver/api/auth/login"
    QString query;  // raw query text without "?"
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;  // empty for object-store PUTs (bodies can be large)
    qint64 bodySize = 0;
    QString userId;  // the bearer's user id when the token was valid
    int status = 0;  // the status answered (0 while stalled or dropped)
};

// One WebSocket frame in or out of a session (decoded to its JSON shape).
struct RecordedFrame {
    int sessionId = 0;
    QString userId;        // empty before the session authenticated
    bool incoming = true;  // true: client -> server
    QJsonObject frame;
};

class DevServerPrivate;

class DevServer : public QObject {
    Q_OBJECT
public:
    explicit DevServer(QObject* parent = nullptr);
    ~DevServer() override;

    // --- lifetime ---------------------------------------------------------
    // Listens on 127.0.0.1:port (0 = any free port); dbPath empty = in-memory state.
    bool start(quint16 port = 0, const QString& dbPath = {});
    // Closes every socket and the listener; state stays until destruction.
    void stop();
    bool isListening() const;
    // The server's own objects (sockets, connections, timers): a test that
    // times the client's thread leaves out the work of a server in-process.
    bool ownsObject(const QObject* object) const;
    quint16 port() const;
    QString origin() const;   // "http://127.0.0.1:<port>"
    QString baseUrl() const;  // "http://127.0.0.1:<port>/appserver"
    QString wsUrl() const;    // "ws://127.0.0.1:<port>/websocket"
    QString cdnUrl() const;
    // The node file served at cdnUrl(); nullopt serves the one local node again.
    // Speed-test URLs may point at origin() + "/speedtest?delay=MS&status=N",
    // "?hang" (no answer) or "?endless" (a body that never completes).
    void setNodeConfig(std::optional<QJsonObject> config);
    // Feedback received through "/api/feedback": {"userId", "content", "images"}.
    QList<QJsonObject> feedbackReceived() const;  // "http://127.0.0.1:<port>/config/cdn.json"
    QString lastError() const;

    // --- seeding (all return ids as text) ----------------------------------
    // Creates a user with a hashed password; returns its id ("" when the name is taken).
    QString addUser(const QString& username, const QString& password,
                    const QString& displayName = {}, const QString& avatarUrl = {});
    QString userIdByName(const QString& username) const;
    // Issues a fresh token for the user, as a REST login would; "" for an unknown user.
    QString issueToken(const QString& userId,
                       const QString& deviceId = QStringLiteral("dev-device"));
    // Makes two users friends; returns their one-to-one conversation id.
    QString addFriendship(const QString& userA, const QString& userB);
    // One-to-one conversation between two users (existing one when present).
    QString addDirectConversation(const QString& userA, const QString& userB);
    // The conversation of an official account with a user: their one-to-one
    // conversation, made or turned into type 2. "" for an unknown user.
    QString addOfficialConversation(const QString& accountId, const QString& userId);
    // A PNG of a QR code holding `text`, stored under "seed/qr-<hash>.png"; its address.
    QString putQrPicture(const QString& text);
    // Group conversation owned by ownerId with the members (owner included automatically).
    QString addGroup(const QString& name, const QString& ownerId, const QStringList& memberIds);
    // A member's last activity as the member list reports it ("lastActiveAt", ms).
    void setMemberLastActive(const QString& conversationId, const QString& userId, qint64 ms);
    // A group invitation code made by `generatorId`, valid for `validMs`.
    QString addGroupInviteCode(const QString& conversationId, const QString& generatorId,
                               qint64 validMs = 7LL * 24 * 3600 * 1000);
    // Pending friend request from one user to another; returns the request id.
    QString addFriendRequest(const QString& fromUserId, const QString& toUserId,
                             const QString& message = {});
    // Stores a message as if sent (next seqId, no frames); returns the server message object.
    QJsonObject addMessage(const QString& conversationId, const QString& senderId,
                           const QString& content, int contentType = 0);
    // Stores many messages of one sender at once (one transaction), in order; returns
    // the server message objects. Empty when the sender is not a member.
    QJsonArray addMessages(const QString& conversationId, const QString& senderId,
                           const QStringList& contents, int contentType = 0);
    // Makes each display name a new user (nobody signs in as them) and a friend
    // of `userId`, in one transaction; returns their ids in order.
    QStringList addFriends(const QString& userId, const QStringList& displayNames);
    // Loads {"users":[{username,password,displayName,avatarUrl}], "friendships":[[a,b]],
    // "friendRequests":[{from,to,message}], "conversations":[[a,b]],
    // "groups":[{name,owner,members:[...]}],
    // "messages":[{from,to|group,content,contentType,key,replyTo,recalled}]}
    // (names, not ids; "${object:trail.jpg}" in a content is the address of that
    // media fixture, stored on load; see devserver/README.md). A seed whose first user exists
    // already is skipped (seeded before). Returns false with lastError() on a malformed seed.
    bool loadSeed(const QJsonObject& seed);
    bool loadSeedFile(const QString& path);
    // The default seed committed with the server (used by --seed without a file).
    static QJsonObject defaultSeed();
    // n more conversations for the user (the executable's --seed-conversations N), newest
    // first, each with one to three messages at distinct times spread back over days,
    // with new peers ("seed-<userId>-<k>", nobody signs in as them): every fifth a group
    // (some naming the user or "all" in an unread message), every third unread, some
    // muted, a few pinned. Returns their ids, newest first; empty for an unknown user.
    QStringList seedConversations(const QString& userId, int n);

    // --- server-side changes (each tells every member's sockets) ----------------
    // As if its sender recalled it: stored recalled, "message_recalled" to every member.
    bool recallMessage(const QString& messageId);
    // Deleted for everyone: gone from history and sync, "message_deleted" to every member.
    bool deleteMessage(const QString& messageId);
    // 0 member, 1 admin, 2 owner (hands the group over; the previous owner becomes a
    // member). Nothing is pushed; members and conversations carry it from then on.
    bool setGroupRole(const QString& conversationId, const QString& userId, int role);
    // Any of "muteAll", "blockLinks", "historyVisible" (bool), "addFriendMode",
    // "joinMode" (int) and "mutedMembers" (user ids); pushes "group_settings_updated"
    // with the keys whose value changed. false (nothing written) for a non-group, an
    // unknown key or a value of the wrong type.
    bool setGroupSettings(const QString& conversationId, const QJsonObject& settings);
    // Pushes "group_announcement_updated"; false for a non-group.
    bool setGroupAnnouncement(const QString& conversationId, const QString& announcement);
    // A pending request of `userId` to join the group; pushes
    // "group_join_request_notification" (with "pendingCount") to its owner and
    // admins. Returns the request id; "" for an unknown group or user or a member.
    QString addJoinRequest(const QString& conversationId, const QString& userId,
                           const QString& message = {});
    // What "/api/moments/latest-timestamp" and "/api/moments/unread-count" answer the
    // user from now on (0 and 0 until set); false for an unknown user.
    bool setMomentsBadge(const QString& userId, qint64 latestTimestamp, qint64 unreadCount);
    // --- moments (subsystems/moments.cpp) ----------------------------------------
    // A public post by the user at `createdAtMs` (now when 0) with media items in the
    // client's form ({"url", "type", "sortOrder"}); returns its id, "" for an unknown user.
    QString addMoment(const QString& userId, const QString& content, const QJsonArray& medias,
                      qint64 createdAtMs = 0);
    // n posts a minute apart going back from now, newest first in the returned ids;
    // with pictures, post k carries 1 + k % 9 distinct JPEGs stored in the object store.
    QStringList addMoments(const QString& userId, int n, bool withPictures);
    // The next "/api/open/version/check" answers `data` (any JSON object, e.g.
    // {"hasUpdate": true, "forceUpdate": true, "downloadUrl": ...}); later ones the usual
    // "no update" again.
    void setNextVersionCheck(const QJsonObject& data);

    // --- wallet (subsystems/wallet.cpp) -------------------------------------------
    // Sends a red packet of `totalAmount` ("10.00") in `count` shares from a member
    // of the conversation: debits the sender, posts the content-type 11 message and
    // pushes "wallet_balance_updated". Type 0 one-to-one, 1 and 2 any member, 3 only
    // for `targetUserId`; other types are refused. Returns the packet id; empty when
    // refused.
    QString sendRedPacket(const QString& fromUserId, const QString& conversationId, int type,
                          int count, const QString& totalAmount, const QString& greeting = {},
                          const QString& targetUserId = {});
    // The packet counts as expired from now on; false for an unknown id.
    bool expireRedPacket(const QString& redPacketId);
    // Sets a user's balance and frozen amount ("1000.00"); false for an unknown
    // user or an amount that is not a whole number of hundredths.
    bool setWalletBalance(const QString& userId, const QString& balance,
                          const QString& frozen = QStringLiteral("0"));
    // Adds one ledger record (newest first) as the transactions route answers it.
    bool addTransaction(const QString& userId, const QJsonObject& record);
    // Adds `n` ledger records of every code, a minute apart.
    void addTransactions(const QString& userId, int n);

    // --- inspection ---------------------------------------------------------
    QJsonObject user(const QString& userId) const;
    // Messages of a conversation in seqId order (server message objects), without
    // those deleted for everyone.
    QJsonArray messages(const QString& conversationId) const;
    qint64 readPoint(const QString& conversationId, const QString& userId) const;
    // Bytes stored under an object key (the URL path after "/objects/"); empty when absent.
    QByteArray object(const QString& key) const;
    // Stores bytes under an object key, as an upload would, and returns their
    // address ("<origin>/objects/<key>"). GETs answer byte ranges; objects
    // under "unsized/" are answered without a Content-Length.
    QString putObject(const QString& key, const QByteArray& data, const QByteArray& contentType);
    // A media file committed with the server (devserver/media): "trail.jpg",
    // "summit.jpg", "sticker-ok.png", "wave.gif", "leaf.webp", "clip.mp4";
    // empty for another name.
    static QByteArray mediaFixture(const QString& name);
    // The fixture stored under "seed/<name>"; its address ("" for an unknown name).
    QString putMediaFixture(const QString& name);
    QList<RecordedRequest> requests() const;
    QList<RecordedFrame> frames() const;
    // Incoming frames of one user (all sessions), optionally only one "type".
    QList<QJsonObject> framesFromUser(const QString& userId, const QString& type = {}) const;
    // Incoming frames of one session (before and after it authenticated).
    QList<QJsonObject> framesFromSession(int sessionId, const QString& type = {}) const;
    // Outgoing frames to one session, optionally only one "type".
    QList<QJsonObject> framesToSession(int sessionId, const QString& type = {}) const;
    void clearRecords();
    // false: nothing is recorded any more (long-running servers); true by default.
    void setRecording(bool on);
    // Authenticated session ids of a user, oldest first.
    QList<int> sessionsOf(const QString& userId) const;
    int sessionCount() const;  // every open socket, authenticated or not

    // --- pushing --------------------------------------------------------------
    // Sends a frame to every authenticated session of a user; returns how many got it.
    int pushToUser(const QString& userId, const QJsonObject& frame);
    bool pushToSession(int sessionId, const QJsonObject& frame);

    // --- HTTP faults (pathPrefix matches the request path; empty = every path) --
    // The WebSocket handshake at "/websocket" is a route too, but only faults armed
    // with a prefix that matches it explicitly reach it (a failed status refuses the
    // upgrade, a stall leaves it unanswered, a drop closes it, a delay holds it).
    // The next `count` matching requests get `status` with `body` (default: JSON
    // {"success":false,"message":...,"code":...}; pass a non-JSON body to test that path).
    // Status 200 with a body scripts any answer (e.g. a version check offering an update).
    void failNextRequests(int count, int status = 401, const QString& pathPrefix = {},
                          const QByteArray& body = {});
    // The next `count` matching requests are read and never answered.
    void stallNextRequests(int count, const QString& pathPrefix = {});
    // The next `count` matching requests get their connection closed without an answer.
    void dropNextRequests(int count, const QString& pathPrefix = {});
    // Every matching request is answered after `ms` (0 clears).
    void setRequestDelay(int ms, const QString& pathPrefix = {});
    // true: the port stops listening (connections are refused); false: listens again.
    void setRefuseConnections(bool refuse);
    // Clears every HTTP and WebSocket fault switch.
    void clearFaults();
    // Requests read but not yet answered (delayed or stalled) whose connection
    // is still open, among paths starting with `pathPrefix`. Inside a
    // requestReceived handler the new request is already counted.
    int openRequests(const QString& pathPrefix = {}) const;

    // --- WebSocket faults -------------------------------------------------------
    // Aborts every socket of a user (no close frame); returns how many.
    int dropUserSockets(const QString& userId);
    bool dropSession(int sessionId);
    // true: "chat_message" from this user is stored and fanned out but gets no
    // "message_sent_ack" (empty userId = everyone).
    void setWithholdAcks(bool withhold, const QString& userId = {});
    // The next `count` "chat_message" frames of the user get "message_send_failed" with `reason`.
    void failNextChatMessages(int count, const QString& reason, const QString& userId = {});
    // The next `count` "chat_message" frames of the user get an "error" frame with `message`.
    void errorOnNextChatMessages(int count, const QString& message, const QString& userId = {});
    // The same "error" with nothing but its "message", naming no message: a
    // refusal such as a rate limit or a friendship check may come that way.
    void bareErrorOnNextChatMessages(int count, const QString& message, const QString& userId = {});
    // Every outgoing frame is sent after `ms` (0 clears); sessionId 0 = every session
    // (and clears the per-session delays), else only that session.
    void setFrameDelay(int ms, int sessionId = 0);
    // true: incoming frames are recorded but never answered; sessionId 0 = every
    // session (false also clears the per-session switches), else only that session.
    void setStallFrames(bool stall, int sessionId = 0);
    // true: "/api/friend/sync" answers "hasMore" true with no friends and the
    // version asked for, however often it is asked.
    void setFriendSyncStalled(bool stalled);
    // Refuses "chat_message" between one-to-one peers that are not friends.
    void setRequireFriendship(bool require);
    // "/api/report" answers success or failure.
    void setReportSucceeds(bool succeeds);
    // true (the default): an "auth" asking for "protobuf" is answered "protobuf"
    // and the session speaks binary envelopes from then on; false keeps JSON.
    void setOfferProtobuf(bool offer);
    // true: POST "/dev/send", "/dev/push" and "/dev/version" answer local tools (the
    // executable's --admin switch): from loopback only, refused when the request
    // carries an Origin (a browser page). false (the default): they do not exist.
    void setAdminEnabled(bool on);
    // Registration takes only these invite codes (a missing or null code, sent
    // for the open access code, is always taken); empty (the default) takes any.
    void setInviteCodes(const QStringList& codes);

    // --- limits against idle and hostile clients ---------------------------------
    // An HTTP connection that sends nothing for `ms` while no answer is owed is
    // closed (default 30 s; 0 = never). Applies to connections accepted afterwards.
    void setHttpIdleTimeout(int ms);
    // A socket that has not authenticated `ms` after its handshake is closed
    // (default 5 s). Applies to sockets opened afterwards.
    void setAuthTimeout(int ms);
    // Presigned PUT addresses carry their expiry and are refused after it (default 1 h).
    void setPresignedUrlLifetime(qint64 seconds);
    // Moves the server's clock forward (presigned address expiry), so tests need not wait.
    void advanceClock(qint64 ms);

    // --- meetings (subsystems/meetings.cpp) ----------------------------------------
    // The host's link-mic "invite" to a viewer in the running meeting, as the host's
    // client would have it relayed; returns how many of the viewer's sockets got it
    // (0 for an unknown or ended meeting, or a viewer not in it now).
    int sendLinkMicInvite(const QString& meetingId, const QString& viewerId);

    // --- room server (janus, for calls and meetings) ------------------------------
    // The application id rooms are entered with; clients map it to roomServerUrl()
    // (setting "rtc/serverUrl", ZELVORA_RTC_URL).
    static constexpr int kRtcSdkAppId = RoomServer::kSdkAppId;
    // Owned by this server: janus starts with the first room it creates and stops
    // with stop() and the destructor. Rooms, userSigs (createRoom, issueUserSig,
    // revokeUserSig, destroyRoom) and the test switches (kickUser, dropSessions,
    // setPaused, pauseFor) are its own API.
    RoomServer& roomServer();
    // Where the room server listens: fixed the first time it is asked for, before
    // janus runs, so that clients can be configured with it.
    QString roomServerUrl();
    // Starts janus now without waiting for it, so that the first call or meeting
    // finds it ready (the executable does this unless told --rtc-lazy). A start
    // that fails is logged and the first room tries again.
    void startRoomServer();

Q_SIGNALS:
    void requestReceived(const QString& method, const QString& path);
    void frameReceived(int sessionId, const QJsonObject& frame);
    void sessionAuthenticated(int sessionId, const QString& userId);
    void sessionClosed(int sessionId);

private:
    std::unique_ptr<DevServerPrivate> d;
};

}  // namespace zelvora
