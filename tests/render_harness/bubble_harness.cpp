// Usage: render_bubble_harness [--shots DIR] [--dark]
// With ZELVORA_SERVER_URL set (scripts/run.sh prints it) it signs in to that
// server; otherwise it starts the devserver in-process with the default seed,
// whose alice–bob conversation holds a message of every content type.
// With --shots it drives the bubbles itself (right click on markdown,
// recall, copy a code block, the menu near the bottom edge) and saves
// screenshots, light and dark; otherwise it stays open for a person to try.
#include <QApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "account/login_flow.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "async.h"
#include "dev_server.h"
#include "graph/service_graph.h"
#include "net/net_settings.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/memory_key_store.h"
#include "render/bubble_host.h"
#include "render/code_block_view.h"
#include "render/message_action_menu.h"
#include "render/message_bubble.h"
#include "store/auxiliary_dao.h"
#include "store/change_feed.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "ui/navigator.h"
#include "ui/toast.h"

using namespace zelvora;
using namespace zelvora::render;

namespace {

// Used both as the limit of the history request and as the page size read from the store, so the
// page can hold everything that was asked for.
constexpr int kShownMessages = 100;

// Polls cond between short turns of the event loop and returns false on timeout. cond is tested
// before the deadline, so a condition met in the last turn still counts. cond may run the event
// loop itself, as the callers below do, so the total can exceed ms.
bool spinUntil(const std::function<bool()>& cond, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Runs a nested event loop instead of sleeping, so sockets, timers and painting go on. Slots such
// as rebuild can therefore run inside a pause.
void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// No timestamp gives an empty label; otherwise the time is shown in the local time zone.
QString timeLabel(std::optional<qint64> createdAt) {
    if (!createdAt) return {};
    return QDateTime::fromMSecsSinceEpoch(*createdAt).toString(QStringLiteral("HH:mm"));
}

// A stored message as the chat page's copy of the record.
QJsonObject pageRecord(const store::Message& m, const QString& me) {
    // isMe is not stored; it is worked out by comparing the sender with the signed-in user.
    QJsonObject r{{"id", m.id},
                  {"conversationId", m.conversationId},
                  {"senderId", m.senderId},
                  {"content", m.content},
                  {"contentType", m.contentType},
                  {"seqId", m.seqId},
                  {"isRecalled", m.isRecalled},
                  {"isMe", m.senderId == me},
                  {"time", timeLabel(m.createdAt)}};
    // The quoted message may be stored as an object or as JSON text. Text is parsed first, and if
    // it isn't a valid JSON object the key is left out, so a reader finds either an object or
    // nothing.
    if (m.replyTo.isObject()) {
        r.insert("replyTo", m.replyTo);
    } else if (m.replyTo.isString()) {
        const QJsonDocument d = QJsonDocument::fromJson(m.replyTo.toString().toUtf8());
        if (d.isObject()) r.insert("replyTo", d.object());
    }
    return r;
}

// Plays the chat page's part for the bubbles. Most requests are only logged; pinning, unpinning,
// sending a frame and deleting a pending message really reach the session's socket or database. It
// borrows the session by reference, so the session must still exist whenever a bubble calls in.
class HarnessHost : public BubbleHost {
public:
    HarnessHost(Session& session, QString groupId)
        : session_(session),
          ws_(session.socket()),
          db_(session.db()),
          groupId_(std::move(groupId)) {}
    void onReply(const QJsonObject& m) override { note("reply to " + m.value("id").toString()); }
    void onStartCall(int t) override { note(QStringLiteral("start call %1").arg(t)); }
    void onResend(const QString& id) override { note("resend " + id); }
    void onRemoveLocal(const QString& id) override { note("remove local " + id); }
    void onToggleSelect(const QJsonObject&) override {}
    void onEnterMultiSelect(const QJsonObject&) override { note("multi-select"); }
    // Only the request goes out; nothing is changed locally. A resulting change in the store
    // reaches the screen through the change feed and rebuild.
    void onPin(const QString& id) override {
        ws_.send(QJsonObject{
            {"type", "pin_message"}, {"conversationId", conversationId}, {"messageId", id}});
    }
    void onUnpin(const QString& id) override {
        ws_.send(QJsonObject{
            {"type", "unpin_message"}, {"conversationId", conversationId}, {"messageId", id}});
    }
    void insertMention(const QString& id, const QString& name) override {
        note("mention " + id + " " + name);
    }
    void jumpToQuotedMessage(const QString& id) override { note("jump to " + id); }
    // There is no dialog: the group found at start-up is the answer at once, or nullopt if none
    // was found.
    QCoro::Task<std::optional<QJsonObject>> openForwardPicker(QString) override {
        if (groupId_.isEmpty()) co_return std::nullopt;
        co_return QJsonObject{{"id", groupId_}};
    }
    // The co_return is what makes this body a coroutine; without it, it would be an ordinary
    // function that returns no Task.
    QCoro::Task<void> openReportDialog(QString target, QString kind) override {
        note("report " + kind + " " + target);
        co_return;
    }
    void sendFrame(const QJsonObject& frame) override {
        note("frame " + frame.value("type").toString());
        ws_.send(frame);
    }
    // id is taken by value because a coroutine keeps its parameters in its frame; a reference
    // could be dead by the time it resumes.
    QCoro::Task<void> deletePendingMessage(QString id) override {
        co_await db_.auxiliary().deletePendingMessage(id);
    }
    // Without a current user this falls back to an empty object and so to an empty string.
    QString ownAvatarUrl() const override {
        return session_.currentUser().value_or(QJsonObject()).value("avatarUrl").toString();
    }
    // Static, so main can log failures before a host exists.
    static void note(const QString& text) { logLine(QStringLiteral("[Harness]"), text); }

    // Set by main after construction; the pin and unpin frames read it.
    QString conversationId;

private:
    Session& session_;
    WebSocketService& ws_;
    DatabaseService& db_;
    QString groupId_;
};

// Both roles are set on every call, so switching back and forth leaves nothing of the other theme
// behind. The remaining palette roles stay as they were.
void applyTheme(QApplication& app, bool dark) {
    QPalette p = app.palette();
    p.setColor(QPalette::Window, dark ? QColor(0x0D, 0x11, 0x17) : QColor(0xED, 0xF3, 0xFF));
    p.setColor(QPalette::WindowText, dark ? QColor(0xF0, 0xF6, 0xFC) : QColor(0x1F, 0x1F, 0x1F));
    app.setPalette(p);
}

}  // namespace

// Runs in a fixed order: find or start a server, sign in, wait for the socket, find the
// conversation, fetch its history, build the page. Only then does it hand over to a person or run
// the script. A failure to start the server, sign in, authenticate or find the conversation ends
// it with 1.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoraBubbleHarness"));
    const QStringList args = app.arguments();
    // indexOf gives -1 when the flag is absent, and index 0 is the program itself. With "--shots"
    // as the last argument there is no folder to read, so shots stays empty and the window stays
    // open as if the flag were missing.
    const int shotsAt = args.indexOf(QStringLiteral("--shots"));
    const QString shots =
        shotsAt > 0 && shotsAt + 1 < args.size() ? args.at(shotsAt + 1) : QString();
    bool dark = args.contains(QStringLiteral("--dark"));
    NetSettings::setAllowInsecure(true);
    Navigator::setAnimationsEnabled(false);

    // The server: the one scripts/run.sh started, or our own.
    std::unique_ptr<DevServer> own;
    // An unset variable and an empty one both read as empty, and both lead to the in-process
    // server.
    QString origin = qEnvironmentVariable("ZELVORA_SERVER_URL");
    QString groupId;
    if (origin.isEmpty()) {
        own = std::make_unique<DevServer>();
        // The seed is loaded only if the start succeeded, and the origin is read after that, since
        // no address is fixed beforehand.
        if (!own->start(0) || !own->loadSeed(DevServer::defaultSeed())) {
            HarnessHost::note("devserver failed: " + own->lastError());
            return 1;
        }
        own->setOfferProtobuf(false);
        origin = own->origin();
    }

    // The process-wide services and the session manager, as the app has them;
    // credentials stay in memory so a try-out leaves nothing in the keyring.
    QTemporaryDir dir;
    // Declared before the graph, which is given a pointer to it. Locals are destroyed in reverse
    // order, so the keys and the temporary folder outlast the graph.
    MemoryKeyStore keys;
    test::ServiceGraph::Options options;
    options.dir = dir.path();
    options.prefsPrefix = QStringLiteral("harness_");
    options.apiBaseUrl = origin + QStringLiteral("/appserver");
    options.socketUrl = QString(origin).replace(QStringLiteral("http"), QStringLiteral("ws")) +
                        QStringLiteral("/websocket");
    // The graph's own socket stays off; the one used below belongs to the session.
    options.socket = false;
    options.account = true;
    options.credentialKeys = &keys;
    options.passwordKeys = &keys;
    test::ServiceGraph graph(options);

    // Signs in as alice through the login code the login page uses.
    LoginFlow flow(*graph.services);
    const LoginOutcome outcome = test::await(
        flow.submit(QStringLiteral("alice"), QStringLiteral("alice123"), [] { return true; }));
    // Both are checked because current() is dereferenced just below.
    if (outcome.kind != LoginOutcome::Kind::signedIn || !graph.sessions->current()) {
        HarnessHost::note("sign-in failed: " + outcome.errorText);
        return 1;
    }
    const QString me = outcome.userId;
    // These references point into the current session and hold until it is ended at the bottom.
    Session& session = *graph.sessions->current();
    WebSocketService& ws = session.socket();
    DatabaseService& db = session.db();
    // The history request below goes over this socket, so sign-in on the socket has to be through
    // first.
    if (!spinUntil([&] { return ws.authenticated(); })) return 1;

    // The one-to-one conversation with bob, and a group to forward to.
    QString conversationId;
    // Rows reach the store some time after sign-in, so the query is repeated until the wanted peer
    // turns up. The return value isn't needed, as the empty id tells the same. groupId is whatever
    // group was stored by that same look and may stay empty.
    spinUntil([&] {
        const QList<store::Conversation> rows = test::await(db.conversations().getConversations());
        for (const store::Conversation& c : rows) {
            const QString peer = c.peerUserName.value_or(QString());
            // Type 0 is one-to-one and 1 is a group. A row without a type equals neither and is
            // passed over. The peer may be listed under either of two names.
            if (c.type == 0 && (peer == QLatin1String("bob") || peer == QStringLiteral("王大伟")))
                conversationId = c.id;
            if (c.type == 1) groupId = c.id;
        }
        return !conversationId.isEmpty();
    });
    if (conversationId.isEmpty()) {
        // Lists what was found instead, so the log shows why nothing matched.
        for (const store::Conversation& c : test::await(db.conversations().getConversations()))
            HarnessHost::note(QStringLiteral("conversation %1 type %2 peer %3")
                                  .arg(c.id)
                                  .arg(c.type.value_or(-1))
                                  .arg(c.peerUserName.value_or("-")));
        HarnessHost::note("no conversation with bob");
        return 1;
    }
    // The sign-in fetched the newest page; the whole conversation is wanted.
    ws.send(QJsonObject{
        {"type", "get_history"}, {"conversationId", conversationId}, {"limit", kShownMessages}});
    QList<store::Message> stored;
    // Starts at -1 because no size can equal it, so the first look never counts as settled. Sizes
    // of 20, 60, 60 settle on the third look. If the time runs out first, the harness goes on with
    // the rows it has.
    qsizetype seen = -1;
    spinUntil([&] {
        // Settled once two looks 300 ms apart find the same number of rows.
        pause(300);
        stored = test::await(db.messages().loadMessagesPage(conversationId, kShownMessages));
        const bool settled = stored.size() == seen && !stored.isEmpty();
        seen = stored.size();
        return settled;
    });

    applyTheme(app, dark);
    // Built only now because it takes its own copy of groupId, which must be known by then.
    HarnessHost host(session, groupId);
    host.conversationId = conversationId;
    Navigator nav;
    nav.resize(1200, 800);
    navigatorKey().setNavigator(&nav);
    auto* page = new QWidget;
    auto* pageBox = new QVBoxLayout(page);
    pageBox->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    pageBox->addWidget(scroll);
    nav.push(Route{page, RouteTransition::none});

    // Plain pointers to widgets owned by the current column; they are good only until the next
    // rebuild.
    QList<MessageBubble*> bubbles;
    // Reads the page again and builds a new column from scratch instead of patching bubbles, so a
    // recall or pin shows up exactly as it was stored.
    auto rebuild = [&] {
        stored = test::await(db.messages().loadMessagesPage(conversationId, kShownMessages));
        auto* column = new QWidget;
        auto* box = new QVBoxLayout(column);
        box->setSpacing(0);
        // The stretch comes first, so a short conversation sits at the bottom of the view.
        box->addStretch(1);
        bubbles.clear();
        // Walks the page backwards to put its first row at the bottom; bubbles.last() is therefore
        // the lowest one on screen.
        for (auto it = stored.crbegin(); it != stored.crend(); ++it) {
            BubbleInputs in;
            in.message = pageRecord(*it, me);
            in.conversation = QJsonObject{{"id", conversationId}, {"type", 0}};
            in.currentUserId = me;
            in.canPin = true;
            auto* b = new MessageBubble(in, &host);
            box->addWidget(b);
            bubbles.append(b);
        }
        // QScrollArea deletes the widget it held before, and the old bubbles go with it, which is
        // why the list was cleared and refilled above.
        scroll->setWidget(column);
    };
    rebuild();
    QTimer refresh;
    // start() on a running timer begins the 200 ms again, so a burst of changes causes one
    // rebuild. Changes at 0, 100 and 150 ms rebuild once, at about 350 ms.
    refresh.setSingleShot(true);
    refresh.setInterval(200);
    QObject::connect(&refresh, &QTimer::timeout, &app, rebuild);
    QObject::connect(&db.changeFeed(), &store::ChangeFeed::messagesChanged, &app,
                     [&](const QStringList& ids) {
                         // Changes to other conversations don't touch this page.
                         if (ids.contains(conversationId)) refresh.start();
                     });
    nav.setWindowTitle(QStringLiteral("Zelvora bubbles — 林小雨 与 王大伟"));
    nav.show();
    HarnessHost::note(QStringLiteral("%1 messages shown").arg(bubbles.size()));
    if (shots.isEmpty()) return app.exec();

    // --- the scripted try-out, light then dark --------------------------------------
    QDir().mkpath(shots);
    // The 450 ms outlast the 200 ms refresh delay, so a rebuild already waiting is done before the
    // grab. dark is captured by reference, so the file prefix follows the theme of the running
    // pass.
    auto shot = [&](const QString& name) {
        pause(450);
        nav.grab().save(
            QDir(shots).filePath((dark ? QStringLiteral("dark_") : QStringLiteral("light_")) +
                                 name + QStringLiteral(".png")));
    };
    // Returns the topmost match, or nullptr, in which case the step that wanted it is skipped. The
    // result must not be kept across a rebuild.
    auto find = [&](const std::function<bool(const QJsonObject&)>& want) -> MessageBubble* {
        for (MessageBubble* b : bubbles)
            if (want(b->inputs().message)) return b;
        return nullptr;
    };
    // Accepts a null bubble or one whose menu is already gone.
    auto closeMenu = [](MessageBubble* b) {
        if (b && b->menu()) b->menu()->dismissMessageMenu({}, true);
        pause(100);
    };
    // The first pass uses the theme from the command line and the second the opposite one, so with
    // --dark the dark shots come first.
    for (int pass = 0; pass < 2; ++pass) {
        scroll->verticalScrollBar()->setValue(0);
        shot(QStringLiteral("01_conversation_top"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shot(QStringLiteral("02_conversation_bottom"));

        // Right click on the markdown message with the table.
        if (MessageBubble* md = find([](const QJsonObject& m) {
                // The pipe picks out a message with a table among those of type 17.
                return m.value("contentType").toInt() == 17 &&
                       m.value("content").toString().contains("|");
            })) {
            // The pause lets the scroll take effect before the position is mapped to the screen.
            scroll->ensureWidgetVisible(md, 0, 80);
            pause(100);
            md->showMessageMenu(md->mapToGlobal(md->contentRect().center()));
            shot(QStringLiteral("03_markdown_menu"));
            closeMenu(md);
            // Copy its code block.
            const auto copy = md->contentElementCentre(ContentHit::Kind::text, 0);
            // The copy button is found by its label, as its index depends on the content. Stopping
            // at the first match copies one block only.
            for (int i = 0; i < md->controlCount(); ++i)
                if (md->controlName(i) == QStringLiteral("复制")) {
                    QTest::mouseClick(md, Qt::LeftButton, {}, md->controlRect(i).center());
                    break;
                }
            (void)copy;
            shot(QStringLiteral("04_code_copied"));
        }
        // Recall an own message.
        if (MessageBubble* own = find([&](const QJsonObject& m) {
                // Skipping recalled messages matters in the second pass: the one recalled in the
                // first pass no longer fits, so another is taken, or the step is left out if there
                // is none.
                return m.value("isMe").toBool() && m.value("contentType").toInt() == 17 &&
                       !m.value("isRecalled").toBool();
            })) {
            scroll->ensureWidgetVisible(own, 0, 80);
            pause(100);
            own->showMessageMenu(own->mapToGlobal(own->contentRect().center()));
            shot(QStringLiteral("05_own_menu"));
            MessageActionMenu* menu = own->menu();
            // -1 stands for no menu as well as for a menu without this entry; then nothing is
            // clicked, but the shot is still taken.
            const int at = menu ? menu->labels().indexOf(QStringLiteral("撤回")) : -1;
            if (at >= 0)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(at).center().toPoint());
            pause(800);  // the recall comes back and the list is rebuilt
            // The rebuild may have deleted own by now, so only the scroll area is used from here
            // on.
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            shot(QStringLiteral("06_after_recall"));
        }
        // The menu of the last message, near the bottom edge.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        pause(100);
        if (!bubbles.isEmpty()) {
            MessageBubble* last = bubbles.last();
            // Four pixels above the lower edge keeps the point inside the content while leaving
            // little room below it for the menu.
            const QPoint near(last->contentRect().center().x(), last->contentRect().bottom() - 4);
            last->showMessageMenu(last->mapToGlobal(near));
            shot(QStringLiteral("07_menu_bottom_edge"));
            closeMenu(last);
        }
        // Keeps a toast from this pass out of the first shots of the next.
        dismissToast();
        // Flipped before the theme is applied and the bubbles are rebuilt, so the new ones are
        // created under the new palette.
        dark = !dark;
        applyTheme(app, dark);
        rebuild();
    }
    // Awaited so that ending the session is complete while the graph, the keys and the server
    // still exist.
    test::await(graph.sessions->end());
    return 0;
}
