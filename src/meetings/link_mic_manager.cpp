#include "meetings/link_mic_manager.h"

namespace zelvora::meetings {

void LinkMicManager::setStatus(MyLinkMicStatus status) {
    if (status_ == status) return;
    status_ = status;
    if (onStatusChanged) onStatusChanged(status);
}

void LinkMicManager::reset() {
    status_ = MyLinkMicStatus::none;
}

void LinkMicManager::dispose() {
    reset();
    onStatusChanged = nullptr;
    onRequest = nullptr;
    onRejected = nullptr;
    disposed_ = true;
}

}  // namespace zelvora::meetings
