#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

namespace zelvora::sync {

// Calls the sync layer makes into the layers above it. Each is registered by
// its owner (the session owner at session start, a subsystem at start-up);
// the defaults log and do nothing.

// The forced logout's credential steps, set by the session's owner.
class SessionEndHooks {
public:
    virtual ~SessionEndHooks() = default;
    // Removes the user's active-session entry of this instance.
    virtual QCoro::Task<void> removeActiveSession(QString userId);
    // Empties the credential store.
    virtual QCoro::Task<void> clearSecureStore();
};

class SyncService;

// The contact sync, restarted after every authentication of `sync`'s socket;
// it works on that session's store and REST client until the next restart
// or the session's end.
class ContactSyncHooks {
public:
    virtual ~ContactSyncHooks() = default;
    virtual void restartContactSync(SyncService& sync);
};

class MeetingStatusHooks {
public:
    virtual ~MeetingStatusHooks() = default;
    virtual void markEnded(const QString& meetingId);
    virtual void markEndedAll(const QStringList& meetingIds);
};

struct SyncHooks {
    std::shared_ptr<SessionEndHooks> sessionEnd = std::make_shared<SessionEndHooks>();
    std::shared_ptr<ContactSyncHooks> contactSync = std::make_shared<ContactSyncHooks>();
    std::shared_ptr<MeetingStatusHooks> meetingStatus = std::make_shared<MeetingStatusHooks>();

    // What the subsystems registered at start-up; each session starts from it.
    static SyncHooks& registered();
};

}  // namespace zelvora::sync
