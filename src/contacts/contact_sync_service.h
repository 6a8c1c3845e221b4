#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QTimer;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

// Keeps the friends table in step with the server by version: after every
// authentication of a session's socket, and then every 300 s, it asks for
// the friends changed since the stored "friend_sync_version", page by page,
// stores them and the version each page reached, and deletes the local
// friends the server no longer lists. Its only output besides the store is
// its "[ContactSync]" log lines.
//
// It works for one session at a time: the one whose socket restarted it
// last. When that session ends, the timer stops; a run still waiting for an
// answer then (or after another user signed in) writes nothing more.
class ContactSyncService : public QObject {
    Q_OBJECT
public:
    static constexpr int kSyncIntervalMs = 300'000;
    // A run stops after this many pages even when the server says there are more.
    static constexpr int kMaxPagesPerRun = 1'000;

    explicit ContactSyncService(QObject* parent = nullptr);
    ~ContactSyncService() override;

    // The process-wide service, created on first use.
    static ContactSyncService& instance();
    // Makes the process-wide service the sync layer's contact-sync hook.
    static void registerHook();

    // Binds the service to `sync`'s session, replaces the timer with a new
    // 300 s one and starts a run at once (not awaited).
    void restartContactSync(sync::SyncService& sync);
    // One incremental run; returns at once while another runs. Never throws.
    QCoro::Task<void> syncContacts();
    // Deletes the local friends whose user id is not among `serverIds`. Never throws.
    QCoro::Task<void> removeDeletedFriends(QStringList serverIds);

    bool isBusy() const { return busy_; }
    bool timerActive() const;

Q_SIGNALS:
    // A run ended (however it ended); for tests and benchmarks.
    void runFinished();

private:
    void onSessionGone();
    // Throws when the run's service, session, binding or user has changed.
    static void ensureRunCurrent(const QPointer<ContactSyncService>& self,
                                 const QPointer<sync::SyncService>& session, quint64 binding,
                                 const QString& user);

    QPointer<sync::SyncService> sync_;
    QTimer* timer_ = nullptr;
    bool busy_ = false;
    // Raised whenever the bound session changes; a run of an older one never
    // touches the busy flag of the new one.
    quint64 binding_ = 0;
    QMetaObject::Connection gone_;
};

}  // namespace zelvora::contacts
