#pragma once

// The room server beside the devserver: a janus process (videoroom plugin,
// WebSocket transport, loopback only) that this object starts for the first
// room it must create and stops with itself. Rooms, their secrets and the
// per-user tokens handed out as "userSig" are made here only; clients get a
// token for one room and nothing else.

#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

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
    [[nodiscard]] bool isRunning() const;
    // "ws://127.0.0.1:<port>" once running, else empty.
    [[nodiscard]] QString url() const;
    // The address janus will listen on: a free loopback port is chosen the first
    // time and kept (also across restarts), so that clients can be given it
    // before any room exists. "" when no port is free.
    QString plannedUrl();
    // Listen on this port (before the first start); 0 picks a free one.
    void setPort(quint16 port) {
        wsPort_ = port;
        wsPortPromised_ = port != 0;
    }
    [[nodiscard]] QString lastError() const { return lastError_; }
    [[nodiscard]] qint64 processId() const;
    [[nodiscard]] QString configDir() const { return configDir_; }

    // Starts janus unless it runs; false (with lastError) when it cannot.
    QCoro::Task<bool> ensureStarted();
    // Ends janus: terminate, then kill after 2 s.
    void stop();

    // --- rooms --------------------------------------------------------------------
    // Creates a room (a random number when roomId is 0); returns its number, 0 on failure.
    QCoro::Task<quint32> createRoom(quint32 roomId = 0);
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

private:
    struct Room {
        QString secret;
        QMap<QString, QString> tokens;  // user id -> token
    };
    QCoro::Task<bool> startJanus();
    bool writeConfig();
    QCoro::Task<bool> waitForPort(quint16 port, int timeoutMs);
    QCoro::Task<bool> openSessions();
    QCoro::Task<QJsonObject> roomRequest(const QJsonObject& body);
    QCoro::Task<QJsonObject> adminRequest(QJsonObject body);
    QCoro::Task<QList<qint64>> sessionsOfUser(quint32 roomId, const QString& userId);
    QCoro::Task<bool> withdrawToken(quint32 roomId, const QString& token);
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
    qint64 sessionId_ = 0;
    qint64 handleId_ = 0;
    // Clients were given the ws port (plannedUrl, setPort): a retry keeps it.
    bool wsPortPromised_ = false;
    // The last start failed because janus could not listen on its ports or
    // its sessions could not be opened there (worth a retry).
    bool listenFailed_ = false;
    bool starting_ = false;
    bool running_ = false;
    QStringList outputTail_;
    QHash<quint32, Room> rooms_;
    class QTimer* keepAliveTimer_ = nullptr;
};

}  // namespace zelvora
