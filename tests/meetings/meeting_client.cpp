/*
 * Runs one meeting client that text commands steer and that answers in text lines. Start-up builds
 * the service graph, a window with the home page, the room engine and a signed-in session, and
 * then prints READY. Each command works through the widgets a user would press, or prints a value
 * read from the page, the meeting singletons or the engine. Meanwhile signals and a short timer
 * report status, member, first-frame and toast changes as they happen. Shutdown leaves a running
 * meeting before it ends the session.
 */
#include "meeting_client.h"

#include <QAbstractButton>
#include <QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <memory>

#include "account/session.h"
#include "account/session_manager.h"
#include "call_client/call_client.h"
#include "graph/service_graph.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_home_page.h"
#include "meetings/meeting_home_widgets.h"
#include "meetings/meeting_join.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/meeting_video_grid.h"
#include "meetings/meetings_install.h"
#include "net/api_client.h"
#include "net/websocket_service.h"
#include "platform/enum_text.h"
#include "platform/memory_key_store.h"
#include "platform/rtc/gst/gst_room_engine.h"
#include "platform/rtc/rtc_listener.h"
#include "platform/rtc/rtc_video_view.h"
#include "ui/modal_layer.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"
#include "ui/toast.h"
#include "ui/toast_view.h"

namespace zelvora::test {

namespace {

using namespace zelvora::meetings;

// Passed to startClientSession as its time limit: 60000 ms is one minute.
constexpr int kMeetingClientStartMs = 60000;
// First frames and toasts are found by polling, so their printed times can lag the real moment by
// about this interval, or longer when the event loop is busy.
constexpr int kMeetingClientSampleMs = 10;

// Wall-clock time since the epoch, so stamps printed by separate client processes on one machine
// share the same zero point and can be compared.
qint64 meetingClientNow() {
    return QDateTime::currentMSecsSinceEpoch();
}

void meetingClientSay(const QString& line) {
    sayClientLine(line);
}

// The home page with the title dialog answered by the driver's command.
class DrivenHomePage : public MeetingHomePage {
public:
    QString title;
    QCoro::Task<std::optional<QString>> askTitle(int) override {
        // The optional always holds a value, even for an empty title, so this dialog is never
        // answered as cancelled.
        const std::optional<QString> answer = title;
        co_return answer;
    }
};

// Holds the client's whole state. start() must have created the window before run() or page() is
// used, because both reach through home_ and navigator_ without a null check.
class MeetingClient : public QObject {
public:
    explicit MeetingClient(CallClientConfig config) : config_(std::move(config)) {}

    QCoro::Task<bool> start() {
        graph_ = makeClientGraph(config_, QStringLiteral("meet_"), credentialKeys_, passwordKeys_);

        MeetingJoinEnvironment& env = meetingJoinEnvironment();
        ApiClient* api = graph_->api.get();
        // The lambda keeps a raw pointer to an object graph_ owns, so the environment may use it
        // only while graph_ lives.
        env.api = [api]() -> ApiClient& { return *api; };
        const QString me = config_.userId;
        env.myUserId = [me] { return me; };
        // Reads password_ when the prompt is asked, not when it is installed, so it gives the
        // password of the latest create or join. With none given the answer is an empty string,
        // not nullopt, which would mean no answer at all.
        env.askPassword = [this](QWidget*, bool) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = password_;
            co_return answer;
        };
        env.askNewPassword = [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
            const std::optional<QString> answer = password_;
            co_return answer;
        };

        // The app's root: a navigator with the meetings home page at the bottom.
        home_ = new DrivenHomePage;
        navigator_ = showClientWindow(window_, QSize(1100, 760), home_);
        key_.setNavigator(navigator_);
        MeetingFloating::instance().setNavigatorKey(key_);
        MeetingSession::instance().setToastContext([this] { return &window_; });
        installMeetings(*graph_->sessions);
        // Connected before sign-in, so status or member changes during the rest of start-up are
        // printed too, possibly ahead of READY.
        watchMeeting();

        // The client may be destroyed while this coroutine is suspended; self turns null then, and
        // it has to be checked after each co_await before any member is touched.
        QPointer<MeetingClient> self(this);
        rtc::RtcEngine* shared = co_await rtc::RtcEngine::shared();
        if (!self) co_return false;
        // Only this engine type offers isCaptureOpen(), which the capture command needs; with
        // another engine the cast gives null and start-up fails.
        engine_ = qobject_cast<rtc::GstRoomEngine*>(shared);
        if (!engine_) co_return false;
        engine_->addListener(&listener_);
        // The signal's value is ignored, so enters_ grows by one on each emission, whatever result
        // it carries.
        connect(&listener_, &rtc::RtcListener::onEnterRoom, this, [this](qint64) { ++enters_; });

        const QPointer<QObject> owner(this);
        const bool signedIn = co_await startClientSession(
            graph_.get(), config_.userId, config_.token, owner, kMeetingClientStartMs);
        if (!signedIn || !self) co_return false;
        sampler_.setInterval(kMeetingClientSampleMs);
        connect(&sampler_, &QTimer::timeout, this, &MeetingClient::sample);
        sampler_.start();
        meetingClientSay(QStringLiteral("READY ") + config_.userId);
        co_return true;
    }

    // The sampler stops first so that no polled events are printed during teardown. The meeting is
    // left while the session still exists, and the graph check covers a stop after a start that
    // never built it.
    QCoro::Task<void> stop() {
        sampler_.stop();
        if (MeetingState::instance().isRunning())
            co_await MeetingSession::instance().leaveSequence();
        if (graph_ && graph_->sessions) co_await graph_->sessions->end();
    }

    // One command line; false for "quit".
    bool run(const QString& line) {
        // Words are split at spaces and have no quoting, so a title, label or password cannot
        // contain one. "create 0 weekly pw" gives type 0, title "weekly" and password "pw".
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // A blank line gets no OK or NO answer.
        if (words.isEmpty()) return true;
        const QString verb = words.first();
        if (verb == QLatin1String("quit")) return false;
        bool ok = true;
        if (verb == QLatin1String("create") && words.size() >= 3) {
            home_->title = words.at(2);
            // value() yields an empty string when the word is absent, so a password from an
            // earlier command is not carried over.
            password_ = words.value(3);
            // Title and password must be set before this call, since the flow asks for them. OK
            // then means only that the flow was begun; its outcome shows in later STATE or TOAST
            // lines.
            createFromHome(home_, words.at(1).toInt());
        } else if (verb == QLatin1String("join") && words.size() >= 2) {
            password_ = words.value(2);
            home_->codeField()->setText(words.at(1));
            home_->joinButton()->click();
        } else if (verb == QLatin1String("press") && words.size() >= 2) {
            // Works only while the meeting page is on top of the navigator; otherwise page() is
            // null and the answer is NO.
            MeetingBarButton* button = page() ? page()->barButton(words.at(1)) : nullptr;
            ok = button != nullptr;
            if (ok) button->click();
        } else if (verb == QLatin1String("sheet") && words.size() >= 2) {
            // Only the topmost modal layer is looked at, so an action sheet covered by another
            // layer is not found.
            ui::ModalLayer* layer = ui::ModalLayer::top();
            auto* sheet = layer ? qobject_cast<MeetingActionSheet*>(layer->content()) : nullptr;
            QAbstractButton* chosen = nullptr;
            for (QAbstractButton* b : sheet ? sheet->actionButtons() : QList<QAbstractButton*>{})
                if (b->text() == words.at(1)) chosen = b;
            ok = chosen != nullptr;
            if (ok) chosen->click();
        } else if (verb == QLatin1String("minimize")) {
            ok = page() != nullptr;
            if (ok) page()->minimizeButton()->click();
        } else if (verb == QLatin1String("restore")) {
            auto* floating =
                qobject_cast<QAbstractButton*>(MeetingFloating::instance().floatingWindow());
            ok = floating != nullptr;
            if (ok) floating->click();
        } else if (verb == QLatin1String("counts")) {
            QStringList parts{QStringLiteral("COUNTS"), QString::number(meetingClientNow())};
            // The map is sorted by user id, so the output order is stable, for example "COUNTS
            // 1000 u1=12 u2=0".
            const QMap<QString, qint64> shown = frames();
            for (auto it = shown.cbegin(); it != shown.cend(); ++it)
                parts << it.key() + QLatin1Char('=') + QString::number(it.value());
            meetingClientSay(parts.join(QLatin1Char(' ')));
        } else if (verb == QLatin1String("online")) {
            // Without a meeting page the text is blank, yet the command is still answered OK.
            meetingClientSay(QStringLiteral("ONLINE ") +
                             (page() && page()->subLine() ? page()->subLine()->text() : QString()));
        } else if (verb == QLatin1String("code")) {
            const std::optional<MeetingInfo> meeting = MeetingState::instance().currentMeeting();
            meetingClientSay(QStringLiteral("CODE ") + (meeting ? meeting->code : QString()));
        } else if (verb == QLatin1String("page")) {
            meetingClientSay(QStringLiteral("PAGE %1").arg(int(page() != nullptr)));
        } else if (verb == QLatin1String("enters")) {
            meetingClientSay(QStringLiteral("ENTERS %1").arg(enters_));
        } else if (verb == QLatin1String("capture")) {
            meetingClientSay(
                QStringLiteral("CAPTURE %1").arg(int(engine_ && engine_->isCaptureOpen())));
        } else if (verb == QLatin1String("state")) {
            reportState(MeetingState::instance().status());
        } else if (verb == QLatin1String("placeholder") && words.size() >= 2) {
            MeetingVideoTile* tile =
                page() && page()->grid() ? page()->grid()->remoteTile(words.at(1)) : nullptr;
            ok = tile != nullptr;
            if (ok)
                meetingClientSay(QStringLiteral("PLACEHOLDER %1 %2")
                                     .arg(words.at(1))
                                     .arg(int(tile->placeholderShown())));
        } else {
            // Reached by an unknown verb and also by a known one with too few words, such as
            // "join" without a code.
            ok = false;
        }
        // Printed after any result line of the same command, so a reader can take OK or NO as the
        // end of its direct answer.
        meetingClientSay((ok ? QStringLiteral("OK ") : QStringLiteral("NO ")) + line);
        return true;
    }

private:
    MeetingPage* page() const { return qobject_cast<MeetingPage*>(navigator_->top()); }

    // Frames each remote tile of the page on screen has shown.
    QMap<QString, qint64> frames() const {
        QMap<QString, qint64> out;
        MeetingVideoGrid* grid = page() ? page()->grid() : nullptr;
        if (!grid) return out;
        // Participants without a remote tile are left out, and the map is empty when the page is
        // not on top.
        for (const QString& user : MeetingTRTC::instance().participants().keys())
            if (MeetingVideoTile* tile = grid->remoteTile(user))
                out.insert(user, tile->view()->framesShown());
        return out;
    }

    void watchMeeting() {
        connect(&MeetingState::instance(), &MeetingState::statusChanged, this,
                &MeetingClient::reportState);
        connect(&MeetingTRTC::instance(), &MeetingTRTC::memberIdsChanged, this, [] {
            meetingClientSay(QStringLiteral("MEMBERS %1 %2")
                                 .arg(MeetingTRTC::instance().memberIds().size())
                                 .arg(meetingClientNow()));
        });
    }
    void reportState(MeetingStatus status) {
        // Forgetting the users lets the next meeting report their first frames again. The state
        // command comes through here too, and clears the set whenever the status is not active.
        if (status != MeetingStatus::active) firstFrames_.clear();
        meetingClientSay(
            QStringLiteral("STATE %1 %2").arg(enumName(status)).arg(meetingClientNow()));
    }

    // First frames on screen and the toasts, as they come.
    void sample() {
        const QMap<QString, qint64> shown = frames();
        for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
            // A tile counts once it has shown at least one frame; the set keeps later samples from
            // reporting that user again.
            if (it.value() > 0 && !firstFrames_.contains(it.key())) {
                firstFrames_.insert(it.key());
                meetingClientSay(
                    QStringLiteral("FIRST_FRAME %1 %2").arg(it.key()).arg(meetingClientNow()));
            }
        }
        auto* toast = qobject_cast<ToastView*>(currentToast());
        const QString text = toast ? toast->message() : QString();
        // A toast is printed when its text changes. Once it disappears lastToast_ becomes empty,
        // so the same text shown later is printed again, but a repeat that replaces it between two
        // samples goes unnoticed.
        if (text != lastToast_ && !text.isEmpty())
            meetingClientSay(QStringLiteral("TOAST %1 %2").arg(meetingClientNow()).arg(text));
        lastToast_ = text;
    }

    CallClientConfig config_;
    // Declared before graph_, which is built with them, so they are destroyed after it.
    MemoryKeyStore credentialKeys_, passwordKeys_;
    std::unique_ptr<ServiceGraph> graph_;
    QWidget window_;
    Navigator* navigator_ = nullptr;
    DrivenHomePage* home_ = nullptr;
    NavigatorKey key_;
    // Not owned here; the pointer clears itself if the engine is destroyed, and capture then
    // reports 0.
    QPointer<rtc::GstRoomEngine> engine_;
    rtc::RtcListener listener_;
    QTimer sampler_;
    QString password_;
    QString lastToast_;
    QSet<QString> firstFrames_;
    int enters_ = 0;
};

}  // namespace

int runMeetingClient() {
    const std::optional<CallClientConfig> config =
        CallClientConfig::decode(qEnvironmentVariable(kCallClientEnv));
    if (!config) {
        meetingClientSay(QStringLiteral("FAILED no config in ") + QLatin1String(kCallClientEnv));
        // Exit code 2 marks a missing or undecodable config, before any client is built.
        return 2;
    }
    QDir().mkpath(config->dir);
    // The lambdas below hold references to this object, so it has to outlive the runDrivenClient
    // call.
    MeetingClient client(*config);
    DrivenClient driven;
    driven.start = [&client] { return client.start(); };
    driven.run = [&client](const QString& line) { return client.run(line); };
    driven.stop = [&client] { return client.stop(); };
    driven.failure = QStringLiteral("the client did not start");
    return runDrivenClient(driven);
}

}  // namespace zelvora::test
