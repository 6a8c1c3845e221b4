/*
 * Connects one session's socket to the store. The constructor installs the frame sink, dispatch()
 * finds the table row for a frame, and the helpers here let rows queue messages, start store
 * writes or ask for missing ranges. Message rows gather in the persister, which is flushed before
 * a frame that does not join the batch is handled. persist() starts store work without waiting for
 * it, and the friend coroutines check a QPointer after an await because the service may be gone by
 * then.
 */
#include "sync/sync_service.h"

#include <QJsonArray>
#include <QPointer>
#include <stdexcept>

#include "net/api_client.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/value_coercion.h"
#include "sync/frames/frame_values.h"
#include "sync/friend_list_sync.h"
#include "sync/people.h"
#include "sync/sync_requests.h"

namespace zelvora::sync {
namespace {
const QString kSyncServiceTag = QStringLiteral("[WS]");
}

SyncService::SyncService(WebSocketService& socket, DatabaseService& db, ApiClient& api,
                         Preferences& prefs, SyncHooks hooks, FrameTable table, QObject* parent)
    : QObject(parent),
      socket_(socket),
      db_(db),
      api_(api),
      prefs_(prefs),
      hooks_(std::move(hooks)),
      table_(std::move(table)) {
    persister_ = std::make_unique<SocketEventPersister>(*this, db_, socket_);
    requests_ =
        std::make_unique<SyncRequests>([this](const QJsonObject& frame) { socket_.send(frame); },
                                       [this] { return socket_.authenticated(); });
    connect(requests_.get(), &SyncRequests::settled, this, &SyncService::onSyncSettled);
    people_ = std::make_unique<People>(db_);
    friends_ = std::make_unique<FriendListSync>(
        db_, [api = &api_](QString path) { return api->get(path); });

    // Installed after the persister, requests, people and friends exist, because a dispatched
    // frame can reach them. `this` is the key with which the destructor clears the sink.
    socket_.setFrameSink([this](const QJsonObject& frame) { dispatch(frame); }, this);
    // The outbox row of every chat frame: it outlives the page that sent it.
    socket_.setPendingSendWriter(
        [this](const WebSocketService::PendingSendRow& row) {
            persist(QStringLiteral("chat_message"),
                    db_.auxiliary().savePendingMessage(row.clientMessageId, row.conversationId,
                                                       row.content, row.contentType, row.payload));
        },
        this);
    connect(&socket_, &WebSocketService::authSucceeded, this, &SyncService::onAuthenticated);
    // Messages of this turn reach the store before whatever closed the socket goes on.
    connect(&socket_, &WebSocketService::closing, this, &SyncService::flushMessageRows);
    connect(&socket_, &WebSocketService::lostSends, this, &SyncService::lostSends);

    // The REST client's 401 road ends the session the same way.
    connect(&api_, &ApiClient::unauthorized, this, [this](const QString& reason) {
        fireAndForget(forceLogout(LogoutReason{LogoutReason::Kind::expired, reason, {}}));
    });
    // Answers cached for the account whose session the server ended must not
    // reach the next one.
    connect(this, &SyncService::forceLogoutEvents, &api_, [api = &api_] { api->clearCache(); });
}

SyncService::~SyncService() {
    // Runs while the members are still alive, so the sink is gone before anything it uses is
    // destroyed.
    socket_.clearFrameSink(this);
    socket_.clearPendingSendWriter(this);
    // The persister's destructor sends the last batch.
}

// An exception that ends the task is not reported here; persist() is the variant that catches and
// logs.
void SyncService::fireAndForget(QCoro::Task<void>&& task) {
    // QCoro keeps a started coroutine running after its task object is gone.
    [[maybe_unused]] auto detached = std::move(task);
}

// --- dispatch ------------------------------------------------------------------------

void SyncService::dispatch(const QJsonObject& frame) {
    const QJsonValue typeValue = frame.value(QStringLiteral("type"));
    if (!typeValue.isString()) {
        flushMessageRows();
        throw std::runtime_error("frame without a text \"type\"");
    }
    const QString type = typeValue.toString();
    const FrameRoute* route = table_.find(type);
    // Only frames whose row joins the batch leave it open. After two such frames, a third that
    // does not join sends both rows before its handler runs.
    if (!route || !route->joinsMessageBatch) flushMessageRows();
    if (!route) {
        // The set may grow to one above the limit: the first 64 types get their own line, the 65th
        // gets the closing line, and with 65 entries this test stays false.
        if (unknownTypesLogged_.size() <= kMaxUnknownTypesLogged &&
            !unknownTypesLogged_.contains(type)) {
            unknownTypesLogged_.insert(type);
            if (unknownTypesLogged_.size() <= kMaxUnknownTypesLogged)
                logLine(kSyncServiceTag, QStringLiteral("no handler for frame type \"") +
                                             clipForLog(type, 80) +
                                             QStringLiteral("\"; frames of this type are dropped"));
            else
                logLine(kSyncServiceTag,
                        QStringLiteral("more frame types without a handler; not logged"));
        }
        return;
    }
    // The handler goes first; if it throws, people_ does not see the frame.
    route->handle(*this, frame);
    people_->observeFrame(frame);
}

void SyncService::persist(const QString& type, QCoro::Task<void>&& reaction) {
    // The lambda captures nothing: type and reaction are parameters and so live in the coroutine
    // frame, while captures would die with the temporary lambda at the end of this statement.
    fireAndForget([](QString type, QCoro::Task<void> reaction) -> QCoro::Task<void> {
        try {
            co_await std::move(reaction);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"), QStringLiteral("persist error type=") + type +
                                                QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                                                QLatin1Char('\n'));
        }
    }(type, std::move(reaction)));
}

void SyncService::queueMessageRow(store::Message message, std::optional<OwedAck> ack) {
    persister_->queueMessage(std::move(message), std::move(ack));
}

void SyncService::flushMessageRows() {
    persister_->flushMessages();
}

// --- observables ---------------------------------------------------------------------------

void SyncService::setCurrentUser(std::optional<QJsonObject> value) {
    if (currentUser_ == value) return;
    currentUser_ = std::move(value);
    Q_EMIT currentUserChanged();
}

// Read from the preferences at each call, so that a coroutine can compare the account before and
// after an await; empty when no id is stored.
QString SyncService::ownUserId() const {
    return prefs_.getString(QStringLiteral("userId")).value_or(QString());
}

// A late clear for conversation A does nothing once B has become active.
void SyncService::clearActiveConversationId(const QString& ifStill) {
    if (activeConversationId_ == ifStill) activeConversationId_.clear();
}

void SyncService::completeInitialList() {
    if (!initialListPending_) return;
    // Cleared before the signal, so a slot that calls back in does not emit it a second time.
    initialListPending_ = false;
    Q_EMIT initialSync();
}

// Waiters get the same signal as for a completed list, so initialSync alone does not prove that a
// list arrived.
void SyncService::releaseAuthWaiter() {
    if (!initialListPending_) return;
    initialListPending_ = false;
    Q_EMIT initialSync();
    logLine(kSyncServiceTag,
            QStringLiteral("Released pending authSuccess signal due to server error"));
}

void SyncService::notifyContactsChanged() {
    Q_EMIT contactsChanged();
}

// --- gap sync -------------------------------------------------------------------------------

SeqGap SyncService::detectSeqGap(const QString& conversationId, qint64 seq) {
    return gaps_.detect(conversationId, seq);
}

void SyncService::resetGapDetector() {
    gaps_.reset();
}

void SyncService::requestSync(const QString& conversationId, qint64 afterSeqId, qint64 upToSeqId) {
    // Urgent puts the gap ahead of the waiting catch-up; the limit on requests in flight still
    // holds.
    requests_->want(conversationId, afterSeqId, upToSeqId, true);
}

void SyncService::onSyncResponse(const QJsonObject& frame) {
    QString conversationId = store::scalarText(frame.value(QStringLiteral("conversationId")));
    // A missing or non-array value gives an empty list, which onAnswer() takes as the server
    // having nothing more.
    const QJsonArray items = frame.value(frames::kData).toArray();
    if (conversationId.isEmpty() && !items.isEmpty())
        conversationId =
            store::scalarText(items.first().toObject().value(QStringLiteral("conversationId")));
    // The highest number counts, whatever the order: 7, 9, 8 gives 9, and a following page would
    // start after 9.
    qint64 newest = 0;
    for (const QJsonValue& item : items)
        newest = qMax(newest, frames::valueInt(item.toObject().value(QStringLiteral("seqId"))));
    requests_->onAnswer(conversationId, newest, items.isEmpty());
}

// --- friends ------------------------------------------------------------------------------------

QCoro::Task<void> SyncService::refreshFriendsAndNotify() {
    QPointer<SyncService> self(this);
    // A refresh that outlives its account writes nothing and tells nobody.
    const QString user = ownUserId();
    // Tests the pointer first, so a destroyed service is not asked for its user. The refresh
    // receives this check too, and it is repeated after the await because the account can change
    // meanwhile.
    const auto stillCurrent = [self, user] { return self && self->ownUserId() == user; };
    co_await friends_->refreshFriendList(stillCurrent);
    if (stillCurrent()) notifyContactsChanged();
}

QCoro::Task<void> SyncService::removeDeletedFriend(QString friendId, QString conversationId) {
    QPointer<SyncService> self(this);
    DatabaseService& db = db_;  // may outlive the sync layer; `this` may not
    // One try covers the three deletes: a failed one skips those after it, but the refresh below
    // still runs. Messages go before their conversation, so a failure there leaves the
    // conversation row in place.
    try {
        if (!friendId.isEmpty()) {
            QStringList ids;
            ids.append(friendId);
            co_await db.auxiliary().deleteFriends(ids);
            if (!self) co_return;
        }
        if (!conversationId.isEmpty()) {
            co_await db.messages().deleteConversationMessages(conversationId);
            if (!self) co_return;
            co_await db.conversations().deleteConversation(conversationId);
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("friend removal failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    co_await refreshFriendsAndNotify();
}

}  // namespace zelvora::sync
