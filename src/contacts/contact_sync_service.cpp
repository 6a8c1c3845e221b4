/*
 * Pulls friend changes from the server into the local store in runs written as coroutines, started
 * by a session restart or by the timer. The bound session, the busy flag and the binding counter
 * are shared by these runs and the session handlers. A run notes the binding and user when it
 * starts, then checks them again after its awaits, because the session or the service itself may
 * go away while it is suspended. A failed check is thrown as a private type that unwinds the run
 * before it writes more. Deletion of local friends comes last, from the id list left by the paging
 * loop.
 */
#include "contacts/contact_sync_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <stdexcept>

#include "contacts/friend_api.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "store/value_coercion.h"
#include "sync/sync_hooks.h"
#include "sync/sync_service.h"

namespace zelvora::contacts {

// The run's session ended or changed while it waited; nothing more is written.
struct ContactSyncStaleRun {};

namespace {

const QString kContactSyncTag = QStringLiteral("[ContactSync]");

class ContactSyncHook : public sync::ContactSyncHooks {
public:
    void restartContactSync(sync::SyncService& sync) override {
        ContactSyncService::instance().restartContactSync(sync);
    }
};

// Looks for "userId" first and falls back to "user_id" when that is missing or null. An empty
// result means the row has no id, and the caller then leaves that row alone.
QString contactFriendUserId(const QVariantMap& row) {
    QVariant id = row.value(QStringLiteral("userId"));
    if (!id.isValid() || id.isNull()) id = row.value(QStringLiteral("user_id"));
    return (id.isValid() && !id.isNull()) ? id.toString() : QString();
}

// "latestVersion" as a whole number: a number truncated, numeric text parsed,
// anything else 0.
qint64 syncVersionOf(const QJsonValue& v) {
    // toInteger falls back to its argument when the number is not whole, so 7.9 gives 7.
    if (v.isDouble()) return v.toInteger(qint64(v.toDouble()));
    return store::wireIntOr(v, 0);
}

}  // namespace

ContactSyncService::ContactSyncService(QObject* parent) : QObject(parent) {}

ContactSyncService::~ContactSyncService() = default;

ContactSyncService& ContactSyncService::instance() {
    static ContactSyncService* service = new ContactSyncService(QCoreApplication::instance());
    return *service;
}

void ContactSyncService::registerHook() {
    sync::SyncHooks::registered().contactSync = std::make_shared<ContactSyncHook>();
}

bool ContactSyncService::timerActive() const {
    return timer_ && timer_->isActive();
}

void ContactSyncService::restartContactSync(sync::SyncService& sync) {
    // A restart by the same session keeps the binding, so a run already under way goes on and the
    // sync call at the end returns at once.
    if (sync_ != &sync) {
        // Another session: whatever ran for the last one is no longer ours.
        ++binding_;
        // The old session's run may still be suspended with the flag set; clearing it lets the new
        // session's run start now.
        busy_ = false;
        // Without this, the old session's later destruction would stop the timer of the new one.
        QObject::disconnect(gone_);
        sync_ = &sync;
        gone_ = connect(&sync, &QObject::destroyed, this, &ContactSyncService::onSessionGone);
    }
    delete timer_;
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] { [[maybe_unused]] auto run = syncContacts(); });
    timer_->start(Clock::current().delayMs(kSyncIntervalMs));
    // The coroutine runs at once up to its first suspension and carries on after the task object
    // is dropped.
    [[maybe_unused]] auto run = syncContacts();
}

void ContactSyncService::onSessionGone() {
    delete timer_;
    timer_ = nullptr;
    sync_ = nullptr;
    ++binding_;
    busy_ = false;
    debugLine(kContactSyncTag, QStringLiteral("session ended; sync stopped"));
}

void ContactSyncService::ensureRunCurrent(const QPointer<ContactSyncService>& self,
                                          const QPointer<sync::SyncService>& session,
                                          quint64 binding, const QString& user) {
    // The order matters: both pointers must be known to be alive before the binding and the user
    // are read through them.
    if (!self || !session || self->binding_ != binding || session->ownUserId() != user)
        throw ContactSyncStaleRun{};
}

QCoro::Task<void> ContactSyncService::syncContacts() {
    // Nothing suspends between this test and setting the flag below, so two calls on the service's
    // thread cannot both get through. This early return does not emit runFinished.
    if (busy_) co_return;
    QPointer<sync::SyncService> session = sync_;
    if (!session) {
        logLine(kContactSyncTag, QStringLiteral("sync error: no signed-in session"));
        co_return;
    }
    busy_ = true;
    QPointer<ContactSyncService> self(this);
    const quint64 binding = binding_;
    const QString user = session->ownUserId();
    try {
        DatabaseService& db = session->db();
        const FriendApi api(session->api(), db);
        qint64 version = co_await db.auxiliary().getFriendSyncVersion();
        ensureRunCurrent(self, session, binding, user);
        if (version > 0) {
            // A version without friends (a store emptied at logout by an older
            // build) would find "no changes" for ever: start over.
            const QVariantList stored = co_await db.auxiliary().getFriends();
            ensureRunCurrent(self, session, binding, user);
            if (stored.isEmpty()) {
                logLine(kContactSyncTag, QStringLiteral("no local friends at version ") +
                                             QString::number(version) +
                                             QStringLiteral("; syncing from version 0"));
                // Only the local value is reset. With 40 stored and a first page reporting 12, the
                // comparison below is 12 > 0, so 12 replaces 40 in the store.
                version = 0;
            }
        }
        const qint64 startVersion = version;
        qint64 received = 0;
        QStringList serverIds;
        for (int page = 0;; ++page) {
            // Tested before the fetch, so pages 0 to 999 are requested. The version reached is
            // already stored, and the next run continues from it.
            if (page == kMaxPagesPerRun) {
                logLine(kContactSyncTag, QStringLiteral("stopped after %1 pages at version %2")
                                             .arg(kMaxPagesPerRun)
                                             .arg(version));
                break;
            }
            const qint64 asked = version;
            const ApiResult result = co_await api.fetchFriendSync(asked);
            ensureRunCurrent(self, session, binding, user);
            if (!result.success) {
                logLine(kContactSyncTag, QStringLiteral("sync failed: ") + result.message);
                break;
            }
            const QJsonValue dataValue = result.body.value(QStringLiteral("data"));
            if (dataValue.isUndefined() || dataValue.isNull()) break;
            if (!dataValue.isObject())
                throw std::runtime_error("the sync reply's data is not a map");
            const QJsonObject data = dataValue.toObject();
            const QJsonValue friendsValue = data.value(QStringLiteral("friends"));
            if (!friendsValue.isUndefined() && !friendsValue.isNull() && !friendsValue.isArray())
                throw std::runtime_error("the sync reply's friends are not a list");
            const QJsonValue idsValue = data.value(QStringLiteral("allFriendIds"));
            if (!idsValue.isUndefined() && !idsValue.isNull() && !idsValue.isArray())
                throw std::runtime_error("the sync reply's allFriendIds are not a list");
            const QJsonArray friends = friendsValue.toArray();
            // Each page's list replaces the one before, so deletion uses the list of the last page
            // parsed.
            serverIds.clear();
            for (const QJsonValue& id : idsValue.toArray()) serverIds.append(store::scalarText(id));
            const qint64 latest = syncVersionOf(data.value(QStringLiteral("latestVersion")));
            const QJsonValue more = data.value(QStringLiteral("hasMore"));
            // Only a JSON true counts; a 1 or the text "true" ends the paging.
            const bool hasMore = more.isBool() && more.toBool();

            // Friends are saved before the version. If the save throws or the run goes stale here,
            // the stored version stays behind and the page is requested again.
            if (!friends.isEmpty()) {
                co_await db.auxiliary().saveFriends(friends.toVariantList());
                ensureRunCurrent(self, session, binding, user);
                received += friends.size();
            }
            if (latest > version) {
                co_await db.auxiliary().saveFriendSyncVersion(latest);
                ensureRunCurrent(self, session, binding, user);
                version = latest;
            }
            if (!hasMore) break;
            // Asked from 40 and answered with 38 or 40, the version is still 40, so the loop ends.
            if (version <= asked) {
                // The same page would come back for ever.
                logLine(kContactSyncTag,
                        QStringLiteral("server reports more friends but the version stays at ") +
                            QString::number(asked) + QStringLiteral("; ending this run"));
                break;
            }
        }
        // An empty list means nothing to compare with; passing it on would mark every stored
        // friend that has an id as deleted.
        if (!serverIds.isEmpty()) {
            co_await removeDeletedFriends(serverIds);
            ensureRunCurrent(self, session, binding, user);
        }
        if (received < 1)
            logLine(kContactSyncTag,
                    QStringLiteral("no changes since version ") + QString::number(startVersion));
        else
            logLine(kContactSyncTag, QStringLiteral("incremental synced ") +
                                         QString::number(received) + QStringLiteral(" friends"));
    } catch (const ContactSyncStaleRun&) {
        logLine(kContactSyncTag,
                QStringLiteral("the signed-in account changed; this run's results are dropped"));
    } catch (const std::exception& e) {
        logLine(kContactSyncTag, QStringLiteral("sync error: ") + QString::fromUtf8(e.what()));
    }
    // The service may have been destroyed during the run, so no member may be touched before this
    // test.
    if (!self) co_return;
    // After a rebind the flag belongs to the new session's run, so an older run leaves it as it
    // is.
    if (self->binding_ == binding) busy_ = false;
    Q_EMIT runFinished();
}

// The list is taken by value so that the coroutine owns it across its suspensions.
QCoro::Task<void> ContactSyncService::removeDeletedFriends(QStringList serverIds) {
    QPointer<sync::SyncService> session = sync_;
    if (!session) co_return;
    const QString user = session->ownUserId();
    try {
        DatabaseService& db = session->db();
        const QVariantList stored = co_await db.auxiliary().getFriends();
        if (!session || session->ownUserId() != user) co_return;
        const QSet<QString> keep(serverIds.cbegin(), serverIds.cend());
        QStringList gone;
        for (const QVariant& row : stored) {
            const QString id = contactFriendUserId(row.toMap());
            // With a, b and c stored and a and c listed by the server, only b is collected.
            if (!id.isEmpty() && !keep.contains(id)) gone.append(id);
        }
        if (gone.isEmpty()) co_return;
        co_await db.auxiliary().deleteFriends(gone);
        logLine(kContactSyncTag, QStringLiteral("removed ") + QString::number(gone.size()) +
                                     QStringLiteral(" deleted friends"));
    } catch (const std::exception& e) {
        logLine(kContactSyncTag,
                QStringLiteral("remove deleted friends error: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace zelvora::contacts
