#pragma once

#include <QObject>

namespace zelvora {

// Network reachability as the connection service sees it. The default one
// follows QNetworkInformation; tests install their own and emit changes.
class ConnectivityMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts listening; may be called more than once.
    virtual void start() {}

    // The process-wide monitor (QNetworkInformation unless replaced).
    static ConnectivityMonitor& instance();

Q_SIGNALS:
    // Online means some connection kind other than "none".
    void changed(bool online);
};

class SystemConnectivityMonitor : public ConnectivityMonitor {
    Q_OBJECT
public:
    using ConnectivityMonitor::ConnectivityMonitor;
    void start() override;

private:
    bool started_ = false;
};

}  // namespace zelvora
