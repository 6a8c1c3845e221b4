#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

namespace zelvora {

// Calls the connection service makes into subsystems above it. Each is
// registered at start-up by its owner; the defaults log and do nothing.

class SessionHooks {
public:
    virtual ~SessionHooks() = default;
    // The stored auth token of the credential store, empty when none.
    virtual QCoro::Task<QString> readAuthToken();
    // Removes the user's active-session entry of this instance.
    virtual QCoro::Task<void> removeActiveSession(QString userId);
    // Empties the credential store.
    virtual QCoro::Task<void> clearSecureStore();
};

class ContactSyncHooks {
public:
    virtual ~ContactSyncHooks() = default;
    virtual void restartContactSync();
};

class MeetingStatusHooks {
public:
    virtual ~MeetingStatusHooks() = default;
    virtual void markEnded(const QString& meetingId);
    virtual void markEndedAll(const QStringList& meetingIds);
};

// The process-wide registrations read by the connection service.
struct WsHooks {
    std::shared_ptr<SessionHooks> session = std::make_shared<SessionHooks>();
    std::shared_ptr<ContactSyncHooks> contactSync = std::make_shared<ContactSyncHooks>();
    std::shared_ptr<MeetingStatusHooks> meetingStatus = std::make_shared<MeetingStatusHooks>();

    static WsHooks& registered();
};

}  // namespace zelvora
