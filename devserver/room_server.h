#pragma once

// The room server beside the devserver: a janus process (videoroom plugin,
// WebSocket transport, loopback only) that this object starts for the first
// room it must create (or when asked) and stops with itself. A janus that
// dies is started again with the rooms and tokens it held. Rooms (private:
// not listed), their secrets and the per-user tokens handed out as "userSig"
// are made here only; clients get a token for one room and nothing else.
// Clients never reach janus itself: they are given the address of the relay
// (room_relay.h), which holds their signalling to their own user and room,
// and their token is one janus never sees.

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "room_relay.h"

class QTemporaryDir;

namespace zelvora {
namespace rtc {
class JanusClient;
}

class RoomServer : public QObject {
    Q_OBJECT
public:
    // The application id clients are given; they map it to the server's address.
    static constexpr int kSdkAppId = 7001;
    static constexpr int kStartTimeoutMs = 5000;
    // A port chosen free can be taken by another process before janus binds
    // it: the start is tried again this many times in all.
    static constexpr int kStartAttempts = 3;
    // How long a pause waits for all of janus's threads to stop.
    static constexpr int kStopSettleMs = 2000;

    explicit RoomServer(QObject* parent = nullptr);
    ~RoomServer() override;

    // --- set-up (before the first room) ---------------------------------------
    // The janus program to run ("janus" from PATH by default).
    void setProgram(const QString& program) { program_ = program; }
    // Folder for the config files (a private temporary folder by default).
    void setStateDir(const QString& dir) { stateDir_ = dir; }
    // The only interface janus gathers candidates on: ZELVORA_RTC_ICE_IFACE, else "zr0".
    void setIceInterface(const QString& name) { iceInterface_ = name; }

    // --- state ------------------------------------------------------------------
    // janus runs and its start is over: rooms can be made.
    [[nodiscard]] bool isRunning() const;
    // The address clients are given ("ws://127.0.0.1:<port>", the relay) once
    // janus runs, else empty.
    [[nodiscard]] QString url() const;
    // janus's own address, for this server and tests only; empty when it is down.
    [[nodiscard]] QString janusUrl() const;
    // The address clients are given: the relay listens on it from the first
    // call on and keeps it (also across janus restarts), so that clients can
    // be given it before any room exists. "" when the port cannot be had.
    QString plannedUrl();
    // The relay's port (before plannedUrl or the first start); 0 picks a free one.
    void setPort(quint16 port) { relayPort_ = port; }
    // What a client token opens (the relay's question); none once withdrawn.
    [[nodiscard]] std::optional<RoomRelay::Grant> grantFor(const QString& clientToken) const;
    [[nodiscard]] QString lastError() const { return lastError_; }
    [[nodiscard]] qint64 processId() const;
    [[nodiscard]] QString configDir() const { return configDir_; }

    // Starts janus unless it runs; false (with lastError) when it cannot.
    QCoro::Task<bool> ensureStarted();
    // Ends janus: terminate, then kill after 2 s.
    void stop();

    // How often janus died and was started again.
    [[nodiscard]] int restarts() const { return restarts_; }

    // --- rooms --------------------------------------------------------------------
    // Creates a room (a random number when roomId is 0); returns its number, 0 on failure.
    QCoro::Task<quint32> createRoom(quint32 roomId = 0);
    // People in the room now (publishers and listeners); -1 when that is unknown.
    QCoro::Task<int> participantCount(quint32 roomId);
    // Destroys a room and withdraws its tokens; the participants get onExitRoom(2).
    QCoro::Task<bool> destroyRoom(quint32 roomId);
    [[nodiscard]] bool hasRoom(quint32 roomId) const { return rooms_.contains(roomId); }
    // A token for one user in one room (the client's userSig); "" on failure.
    // A second one for the same user and room first ends the older session.
    QCoro::Task<QString> issueUserSig(quint32 roomId, const QString& userId);
    // Withdraws the user's token for the room (the user left).
    QCoro::Task<bool> revokeUserSig(quint32 roomId, const QString& userId);

    // --- scripting for tests ------------------------------------------------------
    // Removes the user from the room (onExitRoom(3) there; the others see reason 2).
    QCoro::Task<bool> kickUser(quint32 roomId, const QString& userId);
    // Ends the user's janus sessions in the room, as the server would after a time-out.
    QCoro::Task<int> dropSessions(quint32 roomId, const QString& userId);
    // true: janus is stopped (SIGSTOP) and answers nothing; false: it goes on.
    bool setPaused(bool paused);
    // Pauses janus for `ms` (every answer and packet waits that long); false when not running.
    bool pauseFor(int ms);

Q_SIGNALS:
    void started(const QString& url);
    // janus died and runs again: these rooms exist again with their tokens,
    // but every session that was in them ended with the old process.
    void restarted(const QList<quint32>& rooms);

private:
    // A user's tokens for a room: the client's and janus's.
    struct Sig {
        QString client;
        QString janus;
    };
    struct Room {
        QString secret;
        QMap<QString, Sig> tokens;  // user id -> tokens
    };
    // janus runs and listens (its start may not be over).
    [[nodiscard]] bool processUp() const;
    QCoro::Task<bool> startJanus();
    bool writeConfig();
    QCoro::Task<bool> waitForPort(quint16 port, int timeoutMs);
    QCoro::Task<bool> openSessions();
    QCoro::Task<QJsonObject> roomRequest(const QJsonObject& body);
    QCoro::Task<QJsonObject> adminRequest(QJsonObject body);
    QCoro::Task<QList<qint64>> sessionsOfUser(quint32 roomId, const QString& userId);
    QCoro::Task<bool> withdrawToken(quint32 roomId, const QString& token);
    QCoro::Task<bool> makeJanusRoom(quint32 roomId, const QString& secret);
    // The token opens janus and this room; false (and nothing kept) when refused.
    QCoro::Task<bool> admitToken(quint32 roomId, const QString& token);
    QCoro::Task<void> restartAfterExit();
    void fail(const QString& why);
    void keepAlive();

    QString program_ = QStringLiteral("janus");
    QString stateDir_;
    QString iceInterface_;
    QString configDir_;
    std::unique_ptr<QTemporaryDir> tempDir_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<rtc::JanusClient> api_;
    std::unique_ptr<rtc::JanusClient> admin_;
    QString lastError_;
    QString adminSecret_;
    QString roomAdminKey_;
    QString ownToken_;
    quint16 wsPort_ = 0;
    quint16 adminPort_ = 0;
    quint16 relayPort_ = 0;
    qint64 sessionId_ = 0;
    qint64 handleId_ = 0;
    std::unique_ptr<RoomRelay> relay_;
    // The last start failed because janus could not listen on its ports or
    // its sessions could not be opened there (worth a retry).
    bool listenFailed_ = false;
    bool starting_ = false;
    bool running_ = false;
    int restarts_ = 0;
    QStringList outputTail_;
    QHash<quint32, Room> rooms_;
    class QTimer* keepAliveTimer_ = nullptr;
};

}  // namespace zelvora
