/*
 * Runs a call client in a child process and lets a test drive it over pipes. The parent passes the
 * configuration in an environment variable, writes one command per line to the child's input, and
 * collects replies and events as lines from its output. In the child, runDrivenClient() hands each
 * line to CallClient::run(), while signals and a sampling timer add event lines of their own.
 * Commands are answered with NO until start() has succeeded, so the parent has to wait for READY.
 * Both "quit" and the end of the input stop the session and then the event loop.
 */
#include "call_client/call_client.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QProcessEnvironment>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "account/session.h"
#include "account/session_manager.h"
#include "calls/call_page.h"
#include "calls/call_service.h"
#include "calls/call_trtc.h"
#include "calls/call_widgets.h"
#include "calls/calls_install.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/api_client.h"
#include "net/device_identity.h"
#include "net/websocket_service.h"
#include "platform/enum_text.h"
#include "platform/memory_key_store.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/gst/rtc_warm_up.h"
#include "platform/rtc/gst/test_picture_stamp.h"
#include "platform/rtc/rtc_listener.h"
#include "platform/rtc/rtc_video_view.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

namespace zelvora::test {

namespace {

constexpr int kQuietMs = 1000;  // no audio this long counts as quiet
constexpr int kSampleMs = 10;   // how often the peer's media is looked at
constexpr int kStartLimitMs = 60000;

// Wall-clock time, because it is compared with a time painted into the picture by the peer, which
// a clock private to one process would not allow.
qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

void say(const QString& line) {
    sayClientLine(line);
}

QString msText(qint64 ms) {
    return QString::number(ms);
}

// The client of one process: its session, call service, window and engine.
class CallClient : public QObject {
public:
    explicit CallClient(CallClientConfig config) : config_(std::move(config)) {}

    QCoro::Task<bool> start() {
        graph_ = makeClientGraph(config_, QStringLiteral("call_"), credentialKeys_, passwordKeys_);
        // The window the call page is pushed onto, as the app's root.
        key_.setNavigator(showClientWindow(window_, QSize(1000, 700), new QWidget));

        CallService& calls = CallService::instance();
        DeviceIdentity* device = graph_->device.get();
        // The loader holds a bare pointer into graph_, so it must not be called after this client
        // is gone. The restorer below carries its own copy of the id instead.
        calls.setDeviceIdLoader(
            [device]() -> QCoro::Task<QString> { co_return co_await device->getDeviceId(); });
        const QString userId = config_.userId;
        calls.setUserIdRestorer([userId]() -> QCoro::Task<QString> { co_return QString(userId); });
        calls.init(key_);
        calls::installCalls(*graph_->sessions);
        // Connected before the session starts, so changes during sign-in are reported too.
        watchCall(calls);

        // The coroutine can resume after the client was destroyed. `self` lives in the coroutine
        // frame and is tested after each wait, before a member is touched.
        QPointer<CallClient> self(this);
        rtc::RtcEngine* shared = co_await rtc::RtcEngine::shared();
        if (!self) co_return false;
        // Only the GStreamer engine can count received audio buffers here; with another engine, or
        // none, the start fails.
        engine_ = qobject_cast<rtc::GstRoomEngine*>(shared);
        if (!engine_) co_return false;
        engine_->addListener(&listener_);
        // The peer is looked up when the signal arrives, so this and the video handler follow the
        // current call and pass over other users in the room.
        connect(&listener_, &rtc::RtcListener::onUserAudioAvailable, this,
                [this](const QString& user, bool on) {
                    if (user == CallService::instance().peerId())
                        say(QStringLiteral("PEER_AUDIO %1 %2").arg(int(on)).arg(nowMs()));
                });
        connect(&listener_, &rtc::RtcListener::onUserVideoAvailable, this,
                [this](const QString& user, bool on) {
                    if (user == CallService::instance().peerId())
                        say(QStringLiteral("PEER_VIDEO %1 %2").arg(int(on)).arg(nowMs()));
                });
        connect(&rtc::RtcWarmUp::instance(), &rtc::RtcWarmUp::finished, this,
                [] { say(QStringLiteral("WARM %1").arg(nowMs())); });

        const QPointer<QObject> owner(this);
        const bool signedIn = co_await startClientSession(graph_.get(), config_.userId,
                                                          config_.token, owner, kStartLimitMs);
        if (!signedIn || !self) co_return false;

        // Sampling begins only once the client is signed in, just before READY is printed.
        sampler_.setInterval(kSampleMs);
        connect(&sampler_, &QTimer::timeout, this, &CallClient::sample);
        sampler_.start();
        say(QStringLiteral("READY ") + config_.userId);
        co_return true;
    }

    QCoro::Task<void> stop() {
        sampler_.stop();
        // The call service is told to shut down while the session is still there; ending the
        // session comes last.
        CallService::instance().onAboutToQuit();
        if (graph_ && graph_->sessions) co_await graph_->sessions->end();
    }

    // One command line; false for "quit".
    bool run(const QString& line) {
        // Runs of spaces collapse, so a name or button label joined again below has single spaces
        // only.
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) return true;
        const QString verb = words.first();
        CallService& calls = CallService::instance();
        if (verb == QLatin1String("quit")) return false;
        if (verb == QLatin1String("call") && words.size() >= 4) {
            // "call u2 1 Ann Lee" calls u2 with type 1 and the name "Ann Lee". The call is not
            // awaited: OK means that it was asked for, and STATE lines tell how it goes.
            startCall(words.at(1), words.at(2).toInt(), words.mid(3).join(QLatin1Char(' ')));
            say(QStringLiteral("OK ") + line);
        } else if (verb == QLatin1String("press") && words.size() >= 2) {
            auto* page = qobject_cast<calls::CallPage*>(calls.pageRoute());
            QAbstractButton* button =
                page ? page->button(words.mid(1).join(QLatin1Char(' '))) : nullptr;
            // Clicking a disabled button would do nothing, so the driver gets NO instead of a
            // misleading OK.
            if (!button || !button->isEnabled()) {
                say(QStringLiteral("NO ") + line);
                return true;
            }
            // Directly connected handlers run inside click(), so lines they print come out before
            // the OK.
            button->click();
            say(QStringLiteral("OK ") + line);
        } else if (verb == QLatin1String("counts")) {
            // The time goes along so that two replies give a rate: 60 more frames over 2000 ms is
            // 30 a second.
            say(QStringLiteral("COUNTS %1 %2 %3")
                    .arg(viewFrames())
                    .arg(peerAudioBuffers())
                    .arg(nowMs()));
        } else if (verb == QLatin1String("capture")) {
            say(QStringLiteral("CAPTURE %1").arg(int(engine_ && engine_->isCaptureOpen())));
        } else if (verb == QLatin1String("texts")) {
            auto* page = qobject_cast<calls::CallPage*>(calls.pageRoute());
            say(QStringLiteral("TEXTS ") +
                (page ? page->texts().join(QLatin1Char('|')) : QString()));
        } else if (verb == QLatin1String("glass") && words.size() == 2) {
            // Glass to glass: the time painted into the peer's test picture
            // against the time its frame is in the view.
            glass_ = words.at(1) == QLatin1String("on");
            // "on" starts with an empty list; any other word ends the measurement and reports it.
            if (glass_) {
                glassMs_.clear();
            } else {
                // Reports the middle value and the number of samples. Of five samples it is the
                // third, of four the upper of the middle two; with none, the line reads -1 and 0.
                std::sort(glassMs_.begin(), glassMs_.end());
                say(QStringLiteral("GLASS %1 %2")
                        .arg(glassMs_.isEmpty() ? -1 : glassMs_.at(glassMs_.size() / 2))
                        .arg(glassMs_.size()));
            }
        } else if (verb == QLatin1String("state")) {
            // Uses the same path as a real change, so asking while idle, outgoing or incoming also
            // clears the media marks.
            reportState(calls.state());
        } else {
            say(QStringLiteral("NO ") + line);
        }
        return true;
    }

private:
    void startCall(const QString& peer, int callType, const QString& name) {
        // The lambda captures nothing on purpose. Parameters are copied into the coroutine frame
        // and outlive a suspension, while captures would vanish with the temporary lambda.
        [](QString p, int type, QString n) -> QCoro::Task<void> {
            co_await CallService::instance().startCall(type, QString(), n, p);
        }(peer, callType, name);
    }

    void watchCall(CallService& calls) {
        connect(&calls, &CallService::stateChanged, this, &CallClient::reportState);
        connect(&calls, &CallService::endTextChanged, this, [](const QString& text) {
            if (!text.isEmpty()) say(QStringLiteral("ENDTEXT %1 %2").arg(nowMs()).arg(text));
        });
        calls::CallTRTC& room = calls.trtc();
        connect(&room, &calls::CallTRTC::micMutedChanged, this,
                [](bool muted) { say(QStringLiteral("MIC %1 %2").arg(int(muted)).arg(nowMs())); });
        connect(&room, &calls::CallTRTC::cameraOnChanged, this,
                [](bool on) { say(QStringLiteral("CAMERA %1 %2").arg(int(on)).arg(nowMs())); });
    }

    void reportState(calls::CallState state) {
        // The user in the room can be empty; a "-" then takes its place, so the line keeps its
        // number of fields and can be read by index.
        const QString inRoom = CallService::instance().trtc().remoteUserId();
        say(QStringLiteral("STATE %1 %2 %3")
                .arg(enumName(state))
                .arg(nowMs())
                .arg(inRoom.isEmpty() ? QStringLiteral("-") : inRoom));
        // Clears the marks before the media of a call arrives, so FIRST_FRAME is said anew for
        // each call and the silence between two calls is not measured.
        if (state == calls::CallState::idle || state == calls::CallState::outgoing ||
            state == calls::CallState::incoming) {
            firstFrameSaid_ = false;
            lastAudio_ = 0;
            lastAudioMs_ = 0;
            quiet_ = false;
        }
    }

    rtc::RtcVideoView* remoteView() const {
        // Looked up on every use, because the page comes and goes with the call. Without one,
        // viewFrames() gives 0.
        auto* page = qobject_cast<calls::CallPage*>(CallService::instance().pageRoute());
        return page ? page->remoteVideoView() : nullptr;
    }
    qint64 viewFrames() const {
        rtc::RtcVideoView* view = remoteView();
        return view ? view->framesShown() : 0;
    }
    qint64 peerAudioBuffers() const {
        const QString peer = CallService::instance().peerId();
        return engine_ && !peer.isEmpty() ? engine_->receivedAudioBuffers(peer) : 0;
    }

    // The peer's media as it arrives: the first frame on screen, and audio
    // that stops and starts again.
    void sample() {
        if (CallService::instance().state() == calls::CallState::idle) return;
        // Events carry the time of the sample that noticed them, so they are late by up to about
        // kSampleMs, or more when the loop is busy.
        const qint64 now = nowMs();
        if (!firstFrameSaid_ && viewFrames() > 0) {
            firstFrameSaid_ = true;
            say(QStringLiteral("FIRST_FRAME ") + msText(now));
        }
        if (glass_ && viewFrames() != glassFrames_) {
            glassFrames_ = viewFrames();
            if (const std::optional<qint64> stamp = rtc::readTimeStamp(remoteView()->frame()))
                glassMs_.append(now - *stamp);
        }
        const qint64 audio = peerAudioBuffers();
        // A changed buffer count means that audio arrived. AUDIO_FLOWING follows only an earlier
        // AUDIO_QUIET, so the first audio of a call prints nothing.
        if (audio != lastAudio_) {
            lastAudio_ = audio;
            if (quiet_) say(QStringLiteral("AUDIO_FLOWING ") + msText(now));
            quiet_ = false;
            lastAudioMs_ = now;
        } else if (!quiet_ && lastAudioMs_ > 0 && now - lastAudioMs_ >= kQuietMs) {
            // With the last change seen at 5000, the sample at 6000 prints "AUDIO_QUIET 5000
            // 6000", once. Silence before the first buffer is not reported, as lastAudioMs_ is
            // still 0.
            quiet_ = true;
            say(QStringLiteral("AUDIO_QUIET %1 %2").arg(lastAudioMs_).arg(now));
        }
    }

    CallClientConfig config_;
    // Declared before graph_, which is given their addresses: members are destroyed in reverse
    // order, so the graph goes first.
    MemoryKeyStore credentialKeys_, passwordKeys_;
    std::unique_ptr<ServiceGraph> graph_;
    QWidget window_;
    NavigatorKey key_;
    // The engine is shared and not owned here, so the pointer clears itself if the engine goes
    // away.
    QPointer<rtc::GstRoomEngine> engine_;
    rtc::RtcListener listener_;
    QTimer sampler_;
    bool firstFrameSaid_ = false;
    qint64 lastAudio_ = 0;
    qint64 lastAudioMs_ = 0;
    bool quiet_ = false;
    bool glass_ = false;
    qint64 glassFrames_ = 0;
    QList<qint64> glassMs_;
};

}  // namespace

QString CallClientConfig::encode() const {
    // The order must match decode(). No field may hold a line break, since the extra part would
    // make decode() refuse the text.
    return QStringList{baseUrl, wsUrl, userId, token, dir}.join(QLatin1Char('\n'));
}

std::optional<CallClientConfig> CallClientConfig::decode(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('\n'));
    // Empty fields still count as parts. An unset variable does not give five, so it ends as "no
    // config".
    if (parts.size() != 5) return std::nullopt;
    return CallClientConfig{parts.at(0), parts.at(1), parts.at(2), parts.at(3), parts.at(4)};
}

int runCallClient() {
    const std::optional<CallClientConfig> config =
        CallClientConfig::decode(qEnvironmentVariable(kCallClientEnv));
    if (!config) {
        say(QStringLiteral("FAILED no config in ") + QLatin1String(kCallClientEnv));
        // Differs from the 1 that a failed start returns.
        return 2;
    }
    QDir().mkpath(config->dir);
    CallClient client(*config);
    // The lambdas refer to the local client, which holds because runDrivenClient() runs its own
    // loop and returns only when that ends.
    return runDrivenClient({[&client] { return client.start(); },
                            [&client](const QString& line) { return client.run(line); },
                            [&client] { return client.stop(); },
                            QStringLiteral("the session did not start")});
}

std::unique_ptr<ServiceGraph> makeClientGraph(const CallClientConfig& config,
                                              const QString& prefsPrefix,
                                              MemoryKeyStore& credentialKeys,
                                              MemoryKeyStore& passwordKeys) {
    ServiceGraph::Options options;
    options.dir = config.dir;
    options.prefsPrefix = prefsPrefix + config.userId + QLatin1Char('_');
    options.apiBaseUrl = config.baseUrl;
    options.socketUrl = config.wsUrl;
    options.userId = config.userId;
    // Must equal the device id that startRoomClient() has the token issued for.
    options.deviceId = QStringLiteral("dev-") + config.userId;
    // Sign-in is judged by the socket of the session, not by one that belongs to the graph.
    options.socket = false;
    options.account = true;
    options.credentialKeys = &credentialKeys;
    options.passwordKeys = &passwordKeys;
    auto graph = std::make_unique<ServiceGraph>(options);
    graph->api->setToken(config.token);
    return graph;
}

Navigator* showClientWindow(QWidget& window, QSize size, QWidget* bottom) {
    // This setting is static, so it holds for every navigator in the process.
    Navigator::setAnimationsEnabled(false);
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new Navigator(&window);
    layout->addWidget(navigator);
    navigator->resetTo(bottom);
    // Created after the navigator, so as a later child of the window it stacks above it.
    OverlayHost::setRoot(new OverlayHost(&window));
    window.show();
    return navigator;
}

static bool clientSignedIn(ServiceGraph* graph) {
    Session* s = graph->sessions->current();
    return s && s->socket().authenticated();
}

// The strings are taken by value, as a reference could dangle across a wait. `graph` is a bare
// pointer, so `owner` is tested after each wait before the graph is used again.
QCoro::Task<bool> startClientSession(ServiceGraph* graph, QString userId, QString token,
                                     QPointer<QObject> owner, int limitMs) {
    co_await graph->sessions->start(userId, token);
    if (!owner) co_return false;
    QElapsedTimer waited;
    // The limit covers the wait for the socket only, not the start() call above.
    waited.start();
    while (!clientSignedIn(graph) && waited.elapsed() < limitMs) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (!owner) co_return false;
    }
    // Asked once more, because the loop also ends when the time is up.
    co_return clientSignedIn(graph);
}

void sayClientLine(const QString& line) {
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is buffered in blocks; without the flush the parent would see lines late or
    // only at exit.
    std::fflush(stdout);
}

int runDrivenClient(const DrivenClient& client) {
    QEventLoop loop;
    int code = 0;
    bool started = false;
    bool quitting = false;
    // Several paths lead here, such as "quit", the end of input and a failed start. The first one
    // sets the exit code and later ones are ignored.
    auto finish = [&](int exitCode) {
        if (quitting) return;
        quitting = true;
        code = exitCode;
        [](const DrivenClient* c, QEventLoop* l) -> QCoro::Task<void> {
            co_await c->stop();
            l->quit();
        }(&client, &loop);
    };
    // Commands arrive as lines on the input; its end counts as "quit".
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[4096];
        // One read can bring part of a line or several lines, so the bytes collect in `pending`
        // and only complete lines are taken out.
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // A closed input stays readable, so the notifier would fire again and again if left
            // on.
            input.setEnabled(false);
            finish(0);
            return;
        }
        pending.append(buffer, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            // Splitting comes before decoding: a line-feed byte cannot occur inside a multi-byte
            // UTF-8 character, but a read may end in the middle of one.
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            // Even "quit" is refused before the start is done; closing the input works at any
            // time.
            if (!started) {
                sayClientLine(QStringLiteral("NO ") + line);
            } else if (!client.run(line)) {
                finish(0);
                return;
            }
        }
    });
    [](const DrivenClient* c, bool* ok, std::function<void(int)> fail) -> QCoro::Task<void> {
        *ok = co_await c->start();
        if (!*ok) {
            sayClientLine(QStringLiteral("FAILED ") + c->failure);
            fail(1);
        }
    }(&client, &started, finish);
    loop.exec();
    return code;
}

// --- the driver ------------------------------------------------------------------

CallClientProcess::~CallClientProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

bool CallClientProcess::start(const QString& program, const QStringList& arguments,
                              const CallClientConfig& config, const QStringList& extraEnv) {
    name_ = config.userId;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kCallClientEnv), config.encode());
    for (const QString& entry : extraEnv) {
        // Splits at the first "=", so "A=b=c" sets A to "b=c". Entries without a name or without
        // "=" are skipped.
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0) env.insert(entry.left(eq), entry.mid(eq + 1));
    }
    process_.setProcessEnvironment(env);
    // Its log lines go with its events, so a failure shows both.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    // True means only that the process runs; the READY line tells that its session is up.
    return process_.waitForStarted(10000);
}

void CallClientProcess::command(const QString& line) {
    process_.write(line.toUtf8() + '\n');
    // Pushes the bytes out here, so the caller need not run the event loop for the command to
    // leave.
    process_.waitForBytesWritten(2000);
}

void CallClientProcess::read() {
    output_ += process_.readAll();
    qsizetype end;
    qsizetype from = 0;
    // Finds where the next unread line starts by adding up the lines already taken, each with its
    // line feed: "OK a" and "STATE x" give 5 + 8 = 13. This relies on output_ never being trimmed.
    // An unfinished last line waits there for its end.
    for (const QByteArray& l : lines_) from += l.size() + 1;
    while ((end = output_.indexOf('\n', from)) >= 0) {
        lines_.append(output_.mid(from, end - from));
        from = end + 1;
    }
}

QList<QByteArray> CallClientProcess::lines(const QByteArray& prefix) {
    return linesSince(0, prefix);
}

// Taken before a command and passed to waitLine() as `since`, the count keeps older lines with the
// same prefix from matching.
int CallClientProcess::lineCount() {
    read();
    return int(lines_.size());
}

QList<QByteArray> CallClientProcess::linesSince(int index, const QByteArray& prefix) {
    read();
    QList<QByteArray> out;
    for (int i = std::max(0, index); i < lines_.size(); ++i)
        if (lines_.at(i).startsWith(prefix)) out.append(lines_.at(i));
    return out;
}

QByteArray CallClientProcess::waitLine(int since, const QByteArray& prefix, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    QTimer tick;  // wakes the loop to look again
    tick.start(5);
    for (;;) {
        const QList<QByteArray> found = linesSince(since, prefix);
        // Lines are looked at before the deadline, so one that has already arrived is found even
        // with a limit of 0. A time-out gives an empty array.
        if (!found.isEmpty()) return found.first();
        if (deadline.hasExpired()) return {};
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

QByteArray CallClientProcess::output() {
    read();
    return output_;
}

bool CallClientProcess::quit(int limitMs) {
    if (process_.state() == QProcess::NotRunning) return true;
    command(QStringLiteral("quit"));
    // The end of input also stops a client that refused "quit" because it was still starting.
    process_.closeWriteChannel();
    // The state is checked first because waitForFinished() returns false for a process that has
    // already ended, which can happen during the write above.
    if (process_.state() == QProcess::NotRunning || process_.waitForFinished(limitMs)) {
        read();
        return true;
    }
    process_.kill();
    process_.waitForFinished(5000);
    read();
    // False tells the caller that the client had to be killed.
    return false;
}

bool startRoomClient(CallClientProcess& client, DevServer& server, const QString& userId,
                     const QString& dirRoot, const QStringList& arguments) {
    // Each user gets a folder of its own under `dirRoot`, so clients running side by side do not
    // share files.
    const CallClientConfig config{server.baseUrl(), server.wsUrl(), userId,
                                  server.issueToken(userId, QStringLiteral("dev-") + userId),
                                  QDir(dirRoot).filePath(userId)};
    // The child is the running test executable, started a second time.
    return client.start(QCoreApplication::applicationFilePath(), arguments, config,
                        {QStringLiteral("ZELVORA_RTC_URL=") + server.roomServerUrl(),
                         QStringLiteral("ZELVORA_RTC_TEST_SOURCES=1")});
}

bool waitClientsReady(const QList<CallClientProcess*>& clients, int limitMs) {
    QDeadlineTimer deadline(limitMs);
    QTimer tick;  // wakes the loop to look again
    tick.start(5);
    auto settled = [&clients] {
        return std::all_of(clients.begin(), clients.end(), [](CallClientProcess* c) {
            // FAILED also settles a client, so a failed start ends the wait early. One that dies
            // without either line holds it until the limit.
            return c->has("READY") || c->has("FAILED");
        });
    };
    while (!settled() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    // Only READY counts for the result; an empty list gives true.
    return std::all_of(clients.begin(), clients.end(),
                       [](CallClientProcess* c) { return c->has("READY"); });
}

std::string clientOutputs(const QList<CallClientProcess*>& clients) {
    std::string out;
    for (CallClientProcess* c : clients)
        out += "--- " + c->name().toStdString() + ":\n" + c->output().toStdString() + "\n";
    return out;
}

QByteArray callClientField(const QByteArray& line, int index) {
    // Field 0 is the verb: in "PEER_AUDIO 1 5000" field 2 is "5000". Text with spaces spreads over
    // several fields, and an index past the end gives an empty array.
    const QList<QByteArray> fields = line.split(' ');
    return index < fields.size() ? fields.at(index) : QByteArray();
}

}  // namespace zelvora::test
