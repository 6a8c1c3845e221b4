#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "meetings/meeting_enums.h"

namespace zelvora::meetings {

// The link-mic state of one meeting (owned by the meeting session from the
// entry to the leave). The requests and invitations themselves come with the
// in-room features; the session reacts to these callbacks.
class LinkMicManager : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] MyLinkMicStatus status() const { return status_; }
    void setStatus(MyLinkMicStatus status);
    std::function<void(MyLinkMicStatus)> onStatusChanged;
    std::function<void(const QString& userName)> onRequest;
    std::function<void()> onRejected;
    void reset();
    void dispose();
    [[nodiscard]] bool disposed() const { return disposed_; }

private:
    MyLinkMicStatus status_ = MyLinkMicStatus::none;
    bool disposed_ = false;
};

}  // namespace zelvora::meetings
