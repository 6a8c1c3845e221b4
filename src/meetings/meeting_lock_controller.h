#pragma once

#include <QObject>

namespace zelvora::meetings {

// The lock state of one meeting.
class MeetingLockController : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] bool locked() const { return locked_; }
    void setLocked(bool locked);
    void dispose();
    [[nodiscard]] bool disposed() const { return disposed_; }

Q_SIGNALS:
    void lockedChanged(bool locked);

private:
    bool locked_ = false;
    bool disposed_ = false;
};

}  // namespace zelvora::meetings
