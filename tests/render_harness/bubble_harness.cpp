// Usage: render_bubble_harness [--shots DIR] [--dark]
// With ZELVORA_SERVER_URL set (scripts/run.sh prints it) it signs in to that
// server; otherwise it starts the devserver in-process with the default seed
// and adds a message of every content type to the alice–bob conversation.
// With --shots it drives the bubbles itself (right click on markdown,
// recall, copy a code block, the menu near the bottom edge) and saves
// screenshots, light and dark; otherwise it stays open for a person to try.
#include <QApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "account/account_session_hooks.h"
#include "account/login_flow.h"
#include "account/push_service.h"
#include "account/saved_accounts_service.h"
#include "account/secure_store.h"
#include "account/session_services.h"
#include "dev_server.h"
#include "net/api_client.h"
#include "net/connectivity_monitor.h"
#include "net/device_identity.h"
#include "net/net_settings.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/memory_key_store.h"
#include "platform/preferences.h"
#include "render/bubble_host.h"
#include "render/code_block_view.h"
#include "render/message_action_menu.h"
#include "render/message_bubble.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "ui/navigator.h"
#include "ui/toast.h"

using namespace zelvora;
using namespace zelvora::render;

namespace {

class QuietConnectivity : public ConnectivityMonitor {
public:
    void start() override {}
};

bool spinUntil(const std::function<bool()>& cond, int ms = 15000) {
    QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A message of every content type in the alice–bob conversation.
void seedEveryType(DevServer& server, const QString& conv, const QString& alice,
                   const QString& bob) {
    auto add = [&](const QString& from, const QString& content, int type) {
        server.addMessage(conv, from, content, type);
    };
    auto json = [](const QJsonObject& o) {
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    };
    add(bob, QStringLiteral("资料在这里 https://example.com/docs/intro 看完告诉我"), 0);
    add(alice,
        json({{"url", "https://picsum.photos/seed/a/320/200"}, {"width", 320}, {"height", 200}}),
        1);
    add(bob, json({{"url", "https://example.com/voice/1.m4a"}, {"duration", 7}}), 2);
    add(alice,
        json({{"url", "https://example.com/v/1.mp4"},
              {"thumbnailUrl", "https://picsum.photos/seed/v/320/180"}}),
        3);
    add(bob,
        json({{"url", "https://example.com/f/report.pdf"},
              {"name", QStringLiteral("季度报告.pdf")},
              {"size", 204800}}),
        4);
    const char* reasons[] = {"completed", "rejected", "cancelled", "busy", "timeout"};
    for (int i = 0; i < 5; ++i)
        add(i % 2 ? bob : alice,
            json({{"callType", i % 2}, {"duration", i == 0 ? 125 : 0}, {"reason", reasons[i]}}), 5);
    add(bob, QStringLiteral("你们已成为好友，现在可以开始聊天了"), 6);
    add(alice, json({{"url", "https://picsum.photos/seed/s/120/120"}}), 8);
    add(alice,
        json({{"transferId", "t1"}, {"amount", 100}, {"receiverName", QStringLiteral("王大伟")}}),
        10);
    add(bob, json({{"redPacketId", "r1"}, {"greeting", QStringLiteral("恭喜发财")}}), 11);
    add(bob,
        json({{"notifType", "deposit"},
              {"title", QStringLiteral("充值到账")},
              {"detail", QStringLiteral("100 积分")}}),
        12);
    add(alice, json({{"name", QStringLiteral("林小雨")}, {"userId", alice}}), 13);
    add(bob, json({{"name", QStringLiteral("周末爬山群")}, {"isGroup", true}}), 14);
    add(alice,
        json({{"title", QStringLiteral("群聊的聊天记录")},
              {"summary", QJsonArray{"a: 1"}},
              {"messages", QJsonArray()}}),
        15);
    add(bob, json({{"meetingId", "m1"}, {"title", QStringLiteral("周会")}, {"status", "active"}}),
        16);
    add(bob,
        QStringLiteral("## 本周进度\n\n| 模块 | 负责人 | 状态 |\n|---|---|---|\n| 消息 | 林小雨 | "
                       "完成 |\n| 会议 | 王大伟 | 进行中 |\n\n"
                       "配置如下：\n\n```json\n{\n  \"retry\": 3,\n  \"timeoutMs\": 30000,\n  "
                       "\"nodes\": [\"a\", \"b\"]\n}\n```"),
        17);
    add(alice, QStringLiteral("好的，我这边**今天**处理完 `bug-42`。"), 17);
}

QString timeLabel(std::optional<qint64> createdAt) {
    if (!createdAt) return {};
    return QDateTime::fromMSecsSinceEpoch(*createdAt).toString(QStringLiteral("HH:mm"));
}

// A stored message as the chat page's copy of the record.
QJsonObject pageRecord(const store::Message& m, const QString& me) {
    QJsonObject r{{"id", m.id},
                  {"conversationId", m.conversationId},
                  {"senderId", m.senderId},
                  {"content", m.content},
                  {"contentType", m.contentType},
                  {"seqId", m.seqId},
                  {"isRecalled", m.isRecalled},
                  {"isMe", m.senderId == me},
                  {"time", timeLabel(m.createdAt)}};
    if (m.replyTo.isObject()) {
        r.insert("replyTo", m.replyTo);
    } else if (m.replyTo.isString()) {
        const QJsonDocument d = QJsonDocument::fromJson(m.replyTo.toString().toUtf8());
        if (d.isObject()) r.insert("replyTo", d.object());
    }
    return r;
}

class HarnessHost : public BubbleHost {
public:
    HarnessHost(WebSocketService& ws, DatabaseService& db, QString groupId)
        : ws_(ws), db_(db), groupId_(std::move(groupId)) {}
    void onReply(const QJsonObject& m) override { note("reply to " + m.value("id").toString()); }
    void onStartCall(int t) override { note(QStringLiteral("start call %1").arg(t)); }
    void onResend(const QString& id) override { note("resend " + id); }
    void onRemoveLocal(const QString& id) override { note("remove local " + id); }
    void onToggleSelect(const QJsonObject&) override {}
    void onEnterMultiSelect(const QJsonObject&) override { note("multi-select"); }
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
    QCoro::Task<std::optional<QJsonObject>> openForwardPicker(QString) override {
        if (groupId_.isEmpty()) co_return std::nullopt;
        co_return QJsonObject{{"id", groupId_}};
    }
    QCoro::Task<void> openReportDialog(QString target, QString kind) override {
        note("report " + kind + " " + target);
        co_return;
    }
    void sendFrame(const QJsonObject& frame) override {
        note("frame " + frame.value("type").toString());
        ws_.send(frame);
    }
    QCoro::Task<void> deletePendingMessage(QString id) override {
        co_await db_.auxiliary().deletePendingMessage(id);
    }
    QString ownAvatarUrl() const override {
        return ws_.currentUser().value_or(QJsonObject()).value("avatarUrl").toString();
    }
    static void note(const QString& text) { logLine(QStringLiteral("[Harness]"), text); }

    QString conversationId;

private:
    WebSocketService& ws_;
    DatabaseService& db_;
    QString groupId_;
};

void applyTheme(QApplication& app, bool dark) {
    QPalette p = app.palette();
    p.setColor(QPalette::Window, dark ? QColor(0x0D, 0x11, 0x17) : QColor(0xED, 0xF3, 0xFF));
    p.setColor(QPalette::WindowText, dark ? QColor(0xF0, 0xF6, 0xFC) : QColor(0x1F, 0x1F, 0x1F));
    app.setPalette(p);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ZelvoraBubbleHarness"));
    const QStringList args = app.arguments();
    const int shotsAt = args.indexOf(QStringLiteral("--shots"));
    const QString shots =
        shotsAt > 0 && shotsAt + 1 < args.size() ? args.at(shotsAt + 1) : QString();
    bool dark = args.contains(QStringLiteral("--dark"));
    NetSettings::setAllowInsecure(true);
    Navigator::setAnimationsEnabled(false);

    // The server: the one scripts/run.sh started, or our own.
    std::unique_ptr<DevServer> own;
    QString origin = qEnvironmentVariable("ZELVORA_SERVER_URL");
    QString groupId;
    if (origin.isEmpty()) {
        own = std::make_unique<DevServer>();
        if (!own->start(0) || !own->loadSeed(DevServer::defaultSeed())) {
            HarnessHost::note("devserver failed: " + own->lastError());
            return 1;
        }
        own->setOfferProtobuf(false);
        const QString alice = own->userIdByName("alice");
        const QString bob = own->userIdByName("bob");
        seedEveryType(*own, own->addDirectConversation(alice, bob), alice, bob);
        origin = own->origin();
    }

    QTemporaryDir dir;
    Preferences prefs(dir.filePath("prefs.ini"), "harness_");
    MemoryKeyStore keys;
    SecureStore secure(QStringLiteral("harness_"), keys);
    DatabaseService db(dir.filePath("db"));
    ApiClient api(origin + QStringLiteral("/appserver"));
    DeviceIdentity device(prefs);
    SavedAccountsService accounts(dir.filePath("shared"), keys, QStringLiteral("harness"));
    PushService push(api, prefs);
    QuietConnectivity connectivity;
    WsHooks hooks;
    hooks.session = std::make_shared<AccountSessionHooks>(secure, accounts);
    WebSocketService ws(db, api, prefs, device, connectivity, hooks);
    ws.setUrl(QString(origin).replace(QStringLiteral("http"), QStringLiteral("ws")) +
              QStringLiteral("/websocket"));
    SessionServices services{api, secure, prefs, db, ws, accounts, push, device};

    // Signs in as alice through the login code the login page uses.
    LoginFlow flow(services);
    const LoginOutcome outcome = QCoro::waitFor(
        flow.submit(QStringLiteral("alice"), QStringLiteral("alice123"), [] { return true; }));
    if (outcome.kind != LoginOutcome::Kind::signedIn) {
        HarnessHost::note("sign-in failed: " + outcome.errorText);
        return 1;
    }
    const QString me = outcome.userId;
    if (!spinUntil([&] { return ws.authenticated(); })) return 1;

    // The one-to-one conversation with bob, and a group to forward to.
    QString conversationId;
    spinUntil([&] {
        const QList<store::Conversation> rows =
            QCoro::waitFor(db.conversations().getConversations());
        for (const store::Conversation& c : rows) {
            const QString peer = c.peerUserName.value_or(QString());
            if (c.type == 0 && (peer == QLatin1String("bob") || peer == QStringLiteral("王大伟")))
                conversationId = c.id;
            if (c.type == 1) groupId = c.id;
        }
        return !conversationId.isEmpty();
    });
    if (conversationId.isEmpty()) {
        for (const store::Conversation& c : QCoro::waitFor(db.conversations().getConversations()))
            HarnessHost::note(QStringLiteral("conversation %1 type %2 peer %3")
                                  .arg(c.id)
                                  .arg(c.type.value_or(-1))
                                  .arg(c.peerUserName.value_or("-")));
        HarnessHost::note("no conversation with bob");
        return 1;
    }
    QList<store::Message> stored;
    spinUntil([&] {
        stored = QCoro::waitFor(db.messages().loadMessagesPage(conversationId, 100));
        return stored.size() >= 6;
    });

    applyTheme(app, dark);
    HarnessHost host(ws, db, groupId);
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

    QList<MessageBubble*> bubbles;
    auto rebuild = [&] {
        stored = QCoro::waitFor(db.messages().loadMessagesPage(conversationId, 100));
        auto* column = new QWidget;
        auto* box = new QVBoxLayout(column);
        box->setSpacing(0);
        box->addStretch(1);
        bubbles.clear();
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
        scroll->setWidget(column);
    };
    rebuild();
    QTimer refresh;
    refresh.setSingleShot(true);
    refresh.setInterval(200);
    QObject::connect(&refresh, &QTimer::timeout, &app, rebuild);
    QObject::connect(&ws, &WebSocketService::messageEvents, &app, [&] { refresh.start(); });
    nav.setWindowTitle(QStringLiteral("Zelvora bubbles — 林小雨 与 王大伟"));
    nav.show();
    HarnessHost::note(QStringLiteral("%1 messages shown").arg(bubbles.size()));
    if (shots.isEmpty()) return app.exec();

    // --- the scripted try-out, light then dark --------------------------------------
    QDir().mkpath(shots);
    auto shot = [&](const QString& name) {
        pause(450);
        nav.grab().save(
            QDir(shots).filePath((dark ? QStringLiteral("dark_") : QStringLiteral("light_")) +
                                 name + QStringLiteral(".png")));
    };
    auto find = [&](const std::function<bool(const QJsonObject&)>& want) -> MessageBubble* {
        for (MessageBubble* b : bubbles)
            if (want(b->inputs().message)) return b;
        return nullptr;
    };
    auto closeMenu = [](MessageBubble* b) {
        if (b && b->menu()) b->menu()->dismissMessageMenu({}, true);
        pause(100);
    };
    for (int pass = 0; pass < 2; ++pass) {
        scroll->verticalScrollBar()->setValue(0);
        shot(QStringLiteral("01_conversation_top"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shot(QStringLiteral("02_conversation_bottom"));

        // Right click on the markdown message with the table.
        if (MessageBubble* md = find([](const QJsonObject& m) {
                return m.value("contentType").toInt() == 17 &&
                       m.value("content").toString().contains("|");
            })) {
            scroll->ensureWidgetVisible(md, 0, 80);
            pause(100);
            md->showMessageMenu(md->mapToGlobal(md->contentRect().center()));
            shot(QStringLiteral("03_markdown_menu"));
            closeMenu(md);
            // Copy its code block.
            const auto copy = md->contentElementCentre(ContentHit::Kind::text, 0);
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
                return m.value("isMe").toBool() && m.value("contentType").toInt() == 17 &&
                       !m.value("isRecalled").toBool();
            })) {
            scroll->ensureWidgetVisible(own, 0, 80);
            pause(100);
            own->showMessageMenu(own->mapToGlobal(own->contentRect().center()));
            shot(QStringLiteral("05_own_menu"));
            MessageActionMenu* menu = own->menu();
            const int at = menu ? menu->labels().indexOf(QStringLiteral("撤回")) : -1;
            if (at >= 0)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->itemRect(at).center().toPoint());
            pause(800);  // the recall comes back and the list is rebuilt
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            shot(QStringLiteral("06_after_recall"));
        }
        // The menu of the last message, near the bottom edge.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        pause(100);
        if (!bubbles.isEmpty()) {
            MessageBubble* last = bubbles.last();
            const QPoint near(last->contentRect().center().x(), last->contentRect().bottom() - 4);
            last->showMessageMenu(last->mapToGlobal(near));
            shot(QStringLiteral("07_menu_bottom_edge"));
            closeMenu(last);
        }
        dismissToast();
        dark = !dark;
        applyTheme(app, dark);
        rebuild();
    }
    ws.disconnect();
    return 0;
}
