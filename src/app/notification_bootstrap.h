#pragma once

#include <QCoroTask>
#include <QObject>

namespace zelvora {

// Brings the local-notification facility up at start-up; its start step has
// nothing to do on this platform.
class NotificationBootstrap : public QObject {
    Q_OBJECT
public:
    NotificationBootstrap() = default;
    static NotificationBootstrap& instance();

    QCoro::Task<void> start();
    bool started() const { return started_; }

private:
    bool started_ = false;
};

}  // namespace zelvora
