/*
 * Runs a janus process and keeps this side's record of rooms and user tokens in step with it.
 * ensureStarted() leads through startJanus(), which writes the config, launches janus, waits for
 * its port and opens an admin connection and a videoroom handle for the requests that follow.
 * rooms_ holds each room's secret and its users' token pairs, and the relay reads it through
 * grantFor() for every client request. When janus ends unasked, restartAfterExit() starts it again
 * and rebuilds the rooms. Other code can run at each co_await, so rooms_ is looked up again after
 * one.
 */
#include "room_server.h"

#include <sys/prctl.h>

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <csignal>

#include "platform/log.h"
#include "platform/rtc/janus_client.h"

namespace zelvora {
namespace {

const QString kRoomTag = QStringLiteral("[RoomServer]");
// Must stay well below the session_timeout of 60 seconds in writeConfig(). At 25 seconds two
// keepalives, at 25 and 50, fall into that time, so one may go missing.
constexpr int kKeepAliveMs = 25000;
// stop() can wait this long twice, once after asking janus to end and once after killing it, so it
// may block for about four seconds.
constexpr int kStopGraceMs = 2000;
// With 100 possible slices from port 20000 on, the media ports stay within 20000 to 39999.
constexpr int kRtpSliceSize = 200;

// Fills the bytes from the system's random source as 32-bit words, so the count must be a multiple
// of 4, or the last bytes would stay unset. 16 bytes are 4 words and give 32 hex digits.
QString roomSecretHex(int bytes) {
    QByteArray raw(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), bytes / 4);
    return QString::fromLatin1(raw.toHex());
}

// Lets the system pick a port and gives it up again on return, as janus has to bind it itself.
// Another process can take it in between, which is one reason why ensureStarted() makes more than
// one attempt. 0 means that no port could be had.
quint16 freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

// Where Debian keeps janus's plugins, transports, loggers and event handlers.
QString janusLibraryDir() {
    const QStringList candidates = {QStringLiteral("/usr/lib/x86_64-linux-gnu/janus"),
                                    QStringLiteral("/usr/lib/aarch64-linux-gnu/janus"),
                                    QStringLiteral("/usr/lib/janus"),
                                    QStringLiteral("/usr/local/lib/janus")};
    // The videoroom plugin is the test because it is the one plugin the config leaves enabled. The
    // first folder that has it wins.
    for (const QString& dir : candidates)
        if (QFile::exists(dir + QStringLiteral("/plugins/libjanus_videoroom.so"))) return dir;
    return {};
}

// Every module file of a folder but the one kept, by name, for "disable".
QString modulesToDisable(const QString& folder, const QString& keep) {
    QStringList names;
    const QStringList files =
        QDir(folder).entryList({QStringLiteral("libjanus_*.so")}, QDir::Files, QDir::Name);
    for (const QString& f : files)
        if (f != keep) names << f;
    return names.join(QLatin1Char(','));
}

bool writeRoomConfigFile(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Secrets live in these files: only the owner reads them.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Written only after the permissions are narrowed, so the secrets are never in a file that
    // others can open. A short write counts as failure.
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

// Adds the quotes and escapes nothing, so the text must not hold a quote or a backslash of its
// own.
QString quoted(const QString& s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

}  // namespace

RoomServer::RoomServer(QObject* parent) : QObject(parent) {
    // The interface goes into ice_enforce_list, so janus offers media addresses on that one alone.
    iceInterface_ = qEnvironmentVariable("ZELVORA_RTC_ICE_IFACE", QStringLiteral("zr0"));
    // The relay gets callbacks and not values, so each lookup sees rooms_ and the port as they are
    // at that moment.
    relay_ = std::make_unique<RoomRelay>(
        [this](const QString& clientToken) { return grantFor(clientToken); },
        [this] { return janusUrl(); });
}

RoomServer::~RoomServer() {
    stop();
}

// True from the moment janus's port has opened, which is earlier than isRunning(). The process
// state is asked as well, since running_ changes only when the finished signal is handled.
bool RoomServer::processUp() const {
    return running_ && process_ && process_->state() == QProcess::Running;
}

bool RoomServer::isRunning() const {
    // Its own sessions are open only once the start is over.
    return processUp() && !starting_;
}

QString RoomServer::url() const {
    // Empty while janus is down, though the relay may be listening; plannedUrl() gives the address
    // in that case.
    return processUp() ? relay_->url() : QString();
}

// Depends on processUp() and not on isRunning(), because openSessions() needs this address while
// the start is still going on.
QString RoomServer::janusUrl() const {
    return processUp() ? QStringLiteral("ws://127.0.0.1:%1").arg(wsPort_) : QString();
}

// The relay listens apart from janus, and stop() leaves its port open. So the address can be given
// out before janus runs, and it holds across restarts.
QString RoomServer::plannedUrl() {
    if (!relay_->isListening()) (void)relay_->listen(relayPort_);
    return relay_->url();
}

qint64 RoomServer::processId() const {
    return process_ ? process_->processId() : 0;
}

void RoomServer::fail(const QString& why) {
    lastError_ = why;
    logLine(kRoomTag, why);
}

// Several callers may ask at once; one does the start and the others wait for it. On success janus
// is up and the server's own sessions are open. On failure lastError_ says why and stop() has
// cleared away what was begun.
QCoro::Task<bool> RoomServer::ensureStarted() {
    if (isRunning()) co_return true;
    if (starting_) {
        // Another caller is starting it: wait for that outcome.
        for (int waited = 0; starting_ && waited < (kStartTimeoutMs + 5000) * kStartAttempts;
             waited += 20)
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // Also reached when the wait ran out. starting_ is then still set, which makes this false.
        co_return isRunning();
    }
    // Done before janus is launched, since without the relay no client could reach it.
    if (plannedUrl().isEmpty()) {
        fail(QStringLiteral("the room relay cannot listen on port %1").arg(relayPort_));
        co_return false;
    }
    // No co_await lies between the test of starting_ above and this line, so two callers cannot
    // both begin a start.
    starting_ = true;
    bool ok = false;
    for (int attempt = 1; attempt <= kStartAttempts && !ok; ++attempt) {
        if (attempt > 1) {
            logLine(kRoomTag,
                    QStringLiteral("janus could not listen or be reached; starting it again"));
            stop();
            // Both ports are chosen anew: clients know only the relay's.
            wsPort_ = 0;
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        }
        // startJanus() sets this for failures that other ports may cure. Any other failure, such
        // as a missing program, would only repeat itself and ends the loop after one attempt.
        listenFailed_ = false;
        ok = co_await startJanus();
        if (!listenFailed_) break;
    }
    // Must be cleared before the return below, since isRunning() is false as long as it is set.
    starting_ = false;
    if (!ok) stop();
    co_return ok&& isRunning();
}

// Writes janus's three config files into configDir_. The ports, the admin secret and the room
// admin key must have been chosen by then, since they are written out here.
bool RoomServer::writeConfig() {
    const QString lib = janusLibraryDir();
    if (lib.isEmpty()) {
        fail(QStringLiteral("janus's plugins were not found (is the janus package installed?)"));
        return false;
    }
    // Each instance takes its own slice of media ports, so that servers of
    // parallel test runs do not contend for them.
    const int slice = int((QCoreApplication::applicationPid() + quintptr(this) / 64) % 100);
    // Slice 37, for instance, gives 20000 + 37 * 200 = 27400 as the first port and 27599 as the
    // last.
    const int rtpFirst = 20000 + slice * kRtpSliceSize;
    // The markers are filled in number order: %1 to %6 by the first group, then the two ports,
    // then %9 to %13. A new setting has to keep the markers and the arguments in step. token_auth
    // makes janus ask for a token with its requests, which is why openSessions() registers one for
    // the server itself before anything else.
    const QString core =
        QStringLiteral(
            "general: {\n"
            "  configs_folder = %1\n"
            "  plugins_folder = %2\n"
            "  transports_folder = %3\n"
            "  events_folder = %4\n"
            "  loggers_folder = %5\n"
            "  debug_level = 3\n"
            "  admin_secret = %6\n"
            "  token_auth = true\n"
            "  interface = \"127.0.0.1\"\n"
            "  session_timeout = 60\n"
            "  server_name = \"zelvora-room-server\"\n"
            "}\n"
            "media: {\n"
            "  ipv6 = false\n"
            "  rtp_port_range = \"%7-%8\"\n"
            "}\n"
            "nat: {\n"
            "  ice_enforce_list = %9\n"
            "  ice_tcp = false\n"
            "  ignore_mdns = true\n"
            "  nice_debug = false\n"
            "}\n"
            "plugins: {\n  disable = %10\n}\n"
            "transports: {\n  disable = %11\n}\n"
            "loggers: {\n  disable = %12\n}\n"
            "events: {\n  broadcast = false\n  disable = %13\n}\n")
            .arg(quoted(configDir_), quoted(lib + QStringLiteral("/plugins")),
                 quoted(lib + QStringLiteral("/transports")),
                 quoted(lib + QStringLiteral("/events")), quoted(lib + QStringLiteral("/loggers")),
                 quoted(adminSecret_))
            .arg(rtpFirst)
            .arg(rtpFirst + kRtpSliceSize - 1)
            .arg(quoted(iceInterface_),
                 quoted(modulesToDisable(lib + QStringLiteral("/plugins"),
                                         QStringLiteral("libjanus_videoroom.so"))),
                 quoted(modulesToDisable(lib + QStringLiteral("/transports"),
                                         QStringLiteral("libjanus_websockets.so"))),
                 quoted(modulesToDisable(lib + QStringLiteral("/loggers"), {})),
                 quoted(modulesToDisable(lib + QStringLiteral("/events"), {})));
    // Both sockets stay on loopback: clients come in through the relay, and the admin port serves
    // only admin_ in this object.
    const QString websockets = QStringLiteral(
                                   "general: {\n  json = \"compact\"\n  ws = true\n"
                                   "  ws_port = %1\n  ws_ip = \"127.0.0.1\"\n  wss = false\n}\n"
                                   "admin: {\n  admin_ws = true\n  admin_ws_port = %2\n"
                                   "  admin_ws_ip = \"127.0.0.1\"\n  admin_wss = false\n}\n")
                                   .arg(wsPort_)
                                   .arg(adminPort_);
    // Rooms are created with a key that only this server knows.
    const QString videoroom =
        QStringLiteral("general: {\n  admin_key = %1\n  lock_rtp_forward = true\n}\n")
            .arg(quoted(roomAdminKey_));
    // Janus looks up the settings of a transport or plugin by these file names in its configs
    // folder, so the names are fixed.
    const QDir dir(configDir_);
    if (!writeRoomConfigFile(dir.filePath(QStringLiteral("janus.jcfg")), core) ||
        !writeRoomConfigFile(dir.filePath(QStringLiteral("janus.transport.websockets.jcfg")),
                             websockets) ||
        !writeRoomConfigFile(dir.filePath(QStringLiteral("janus.plugin.videoroom.jcfg")),
                             videoroom)) {
        fail(QStringLiteral("cannot write the janus config into ") + configDir_);
        return false;
    }
    return true;
}

// Makes one attempt. Each early return has called fail() with the reason, and listenFailed_ tells
// ensureStarted() whether another attempt is worth making. What a failed attempt leaves behind is
// cleared by stop(), not here.
QCoro::Task<bool> RoomServer::startJanus() {
    // program_ may be a bare name, looked up in PATH, or the path of an executable. It stays empty
    // when neither is found.
    const QString program =
        QStandardPaths::findExecutable(program_).isEmpty() && !QFileInfo(program_).isExecutable()
            ? QString()
            : (QFileInfo(program_).isAbsolute() ? program_
                                                : QStandardPaths::findExecutable(program_));
    if (program.isEmpty()) {
        fail(QStringLiteral("janus is not installed (\"%1\" not found); rooms cannot be entered")
                 .arg(program_));
        co_return false;
    }
    // Without a state folder the config lives in a temporary one that goes when tempDir_ is
    // replaced or destroyed. With one it has a fixed place, and each start overwrites its files.
    if (stateDir_.isEmpty()) {
        tempDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                                   QStringLiteral("/zelvora-room-XXXXXX"));
        if (!tempDir_->isValid()) {
            fail(QStringLiteral("cannot make a folder for the janus config"));
            co_return false;
        }
        configDir_ = tempDir_->path();
    } else {
        configDir_ = stateDir_ + QStringLiteral("/room-server");
        QDir().mkpath(configDir_);
    }
    // Comes before writeConfig(), so the folder is already closed to others when the secrets are
    // written into it.
    QFile::setPermissions(configDir_,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // New for each start, and before writeConfig(), which needs the first two. The third is no
    // part of the config: openSessions() hands it to janus over the admin socket.
    adminSecret_ = roomSecretHex(16);
    roomAdminKey_ = roomSecretHex(16);
    ownToken_ = roomSecretHex(16);
    // A port from an earlier start is kept, so a restart after an exit uses the same one.
    // ensureStarted() sets it to 0 when a new one is wanted.
    if (wsPort_ == 0) wsPort_ = freeLoopbackPort();
    // Chosen anew each time. The probe may hand out the port just picked for the other socket,
    // hence the loop; its second condition keeps it from running forever when no port can be had
    // and both are 0.
    adminPort_ = freeLoopbackPort();
    while (adminPort_ == wsPort_ && wsPort_ != 0) adminPort_ = freeLoopbackPort();
    if (wsPort_ == 0 || adminPort_ == 0) {
        fail(QStringLiteral("no free loopback port for janus"));
        co_return false;
    }
    if (!writeConfig()) co_return false;

    // Emptied so that the failure message below quotes this attempt only.
    outputTail_.clear();
    process_ = std::make_unique<QProcess>();
    process_->setProcessChannelMode(QProcess::MergedChannels);
    // janus ends with the devserver, also when the devserver is killed.
    process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Connected before the start so that no output is missed. The last 40 lines are kept for the
    // message that explains a failed start.
    connect(process_.get(), &QProcess::readyReadStandardOutput, this, [this] {
        if (!process_) return;
        const QStringList lines = QString::fromUtf8(process_->readAllStandardOutput())
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& line : lines) {
            outputTail_.append(line);
            debugLine(QStringLiteral("[janus]"), line);
        }
        while (outputTail_.size() > 40) outputTail_.removeFirst();
    });
    connect(process_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus) {
        // During a start running_ is still false. An exit then is noticed by waitForPort(), and
        // ensureStarted() decides whether to try again, so no restart is set off here.
        if (!running_) return;
        running_ = false;
        logLine(kRoomTag, QStringLiteral("janus ended (exit code %1)").arg(code));
        // Not asked to stop (stop() disconnects first): the next call or
        // meeting must find it running. Outside this handler, which belongs
        // to the process object that is about to go.
        QTimer::singleShot(0, this, [this] { restartAfterExit(); });
    });
    process_->start(program, {QStringLiteral("-C"), configDir_ + QStringLiteral("/janus.jcfg"),
                              QStringLiteral("-F"), configDir_, QStringLiteral("-o")});
    // This wait blocks, but it covers only the launch of the program. Waiting until janus is ready
    // can take longer and is done without blocking below.
    if (!process_->waitForStarted(kStartTimeoutMs)) {
        fail(QStringLiteral("janus did not start: ") + process_->errorString());
        co_return false;
    }
    const bool up = co_await waitForPort(wsPort_, kStartTimeoutMs);
    if (!up) {
        // An exit before the port opened suggests that janus could not bind it, so new ports may
        // help. A janus that still runs but stays silent is not tried again.
        listenFailed_ = process_ && process_->state() != QProcess::Running;
        const QString what =
            listenFailed_ ? QStringLiteral("janus ended before its port %1 opened").arg(wsPort_)
                          : QStringLiteral("janus's port %1 did not open within %2 ms")
                                .arg(wsPort_)
                                .arg(kStartTimeoutMs);
        fail(what + QStringLiteral("; its last output: ") +
             outputTail_.join(QStringLiteral(" | ")));
        co_return false;
    }
    // Has to be set before openSessions(), which gets its address from janusUrl(). isRunning()
    // stays false meanwhile because starting_ is still set.
    running_ = true;
    if (!co_await openSessions()) {
        // Most often a port clash: another janus took the admin or ws port
        // between choosing and binding it, and answered in this one's place.
        listenFailed_ = true;
        running_ = false;
        co_return false;
    }
    const QString address = url();
    QTextStream(stdout) << "ROOM_SERVER " << address << Qt::endl;
    logLine(kRoomTag,
            QStringLiteral("janus runs at %1, clients enter at %2").arg(janusUrl(), address));
    // starting_ is still set at this point, so a slot called directly from here finds isRunning()
    // false.
    Q_EMIT started(address);
    co_return true;
}

// Tries to connect again and again until the port answers. The limit is checked between tries
// only, so the wait can run over it by the length of one try, about 230 ms.
QCoro::Task<bool> RoomServer::waitForPort(quint16 port, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // Gives up as soon as janus has ended, so a failed start does not use up the whole time
        // limit.
        if (!process_ || process_->state() != QProcess::Running) co_return false;
        // The probe's state is polled: awaiting its connected signal with a
        // time limit can deliver the signal after the limit's timer is gone.
        QTcpSocket probe;
        // A new socket for each try. On loopback a closed port normally refuses at once, which
        // leaves the inner loop early, and the pause after it keeps the retries from following
        // each other without a break.
        probe.connectToHost(QHostAddress::LocalHost, port);
        for (int waited = 0; waited < 200 && probe.state() != QAbstractSocket::ConnectedState &&
                             probe.state() != QAbstractSocket::UnconnectedState;
             waited += 10)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (probe.state() == QAbstractSocket::ConnectedState) co_return true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(30));
    }
    co_return false;
}

// The order matters: the admin connection comes first, because only through it can the server's
// own token be added, and the API connection needs that token for its session. The videoroom
// handle then hangs on that session. On failure the half-open connections stay until stop().
QCoro::Task<bool> RoomServer::openSessions() {
    admin_ = std::make_unique<rtc::JanusClient>(QStringLiteral("janus-admin-protocol"));
    admin_->setAdminSecret(adminSecret_);
    admin_->setLogTag(QStringLiteral("[RoomServer/admin]"));
    api_ = std::make_unique<rtc::JanusClient>();
    api_->setLogTag(kRoomTag);
    if (!co_await admin_->open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(adminPort_)), 3000)) {
        fail(QStringLiteral("cannot open janus's admin socket"));
        co_return false;
    }
    // The server's own session needs a token like everybody's.
    const QJsonObject janusReq1{{"janus", "add_token"}, {"token", ownToken_}};
    const QJsonObject added = co_await adminRequest(janusReq1);
    if (rtc::JanusClient::errorCode(added) != 0) {
        fail(QStringLiteral("janus refused the server's own token: ") +
             rtc::JanusClient::errorText(added));
        co_return false;
    }
    // Must be set before the first API request, since janus refuses a session without a known
    // token.
    api_->setToken(ownToken_);
    if (!co_await api_->open(QUrl(janusUrl()), 3000)) {
        fail(QStringLiteral("cannot open janus's socket"));
        co_return false;
    }
    const QJsonObject janusReq2{{"janus", "create"}};
    const QJsonObject created = co_await api_->request(janusReq2);
    // A refusal has no data.id and reads as 0, so 0 stands for no session here and in keepAlive().
    // The same goes for the handle below.
    sessionId_ = created.value("data").toObject().value("id").toInteger();
    if (sessionId_ == 0) {
        fail(QStringLiteral("janus refused a session: ") + rtc::JanusClient::errorText(created));
        co_return false;
    }
    // roomRequest() sends every videoroom request through this one handle.
    const QJsonObject attach{
        {"janus", "attach"}, {"session_id", sessionId_}, {"plugin", "janus.plugin.videoroom"}};
    const QJsonObject attached = co_await api_->request(attach);
    handleId_ = attached.value("data").toObject().value("id").toInteger();
    if (handleId_ == 0) {
        fail(QStringLiteral("janus's videoroom did not attach: ") +
             rtc::JanusClient::errorText(attached));
        co_return false;
    }
    // Started last, when there is a session to keep. stop() deletes the timer before it closes the
    // connections.
    keepAliveTimer_ = new QTimer(this);
    connect(keepAliveTimer_, &QTimer::timeout, this, &RoomServer::keepAlive);
    keepAliveTimer_->start(kKeepAliveMs);
    co_return true;
}

// Without it janus would end the server's session after 60 quiet seconds, and the videoroom handle
// with it.
void RoomServer::keepAlive() {
    if (api_ && sessionId_ != 0)
        api_->send(QJsonObject{{"janus", "keepalive"}, {"session_id", sessionId_}}, nullptr, 10000,
                   true);
}

// Sends a videoroom request on the server's own handle. When janus is not ready the caller gets an
// error object with code -4, in the shape of janus's own errors, so testing errorCode() covers
// both cases.
QCoro::Task<QJsonObject> RoomServer::roomRequest(const QJsonObject& body) {
    if (!api_ || !isRunning())
        co_return QJsonObject{{"janus", "error"}, {"error", QJsonObject{{"code", -4}}}};
    const QJsonObject janusReq3{
        {"janus", "message"}, {"session_id", sessionId_}, {"handle_id", handleId_}, {"body", body}};
    co_return co_await api_->request(janusReq3);
}

// Asks only for an admin connection and not for isRunning(), because openSessions() calls it in
// the middle of a start.
QCoro::Task<QJsonObject> RoomServer::adminRequest(QJsonObject body) {
    if (!admin_) co_return QJsonObject{{"janus", "error"}, {"error", QJsonObject{{"code", -4}}}};
    // A user's token is limited to the videoroom plugin; the server's own token goes out without
    // that list.
    if (!body.contains(QStringLiteral("plugins")) &&
        body.value("janus").toString() == QLatin1String("add_token") &&
        body.value("token").toString() != ownToken_)
        body.insert(QStringLiteral("plugins"),
                    QJsonArray{QStringLiteral("janus.plugin.videoroom")});
    co_return co_await admin_->request(body);
}

// Can be called in any state, also after a start that failed halfway. The relay goes on listening,
// but janusUrl() is empty from now on, so a client that comes meanwhile is closed again.
void RoomServer::stop() {
    // Every client's janus session ends with this janus.
    relay_->closeAll();
    delete keepAliveTimer_;
    keepAliveTimer_ = nullptr;
    running_ = false;
    api_.reset();
    admin_.reset();
    sessionId_ = handleId_ = 0;
    // Forgets the rooms with their tokens, so grantFor() no longer knows any client.
    // restartAfterExit() has to copy them before it calls this.
    rooms_.clear();
    if (process_) {
        // Without this the finished handler would take the exit for a crash, or run while the
        // process object is being cleared away.
        process_->disconnect(this);
        if (process_->state() != QProcess::NotRunning) {
            ::kill(pid_t(process_->processId()), SIGCONT);  // a paused janus cannot end
            process_->terminate();
            // Janus gets a chance to end by itself before it is killed. The second wait collects
            // the killed process before its object is deleted.
            if (!process_->waitForFinished(kStopGraceMs)) {
                process_->kill();
                process_->waitForFinished(kStopGraceMs);
            }
        }
        process_.reset();
    }
}

namespace {

// Whether every thread of `pid` is stopped. A stop signal takes hold only
// once one of the process's threads gets to run it: on a loaded machine
// another thread can answer a request before that.
bool roomServerFullyStopped(qint64 pid) {
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    const QStringList threads = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // No threads to be seen means the process is gone or cannot be read, and that does not count
    // as stopped.
    if (threads.isEmpty()) return false;
    for (const QString& thread : threads) {
        QFile stat(tasks.filePath(thread + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly)) continue;  // the thread ended
        const QByteArray line = stat.readAll();
        // "pid (name) S ...": the state follows the name's closing bracket.
        const qsizetype close = line.lastIndexOf(')');
        // In "4711 (janus) T 1" the closing bracket is at index 11 and the state at 13. The last
        // bracket is searched for because the name may hold brackets itself.
        if (close < 0 || close + 2 >= line.size()) return false;
        const char state = line.at(close + 2);
        // T is a thread stopped by a signal, t one stopped by a tracer. A single thread in another
        // state means the process is not held yet.
        if (state != 'T' && state != 't') return false;
    }
    return true;
}

}  // namespace

// Returns false when janus does not run or the signal cannot be sent. The wait for the threads
// blocks the caller and gives up after kStopSettleMs; the result is true even then, since the
// signal was sent.
bool RoomServer::setPaused(bool paused) {
    if (!process_ || process_->state() != QProcess::Running) return false;
    const qint64 pid = process_->processId();
    if (::kill(pid_t(pid), paused ? SIGSTOP : SIGCONT) != 0) return false;
    if (paused) {
        // Held means held when this returns: wait (briefly) for every thread.
        QElapsedTimer waited;
        waited.start();
        while (!roomServerFullyStopped(pid) && waited.elapsed() < kStopSettleMs) QThread::msleep(1);
    }
    return true;
}

// Holds janus for a time and returns at once, leaving the release to a timer. Zero or less means
// to let it go on now.
bool RoomServer::pauseFor(int ms) {
    if (ms <= 0) return setPaused(false);
    if (!setPaused(true)) return false;
    // Remembered so that the timer lets go only the process it paused, not a janus started in the
    // meantime.
    const qint64 pid = processId();
    QTimer::singleShot(ms, this, [this, pid] {
        if (processId() == pid) setPaused(false);
    });
    return true;
}

// Makes the room in janus but leaves rooms_ alone; the callers enter it once this has succeeded.
// The secret is needed later to change the allowed list, to kick and to destroy. The allowed list
// starts empty and admitToken() fills it. The room is not permanent, so a restarted janus does not
// know it.
QCoro::Task<bool> RoomServer::makeJanusRoom(quint32 roomId, const QString& secret) {
    // Private: a participant's token lists no rooms.
    const QJsonObject create{
        {"request", "create"},     {"room", qint64(roomId)}, {"admin_key", roomAdminKey_},
        {"secret", secret},        {"is_private", true},     {"publishers", 16},
        {"videocodec", "vp8"},     {"audiocodec", "opus"},   {"notify_joining", true},
        {"allowed", QJsonArray{}}, {"permanent", false}};
    const QJsonObject answer = co_await roomRequest(create);
    if (rtc::JanusClient::errorCode(answer) != 0) {
        fail(QStringLiteral("janus did not create room %1: %2")
                 .arg(roomId)
                 .arg(rtc::JanusClient::errorText(answer)));
        co_return false;
    }
    co_return true;
}

// Starts janus if need be. A roomId of 0 asks for a number to be chosen, and a result of 0 means
// failure, so 0 is never a room.
QCoro::Task<quint32> RoomServer::createRoom(quint32 roomId) {
    if (!co_await ensureStarted()) co_return 0u;
    if (roomId == 0) {
        do {
            // Gives 100000 to 1999999999, as the upper bound is left out, which also fits a signed
            // 32-bit number. A number already in rooms_ is drawn again.
            roomId = QRandomGenerator::global()->bounded(100000u, 2000000000u);
        } while (rooms_.contains(roomId));
    }
    Room room;
    room.secret = roomSecretHex(16);
    // The room enters rooms_ only when janus has it. If the caller names a room that exists
    // already, janus refuses and the entry there stays as it was.
    if (!co_await makeJanusRoom(roomId, room.secret)) co_return 0u;
    rooms_.insert(roomId, room);
    co_return roomId;
}

// Gives -1 when the number is not known, so that a caller can tell this from an empty room, which
// gives 0.
QCoro::Task<int> RoomServer::participantCount(quint32 roomId) {
    if (!rooms_.contains(roomId)) co_return -1;
    const QJsonObject list{{"request", "listparticipants"}, {"room", qint64(roomId)}};
    const QJsonObject answer = co_await roomRequest(list);
    const QJsonObject data = rtc::JanusClient::pluginData(answer);
    if (rtc::JanusClient::errorCode(answer) != 0 || !data.value("participants").isArray())
        co_return -1;
    co_return int(data.value("participants").toArray().size());
}

// Puts back what janus lost by ending: the rooms under their old numbers and secrets, then each
// user's token. Token pairs are reused, so the tokens clients hold are good again and no new ones
// have to be handed out. Clients' sessions are gone, though, and they must connect anew.
QCoro::Task<void> RoomServer::restartAfterExit() {
    // Between the exit and this call somebody may have asked for janus and started it already.
    if (starting_ || isRunning()) co_return;
    // The object may be destroyed while this waits, so it is tested after the waits before a
    // member is touched.
    QPointer<RoomServer> self(this);
    // Copied first, because stop() empties rooms_.
    const QHash<quint32, Room> lost = rooms_;
    stop();
    logLine(kRoomTag,
            QStringLiteral("starting janus again (%1 rooms to make again)").arg(lost.size()));
    if (!co_await ensureStarted()) {
        if (self) fail(QStringLiteral("janus could not be started again: ") + lastError_);
        co_return;
    }
    if (!self) co_return;
    for (auto it = lost.cbegin(); it != lost.cend(); ++it) {
        // While this waits, another caller may have made a room with the same number; that one is
        // left as it is.
        if (rooms_.contains(it.key()) || !co_await makeJanusRoom(it.key(), it->secret)) continue;
        if (!self) co_return;
        // Starts without tokens. Each is added only when janus has taken it, so grantFor() grants
        // nothing that janus would refuse.
        rooms_.insert(it.key(), Room{it->secret, {}});
        for (auto token = it->tokens.cbegin(); token != it->tokens.cend(); ++token) {
            const bool admitted = co_await admitToken(it.key(), token.value().janus);
            if (!self) co_return;
            if (admitted && rooms_.contains(it.key()))
                rooms_[it.key()].tokens.insert(token.key(), token.value());
        }
    }
    ++restarts_;
    // The list names the rooms known before the exit, whether or not each could be made again.
    Q_EMIT restarted(lost.keys());
}

QCoro::Task<bool> RoomServer::destroyRoom(quint32 roomId) {
    if (!rooms_.contains(roomId)) co_return false;
    // A copy, since the secret and the tokens are still needed after the entry has been removed.
    const Room room = rooms_.value(roomId);
    const QJsonObject destroy{
        {"request", "destroy"}, {"room", qint64(roomId)}, {"secret", room.secret}};
    const QJsonObject answer = co_await roomRequest(destroy);
    // Removed whatever janus answered, so the relay refuses the room's tokens from here on, even
    // if janus still has the room.
    rooms_.remove(roomId);
    // Tokens belong to janus's core and not to the room, so they outlive it and are taken back one
    // by one. Failures here do not change the result, which tells only whether the room was
    // destroyed.
    for (const Sig& sig : room.tokens) {
        const QJsonObject remove{{"janus", "remove_token"}, {"token", sig.janus}};
        (void)co_await adminRequest(remove);
    }
    if (rtc::JanusClient::errorCode(answer) != 0) {
        fail(QStringLiteral("janus did not destroy room %1: %2")
                 .arg(roomId)
                 .arg(rtc::JanusClient::errorText(answer)));
        co_return false;
    }
    co_return true;
}

// Janus does not know users, so this walks all sessions and their handles and reads the user from
// the "u" of each handle's display. It asks once for the list, once per session and once per
// handle: 3 client sessions with 2 handles each take 1 + 3 + 6 = 10 requests.
QCoro::Task<QList<qint64>> RoomServer::sessionsOfUser(quint32 roomId, const QString& userId) {
    QList<qint64> found;
    const QJsonObject janusReq6{{"janus", "list_sessions"}};
    const QJsonObject sessions = co_await adminRequest(janusReq6);
    const QJsonArray sessionList = sessions.value(QStringLiteral("sessions")).toArray();
    for (const QJsonValue& s : sessionList) {
        const qint64 session = s.toInteger();
        // The server's own session must not end up in a list that dropSessions() destroys.
        if (session == sessionId_) continue;
        const QJsonObject janusReq7{{"janus", "list_handles"}, {"session_id", session}};
        const QJsonObject handles = co_await adminRequest(janusReq7);
        const QJsonArray handleList = handles.value(QStringLiteral("handles")).toArray();
        for (const QJsonValue& h : handleList) {
            const QJsonObject handleInfo{
                {"janus", "handle_info"}, {"session_id", session}, {"handle_id", h.toInteger()}};
            const QJsonObject info = co_await adminRequest(handleInfo);
            const QJsonObject plugin =
                info.value("info").toObject().value("plugin_specific").toObject();
            if (plugin.value("room").toInteger() != qint64(roomId)) continue;
            const QJsonObject display =
                QJsonDocument::fromJson(plugin.value("display").toString().toUtf8()).object();
            // A client can have several handles in one session that carry the same display, so the
            // session is taken once.
            if (display.value("u").toString() == userId && !found.contains(session))
                found.append(session);
        }
    }
    co_return found;
}

// Takes janus's token, not the client's. Both steps are tried even if the first fails, for
// instance because the room is gone, and the result is true only when both succeeded.
QCoro::Task<bool> RoomServer::withdrawToken(quint32 roomId, const QString& token) {
    const Room room = rooms_.value(roomId);
    const QJsonObject janusReq8{{"request", "allowed"},
                                {"room", qint64(roomId)},
                                {"secret", room.secret},
                                {"action", "remove"},
                                {"allowed", QJsonArray{token}}};
    const QJsonObject a = co_await roomRequest(janusReq8);
    const QJsonObject janusReq9{{"janus", "remove_token"}, {"token", token}};
    const QJsonObject b = co_await adminRequest(janusReq9);
    co_return rtc::JanusClient::errorCode(a) == 0 && rtc::JanusClient::errorCode(b) == 0;
}

// A token has to be known in two places: janus's core, for any request at all, and the room's
// allowed list, for joining. The caller stores the token only after this returned true.
QCoro::Task<bool> RoomServer::admitToken(quint32 roomId, const QString& token) {
    const QJsonObject add{{"janus", "add_token"}, {"token", token}};
    const QJsonObject added = co_await adminRequest(add);
    // The room may have been destroyed while janus answered, and its secret would then be missing
    // for the next step.
    if (rtc::JanusClient::errorCode(added) != 0 || !rooms_.contains(roomId)) {
        fail(QStringLiteral("janus did not take a token: ") + rtc::JanusClient::errorText(added));
        co_return false;
    }
    const QJsonObject allow{{"request", "allowed"},
                            {"room", qint64(roomId)},
                            {"secret", rooms_.value(roomId).secret},
                            {"action", "add"},
                            {"allowed", QJsonArray{token}}};
    const QJsonObject allowed = co_await roomRequest(allow);
    if (rtc::JanusClient::errorCode(allowed) != 0 || !rooms_.contains(roomId)) {
        fail(QStringLiteral("janus did not allow the token in room %1: %2")
                 .arg(roomId)
                 .arg(rtc::JanusClient::errorText(allowed)));
        // Takes the first step back, so that no token stays in janus that this side has no record
        // of.
        const QJsonObject remove{{"janus", "remove_token"}, {"token", token}};
        (void)co_await adminRequest(remove);
        co_return false;
    }
    co_return true;
}

// Gives the user a new token for the room, or empty text on failure. A second call for the same
// user replaces the first token, so whoever still uses that one is cut off.
QCoro::Task<QString> RoomServer::issueUserSig(quint32 roomId, const QString& userId) {
    if (!rooms_.contains(roomId) || userId.isEmpty()) {
        fail(QStringLiteral("no token: room %1 is not open").arg(roomId));
        co_return QString();
    }
    // Read as janus's half of the pair, since that is the one janus has to forget. It is empty
    // when the user has no token in this room.
    const QString older = rooms_.value(roomId).tokens.value(userId).janus;
    if (!older.isEmpty()) {
        // One client per user and room: the older one is ended first.
        (void)co_await dropSessions(roomId, userId);
        (void)co_await withdrawToken(roomId, older);
        if (rooms_.contains(roomId)) rooms_[roomId].tokens.remove(userId);
    }
    // The client's token opens the relay only; janus's stays here.
    const Sig sig{roomSecretHex(24), roomSecretHex(24)};
    // Both halves are 24 random bytes, or 48 hex digits. They are stored only after janus has
    // accepted its half, so the relay never grants a token that janus does not know.
    if (!co_await admitToken(roomId, sig.janus)) co_return QString();
    // Looked up once more, because operator[] below would otherwise bring back a room that was
    // destroyed meanwhile.
    if (!rooms_.contains(roomId)) co_return QString();
    rooms_[roomId].tokens.insert(userId, sig);
    co_return sig.client;
}

// The tokens are filed by user and not by token, so this searches every room. The relay calls it
// for each client request, which is what makes a removal from rooms_ take effect with the next
// frame.
std::optional<RoomRelay::Grant> RoomServer::grantFor(const QString& clientToken) const {
    if (clientToken.isEmpty()) return std::nullopt;
    for (auto room = rooms_.cbegin(); room != rooms_.cend(); ++room)
        for (auto sig = room->tokens.cbegin(); sig != room->tokens.cend(); ++sig)
            if (sig->client == clientToken)
                return RoomRelay::Grant{room.key(), sig.key(), sig->janus};
    return std::nullopt;
}

// Withdraws the user's token but ends no session; kickUser() and dropSessions() do that. False
// means that there was no token or that janus did not confirm both steps.
QCoro::Task<bool> RoomServer::revokeUserSig(quint32 roomId, const QString& userId) {
    if (!rooms_.contains(roomId)) co_return false;
    const QString token = rooms_.value(roomId).tokens.value(userId).janus;
    if (token.isEmpty()) co_return false;
    // Removed before the wait, so the relay refuses the token at once, also when janus is slow or
    // fails to answer.
    rooms_[roomId].tokens.remove(userId);
    co_return co_await withdrawToken(roomId, token);
}

// Janus kicks by participant id, which this side does not keep, so the participants are listed
// first and matched by the user in their display. A user who appears more than once is removed
// each time.
QCoro::Task<bool> RoomServer::kickUser(quint32 roomId, const QString& userId) {
    if (!rooms_.contains(roomId)) co_return false;
    const QJsonObject janusReq13{{"request", "listparticipants"}, {"room", qint64(roomId)}};
    const QJsonObject list = co_await roomRequest(janusReq13);
    bool kicked = false;
    const QJsonArray participants =
        rtc::JanusClient::pluginData(list).value(QStringLiteral("participants")).toArray();
    for (const QJsonValue& p : participants) {
        const QJsonObject participant = p.toObject();
        const QJsonObject display =
            QJsonDocument::fromJson(participant.value("display").toString().toUtf8()).object();
        if (display.value("u").toString() != userId) continue;
        const QJsonObject janusReq14{{"request", "kick"},
                                     {"room", qint64(roomId)},
                                     {"secret", rooms_.value(roomId).secret},
                                     {"id", participant.value("id")}};
        const QJsonObject answer = co_await roomRequest(janusReq14);
        // One successful kick is enough for a true result.
        kicked = kicked || rtc::JanusClient::errorCode(answer) == 0;
        if (!rooms_.contains(roomId)) co_return kicked;
    }
    // A removed user cannot come back with the same token.
    (void)co_await revokeUserSig(roomId, userId);
    // False also covers a user who was not in the room, though the token has been withdrawn in
    // that case too.
    co_return kicked;
}

// Ends the user's sessions through the admin interface, so it needs no participant id and also
// reaches a session that only receives. Returns how many janus confirmed.
QCoro::Task<int> RoomServer::dropSessions(quint32 roomId, const QString& userId) {
    const QList<qint64> sessions = co_await sessionsOfUser(roomId, userId);
    int dropped = 0;
    for (qint64 session : sessions) {
        const QJsonObject janusReq15{{"janus", "destroy_session"}, {"session_id", session}};
        const QJsonObject answer = co_await adminRequest(janusReq15);
        if (rtc::JanusClient::errorCode(answer) == 0) ++dropped;
    }
    co_return dropped;
}

}  // namespace zelvora
