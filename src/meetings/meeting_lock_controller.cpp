#include "meetings/meeting_lock_controller.h"

namespace zelvora::meetings {

void MeetingLockController::setLocked(bool locked) {
    if (locked_ == locked) return;
    locked_ = locked;
    Q_EMIT lockedChanged(locked);
}

void MeetingLockController::dispose() {
    disposed_ = true;
}

}  // namespace zelvora::meetings
