#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace zelvora {
class ApiClient;
}

namespace zelvora::meetings {

// The lock of the meeting being attended (owned by the meeting session, so a
// lock survives minimising): runs the lock and unlock requests one at a time
// and follows only its own successes. A success also updates the current
// meeting's `isLocked`, which a restored page reads again.
class MeetingLockController : public QObject {
    Q_OBJECT
public:
    // Requests go through `api` (the process's REST client by default).
    explicit MeetingLockController(std::function<ApiClient&()> api = {});

    [[nodiscard]] bool isLocked() const { return locked_; }
    void setLocked(bool locked);
    // A lock or unlock request is under way.
    [[nodiscard]] bool busy() const { return busy_; }

    // `lock` when not locked, else `unlock`. Each answers nothing on success,
    // else the text to show ("操作进行中" while another request runs).
    QCoro::Task<std::optional<QString>> toggleLock(QString meetingId);
    QCoro::Task<std::optional<QString>> lock(QString meetingId);
    QCoro::Task<std::optional<QString>> unlock(QString meetingId);

    void dispose();
    [[nodiscard]] bool disposed() const { return disposed_; }

Q_SIGNALS:
    void lockedChanged(bool locked);
    void busyChanged(bool busy);

private:
    QCoro::Task<std::optional<QString>> run(QString meetingId, bool lock);
    void setBusy(bool busy);

    std::function<ApiClient&()> api_;
    bool locked_ = false;
    bool busy_ = false;
    bool disposed_ = false;
};

}  // namespace zelvora::meetings
