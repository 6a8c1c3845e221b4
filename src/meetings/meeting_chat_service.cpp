#include "meetings/meeting_chat_service.h"

namespace zelvora::meetings {

MeetingChatService& MeetingChatService::instance() {
    static auto* service = new MeetingChatService;
    return *service;
}

void MeetingChatService::markPanelOpen() {
    if (unread_ != 0) {
        unread_ = 0;
        Q_EMIT unreadCountChanged(0);
    }
    if (!panelOpen_) {
        panelOpen_ = true;
        Q_EMIT panelOpenChanged(true);
    }
}

void MeetingChatService::markPanelClosed() {
    if (!panelOpen_) return;
    panelOpen_ = false;
    Q_EMIT panelOpenChanged(false);
}

void MeetingChatService::reset() {
    if (unread_ == 0) return;
    unread_ = 0;
    Q_EMIT unreadCountChanged(0);
}

}  // namespace zelvora::meetings
