/*
 * Turns incoming message frames into desktop notifications while the application is in the
 * background, and opens chats from clicks and push payloads. A frame goes from onNewMessageNotify
 * to the pacer, which calls back into showMessageNotification; a click brings the conversation id
 * back to openChatFromNotification. These paths share sync_, which can become null during a
 * co_await, so the opening coroutines test it again after resuming. start supplies the navigator
 * key and attach the session; a click opens nothing until both are there.
 */
#include "app/desktop_notification_service.h"

#include <QGuiApplication>

#include "app/announce_pacer.h"
#include "app/chat_opener.h"
#include "app/incoming_message.h"
#include "app/notification_preview.h"
#include "app/placeholder_pages.h"
#include "net/websocket_service.h"
#include "platform/desktop_notifier.h"
#include "platform/freedesktop_notifier.h"
#include "platform/log.h"
#include "platform/notification_sound.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"

namespace zelvora {

namespace {
const QString kDesktopNotificationServiceTag = QStringLiteral("[DesktopNotification]");

// Folds a missing value and an empty one into the same result, so callers need one isEmpty() test
// before trying the next name.
QString nonEmpty(const std::optional<QString>& v) {
    return v && !v->isEmpty() ? *v : QString();
}

// The chat page's own state clears the open conversation when it closes; a
// page that does not must not leave it set, nor may no page at all.
void clearActiveWhenClosed(QWidget* page, sync::SyncService* sync, const QString& id) {
    if (!sync) return;
    if (!page) {  // nothing opened: the conversation is not the open one
        sync->clearActiveConversationId(id);
        return;
    }
    // With sync as the context object the connection ends when sync is destroyed, so the lambda
    // cannot run on a dangling pointer if the page outlives the session.
    QObject::connect(page, &QObject::destroyed, sync,
                     [sync, id] { sync->clearActiveConversationId(id); });
}
}  // namespace

DesktopNotificationService::DesktopNotificationService(DesktopNotifier* notifier, QObject* parent)
    : QObject(parent), notifier_(notifier) {
    // The database is fetched through a callback because attach can change or remove the session
    // during the pacer's lifetime.
    pacer_ = new AnnouncePacer(
        [this] { return sync_ ? &sync_->db() : nullptr; },
        [this](const QString& conversationId, const QJsonObject& data) -> QCoro::Task<void> {
            // The window may have come forward, or the conversation been
            // opened, meanwhile.
            if (lifecycle_ == Qt::ApplicationActive || !sync_ ||
                !isAnnounceable(IncomingMessage::fromData(conversationId, data), *sync_))
                return []() -> QCoro::Task<void> { co_return; }();
            return showMessageNotification(conversationId, data);
        },
        this);
}

DesktopNotificationService& DesktopNotificationService::instance() {
    // Never deleted, so no destructor runs at static destruction, when the application object may
    // already be gone.
    static DesktopNotificationService* service = new DesktopNotificationService;
    return *service;
}

DesktopNotifier& DesktopNotificationService::notifier() {
    // Created on first use: a notifier given to the constructor keeps this branch from opening the
    // session bus. Both objects made here are children of the service.
    if (!notifier_) {
        auto* sound = new BundledNotificationSound(this);
        notifier_ = new FreedesktopNotifier(QDBusConnection::sessionBus(), sound, this);
    }
    return *notifier_;
}

QCoro::Task<void> DesktopNotificationService::start(NavigatorKey& key) {
    if (started_) co_return;
    key_ = &key;
    DesktopNotifier& facility = notifier();
    // Connected before initialize, so a click that arrives during it is handled. The unique
    // connection keeps one click from opening twice if start is entered again before started_ is
    // set at the end.
    connect(&facility, &DesktopNotifier::clicked, this,
            &DesktopNotificationService::onNotificationClicked, Qt::UniqueConnection);
    bool available = false;
    // The result does not stop the start: the lifecycle is followed even when the facility reports
    // failure.
    available = co_await facility.initialize();
    Q_UNUSED(available);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this,
                &DesktopNotificationService::setLifecycleState, Qt::UniqueConnection);
    }
    started_ = true;
}

void DesktopNotificationService::attach(sync::SyncService* sync) {
    // The old subscription and the messages still waiting in the pacer belong to the previous
    // session, so both go before sync_ changes. On the first call the connection is empty and
    // disconnecting it does nothing.
    QObject::disconnect(subscription_);
    pacer_->clear();
    sync_ = sync;
    if (sync)
        subscription_ = connect(sync, &sync::SyncService::messageEvents, this,
                                &DesktopNotificationService::onNewMessageNotify);
}

void DesktopNotificationService::setLifecycleState(Qt::ApplicationState state) {
    lifecycle_ = state;
}

void DesktopNotificationService::onNewMessageNotify(const QJsonObject& frame) {
    // A message that arrives in the foreground is dropped, not kept, so it does not appear when
    // the window later goes to the background.
    if (lifecycle_ == Qt::ApplicationActive || !sync_) return;
    const auto message = announceableMessage(frame, *sync_);
    if (message) pacer_->offer(message->conversationId, message->data);
}

QCoro::Task<void> DesktopNotificationService::showMessageNotification(QString conversationId,
                                                                      QJsonObject data) {
    QPointer<DesktopNotificationService> self(this);
    const std::optional<AnnouncedMessage> announced =
        co_await lookUpAnnounced(sync_, conversationId, data, kDesktopNotificationServiceTag);
    if (!self || !announced) co_return;
    // These names refer into announced, which lives in the coroutine frame, so they stay valid
    // across the co_await below.
    const auto& [message, row, type] = *announced;

    QString title;
    // Type 1 takes the group's remark, then its name, then a fixed text: an empty remark with the
    // name "Team" gives "Team".
    if (type == 1) {
        title = nonEmpty(row->groupRemark);
        if (title.isEmpty()) title = nonEmpty(row->groupName);
        if (title.isEmpty()) title = QStringLiteral("群聊");
    } else {
        // The sender name in the message wins over the stored peer name; the row may be missing
        // here, so it is tested first.
        title = message.senderName.value_or(QString());
        if (title.isEmpty() && row) title = nonEmpty(row->peerUserName);
        if (title.isEmpty()) title = QStringLiteral("未知用户");
    }
    const QString preview = notificationPreviewText(message.contentType, message.content);
    const QString body = announcedText(type, message, preview);

    // The counter is 64 bits wide while the id is an int, so the id wraps: 99999 stays 99999 and
    // 100000 becomes 0.
    const int id = static_cast<int>(nextId_ % kIdModulus);
    ++nextId_;
    // Emitted before the facility answers, so listeners also hear of a notification that is then
    // not shown.
    Q_EMIT notificationShown(id, title, body, conversationId);
    // Built before the co_await: GCC 12 miscompiles temporaries inside it.
    const DesktopNotification notification{id, title, body, conversationId};
    bool shown = false;
    shown = co_await notifier().show(notification);
    if (!shown)
        debugLine(kDesktopNotificationServiceTag, QStringLiteral("not shown: ") + conversationId);
}

void DesktopNotificationService::onNotificationClicked(const QString& payload) {
    if (payload.isEmpty()) return;
    // A QCoro task starts at once and runs on after its handle is dropped, so nothing has to hold
    // it.
    [[maybe_unused]] auto detached = openChatFromNotification(payload);
}

QCoro::Task<void> DesktopNotificationService::openChatFromNotification(QString conversationId) {
    QPointer<DesktopNotificationService> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync || !key_) co_return;
    // The user asked for the program: bring it forward even when the
    // conversation turns out to be open already.
    if (activate_) activate_();
    if (sync->activeConversationId() == conversationId) co_return;
    // Set before the lookup, so a second click on the same conversation meanwhile stops at the
    // test above and does not push a second page.
    sync->setActiveConversationId(conversationId);
    std::optional<store::Conversation> row;
    try {
        row = co_await sync->db().conversations().getConversation(conversationId);
    } catch (const std::exception& e) {
        // A failed lookup leaves row empty and ends like an unknown conversation: the active id is
        // cleared and no page opens.
        debugLine(kDesktopNotificationServiceTag,
                  QStringLiteral("lookup failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !sync) co_return;
    if (!row) {
        sync->clearActiveConversationId(conversationId);
        co_return;
    }
    QWidget* page = openChatPage(*key_, chatRouteArguments(conversationId, *row), true);
    clearActiveWhenClosed(page, sync, conversationId);
}

QCoro::Task<void> DesktopNotificationService::onPushOpened(QJsonObject payload) {
    QPointer<DesktopNotificationService> self(this);
    const QString type = payload.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("friend_request")) {
        // Needs only a navigator, so it comes before the session test and also works when nobody
        // is signed in.
        if (key_ && key_->navigator()) key_->navigator()->push(slideRoute(new FriendRequestsPage));
        co_return;
    }
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    if (type == QLatin1String("incoming_call")) {
        if (sync->socket().authenticated()) {
            sync->socket().checkPendingCall();
        } else {
            // Without an authenticated socket the check waits for the next initialSync. The handle
            // is shared because connect returns it only after the lambda is built; the slot uses
            // it to disconnect itself, so later syncs do not repeat the check.
            auto once = std::make_shared<QMetaObject::Connection>();
            *once = connect(sync, &sync::SyncService::initialSync, this, [once, sync] {
                QObject::disconnect(*once);
                if (sync) sync->socket().checkPendingCall();
            });
        }
        co_return;
    }
    const QString id = payload.value(QStringLiteral("conversationId")).toString();
    // A payload without a conversationId yields an empty string and ends here, as does one for the
    // conversation already open.
    if (id.isEmpty() || id == sync->activeConversationId()) co_return;
    sync->setActiveConversationId(id);
    std::optional<store::Conversation> row;
    try {
        co_await sync->db().conversations().clearUnreadCount(id);
        // The session may have ended during the update, and the next line would then go through a
        // null pointer.
        if (!sync) co_return;
        row = co_await sync->db().conversations().getConversation(id);
    } catch (const std::exception& e) {
        // Unlike a click, a failure here still opens the page, built from the payload. If clearing
        // the unread count throws, the lookup is skipped as well.
        debugLine(kDesktopNotificationServiceTag,
                  QStringLiteral("push open failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !sync || !key_) co_return;
    QJsonObject args;
    if (row) {
        const QJsonObject full = chatRouteArguments(id, *row);
        // Only these five entries are passed on, and one that is absent stays absent instead of
        // becoming a null value.
        for (const char* key : {"id", "name", "avatar", "type", "peerUserId"}) {
            const QString k = QLatin1String(key);
            if (full.contains(k)) args.insert(k, full.value(k));
        }
    } else {
        // With no stored row the payload fills the page: an alertTitle of "Ann" and no avatarUrl
        // give the name "Ann", an empty avatar and type 0, without a peerUserId.
        args = {{QStringLiteral("id"), id},
                {QStringLiteral("name"), payload.value(QStringLiteral("alertTitle")).toString()},
                {QStringLiteral("avatar"), payload.value(QStringLiteral("avatarUrl")).toString()},
                {QStringLiteral("type"), 0}};
    }
    QWidget* page = openChatPage(*key_, args, true);
    clearActiveWhenClosed(page, sync, id);
}

}  // namespace zelvora
