#include "app/home_shell_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include "account/login_page.h"
#include "account/session.h"
#include "account/session_manager.h"
#include "account/session_services.h"
#include "app/initial_sync_mark.h"
#include "app/update_dialog.h"
#include "app/update_info.h"
#include "contacts/friend_api.h"
#include "moments/moment_service.h"
#include "moments/moments_badge.h"
#include "net/api_client.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "ui/toast.h"

namespace zelvora::app {
namespace {

const QString kTag = QStringLiteral("[HomeShell]");

QString avatarOf(const std::optional<QJsonObject>& user) {
    if (!user) return {};
    const QJsonValue v = user->value(QStringLiteral("avatarUrl"));
    return v.isString() ? v.toString() : QString();
}

// The name the user's letter avatar is drawn for.
QString accountNameOf(const std::optional<QJsonObject>& user) {
    if (!user) return {};
    const QString name = user->value(QStringLiteral("displayName")).toString();
    return name.isEmpty() ? user->value(QStringLiteral("username")).toString() : name;
}

}  // namespace

HomeShellState::HomeShellState(Session& session, SessionServices& services, QWidget* view)
    : QObject(view), session_(&session), services_(services), view_(view) {
    momentsTimer_.setSingleShot(false);
    connect(&momentsTimer_, &QTimer::timeout, this, [this] { refreshMomentsBadge(); });
    // Nothing is left to poll for once the session has gone (a forced update
    // keeps the home screen under its dialog).
    connect(&session, &QObject::destroyed, this, [this] { momentsTimer_.stop(); });
}

HomeShellState::~HomeShellState() = default;

void HomeShellState::start() {
    Session* session = session_.data();
    if (!session) return;
    // 1.
    connect(&services_.sessions, &SessionManager::forcedLogout, this,
            &HomeShellState::onForceLogout);
    // 2. Unread counts live in the conversation rows; message writes are
    // followed too, as the store's one change stream was.
    connect(&session->db().changeFeed(), &store::ChangeFeed::conversationsChanged, this,
            &HomeShellState::requestChatsBadge);
    connect(&session->db().changeFeed(), &store::ChangeFeed::messagesChanged, this,
            &HomeShellState::requestChatsBadge);
    // 3.-5.
    sync::SyncService& sync = session->sync();
    connect(&sync, &sync::SyncService::friendEvents, this, [this] { loadFriendRequestBadge(); });
    connect(&sync, &sync::SyncService::contactsChanged, this, [this] { loadFriendRequestBadge(); });
    const auto onInitialSync = [this] {
        requestChatsBadge();
        loadFriendRequestBadge();
        refreshMomentsBadge();
    };
    connect(&sync, &sync::SyncService::initialSync, this, onInitialSync);
    // A first sync that came before this shell was built is not missed.
    const InitialSyncMark* mark = InitialSyncMark::of(*session);
    const bool syncedAlready = mark && mark->done();
    // 6.
    connect(&sync, &sync::SyncService::currentUserChanged, this,
            &HomeShellState::onCurrentUserChanged);
    // The forms built before this point hear the values too.
    onCurrentUserChanged();
    // 7.
    if (syncedAlready) {
        onInitialSync();
    } else {
        requestChatsBadge();
        refreshMomentsBadge();
    }
    // 8.
    momentsTimer_.start(Clock::current().delayMs(kMomentsPollMs));
    // 9.
    runStartupVersionCheck();
}

void HomeShellState::setNarrowSelectedTab(int index) {
    narrowTab_ = index;
    Q_EMIT narrowSelectedTabChanged(index);
}

void HomeShellState::requestChatsBadge() {
    if (chatsLoading_) {
        chatsDirty_ = true;
        return;
    }
    loadChatsBadge();
}

QCoro::Task<void> HomeShellState::loadChatsBadge() {
    QPointer<HomeShellState> self(this);
    chatsLoading_ = true;
    do {
        chatsDirty_ = false;
        if (!session_) break;
        qint64 total = 0;
        try {
            total = co_await session_->db().conversations().getTotalUnreadCount();
        } catch (const std::exception& e) {
            if (!self) co_return;
            logLine(kTag, QStringLiteral("unread total failed: ") + QString::fromUtf8(e.what()));
            continue;
        }
        if (!self) co_return;
        if (total != chats_) {
            chats_ = total;
            Q_EMIT countsChanged();
        }
    } while (chatsDirty_);
    chatsLoading_ = false;
}

QCoro::Task<void> HomeShellState::loadFriendRequestBadge() {
    QPointer<HomeShellState> self(this);
    if (!session_) co_return;
    ApiResult result =
        co_await contacts::FriendApi(services_.api, session_->db()).getFriendRequests();
    if (!self || !result.success) co_return;
    const qint64 count = result.data.isArray() ? result.data.toArray().size() : 0;
    if (count != contacts_) {
        contacts_ = count;
        Q_EMIT countsChanged();
    }
}

QCoro::Task<void> HomeShellState::refreshMomentsBadge() {
    QPointer<HomeShellState> self(this);
    moments::MomentService service(services_.api);
    co_await moments::refreshMomentsBadgeValues(service, services_.prefs);
    const qint64 unread = moments::MomentsBadge::instance().momentsUnreadCount();
    if (!self || discover_ == unread) co_return;
    discover_ = unread;
    Q_EMIT countsChanged();
}

void HomeShellState::onCurrentUserChanged() {
    if (!session_) return;
    const QString name = accountNameOf(session_->currentUser());
    if (name != accountName_) {
        accountName_ = name;
        Q_EMIT accountNameChanged(name);
    }
    const QString url = avatarOf(session_->currentUser());
    if (url == avatarUrl_) return;
    avatarUrl_ = url;
    Q_EMIT avatarUrlChanged(url);
}

QCoro::Task<void> HomeShellState::runStartupVersionCheck() {
    QPointer<HomeShellState> self(this);
    std::optional<UpdateInfo> info = co_await checkForUpdate(services_.api);
    if (!self || !info || !info->hasUpdate || !isMounted()) co_return;
    co_await showUpdateDialog(view_, *info);
}

bool HomeShellState::isMounted() const {
    QWidget* view = view_.data();
    if (!view) return false;
    // A shell its navigator has already dropped (deleted on the next turn of
    // the event loop) no longer reacts.
    Navigator* nav = Navigator::of(view);
    if (!nav) return true;
    for (int i = 0; i < nav->depth(); ++i) {
        QWidget* page = nav->pageAt(i);
        if (page && (page == view || page->isAncestorOf(view))) return true;
    }
    return false;
}

void HomeShellState::onForceLogout(const sync::LogoutReason& reason) {
    if (!isMounted()) return;
    QWidget* view = view_.data();
    if (reason.kind == sync::LogoutReason::Kind::forceUpdate) {
        // The user stays where they are, behind a dialog only quitting leaves.
        showForcedUpdateDialog(view, reason.text, reason.url);
        return;
    }
    showToast(view, reason.text, ui::AppToastType::warning);
    Navigator* nav = Navigator::of(view);
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return;
    nav->pushAndRemoveAll(fadeSwapRoute(new LoginPage(services_)));
}

}  // namespace zelvora::app
