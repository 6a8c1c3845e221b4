#pragma once

// One whole client in a process of its own, for the real call tests and the
// call bench: a signed-in session against the devserver, the call service
// with its page in an offscreen window, and the real room engine with its
// test picture and tone. It is driven by command lines on its input and
// tells what happened in lines on its output (times in ms since the epoch):
//
//   commands:  call <peerId> <callType> <peerName>   start a call
//              press <label>                         click the call page's button
//              counts | capture | texts | state      report now
//              glass on | glass off                  sample glass-to-glass times
//              quit                                  end the session and exit
//   events:    READY <userId>
//              STATE <state> <ms> <peer in the room, or ->
//              ENDTEXT <ms> <text>
//              MIC <1 muted|0> <ms>        CAMERA <1 on|0> <ms>
//              PEER_AUDIO <1|0> <ms>       PEER_VIDEO <1|0> <ms>   (the engine's reports)
//              FIRST_FRAME <ms>            the remote view shows the peer's first frame
//              AUDIO_QUIET <last buffer ms> <ms>   no audio from the peer for 1 s
//              AUDIO_FLOWING <ms>                  audio from the peer again after a quiet
//              COUNTS <remote view frames> <peer audio buffers> <ms>
//              CAPTURE <1|0>   TEXTS <text|text|...>   OK <command>   NO <command>
//              GLASS <median ms> <samples>
//              WARM <ms>                   the room engine is ready for a first call

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace zelvora {
class DevServer;
class MemoryKeyStore;
class Navigator;
}  // namespace zelvora

namespace zelvora::test {

class ServiceGraph;

struct CallClientConfig {
    QString baseUrl;  // the devserver's REST base
    QString wsUrl;
    QString userId;
    QString token;
    QString dir;  // a folder of the client's own (store, preferences)

    [[nodiscard]] QString encode() const;
    [[nodiscard]] static std::optional<CallClientConfig> decode(const QString& text);
};

// The environment variable a client process reads its config from.
inline constexpr char kCallClientEnv[] = "ZELVORA_CALL_CLIENT";

// Runs the client whose config is in ZELVORA_CALL_CLIENT until "quit" or the
// end of its input; the process's exit code.
int runCallClient();

// The loop of a driven client process: `start` runs first (false ends the
// process with 1, after "FAILED <why>"), then every input line goes to `run`
// (false for "quit"); "quit" or the end of the input calls `stop` and ends
// the process with 0. Lines arriving before the start has finished get "NO".
struct DrivenClient {
    std::function<QCoro::Task<bool>()> start;
    std::function<bool(const QString& line)> run;
    std::function<QCoro::Task<void>()> stop;
    QString failure;  // said after "FAILED " when the start fails
};
int runDrivenClient(const DrivenClient& client);
// One event line on the output.
void sayClientLine(const QString& line);

// The pieces every driven client starts with: its service graph for the
// config's user (preferences under `prefsPrefix`; the session opens the
// socket), the app's root window (sized `size`, shown) with a navigator
// holding `bottom` and an overlay host, and the session signed in.
std::unique_ptr<ServiceGraph> makeClientGraph(const CallClientConfig& config,
                                              const QString& prefsPrefix,
                                              MemoryKeyStore& credentialKeys,
                                              MemoryKeyStore& passwordKeys);
Navigator* showClientWindow(QWidget& window, QSize size, QWidget* bottom);
// Starts the graph's session and waits up to `limitMs` for its socket to be
// signed in; false when it is not, or when `owner` went away meanwhile.
QCoro::Task<bool> startClientSession(ServiceGraph* graph, QString userId, QString token,
                                     QPointer<QObject> owner, int limitMs);

// The driver's side: starts a client process and reads its lines.
class CallClientProcess {
public:
    CallClientProcess() = default;
    CallClientProcess(const CallClientProcess&) = delete;
    CallClientProcess& operator=(const CallClientProcess&) = delete;
    ~CallClientProcess();

    // `program` with `arguments` must end in runCallClient(); `extraEnv`
    // holds NAME=value entries for it.
    bool start(const QString& program, const QStringList& arguments, const CallClientConfig& config,
               const QStringList& extraEnv = {});
    void command(const QString& line);
    // Every line so far that begins with `prefix` (reads what has arrived).
    QList<QByteArray> lines(const QByteArray& prefix);
    [[nodiscard]] bool has(const QByteArray& prefix) { return !lines(prefix).isEmpty(); }
    // The number of lines so far; with `since`, lines(prefix) after that index.
    [[nodiscard]] int lineCount();
    QList<QByteArray> linesSince(int index, const QByteArray& prefix);
    // The first line beginning with `prefix` after line `since`, running the
    // event loop up to `limitMs` for it; empty when none came.
    QByteArray waitLine(int since, const QByteArray& prefix, int limitMs = 20000);
    [[nodiscard]] QByteArray output();
    // Asks it to quit and waits up to `limitMs`; kills it after that.
    bool quit(int limitMs);
    [[nodiscard]] qint64 pid() const { return process_.processId(); }
    [[nodiscard]] QString name() const { return name_; }

private:
    void read();

    QProcess process_;
    QString name_;
    QByteArray output_;
    QList<QByteArray> lines_;
};

// Starts `client` as `userId` of `server`: this program run with
// `arguments` (which end in a client's loop), a folder `userId` of its own
// below `dirRoot`, the server's room server and the engine's test picture
// and tone.
bool startRoomClient(CallClientProcess& client, DevServer& server, const QString& userId,
                     const QString& dirRoot, const QStringList& arguments);
// Runs the event loop until every client has said READY or FAILED, up to
// `limitMs`; true when all of them said READY.
bool waitClientsReady(const QList<CallClientProcess*>& clients, int limitMs);
// Each client's output under a "--- <name>:" heading, for failure messages.
std::string clientOutputs(const QList<CallClientProcess*>& clients);

// A field of an event line, split at spaces (field 0 is the keyword).
QByteArray callClientField(const QByteArray& line, int index);

}  // namespace zelvora::test
