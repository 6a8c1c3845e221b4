#pragma once

#include <QObject>

namespace zelvora::meetings {

// The in-room chat of the meeting being attended: whether its panel is open
// and how many messages arrived while it was closed.
class MeetingChatService : public QObject {
    Q_OBJECT
public:
    MeetingChatService() = default;
    static MeetingChatService& instance();

    bool panelOpen() const { return panelOpen_; }
    int unreadCount() const { return unread_; }

    // The panel is shown: the unread count goes back to 0.
    void markPanelOpen();
    void markPanelClosed();
    // The meeting is over: the unread count goes back to 0.
    void reset();

Q_SIGNALS:
    void panelOpenChanged(bool open);
    void unreadCountChanged(int count);

private:
    bool panelOpen_ = false;
    int unread_ = 0;
};

}  // namespace zelvora::meetings
