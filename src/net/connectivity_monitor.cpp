/*
 * Turns the system's reachability changes into plain online or offline signals once start() has
 * been called.
 */
#include "net/connectivity_monitor.h"

#include <QNetworkInformation>

#include "platform/log.h"

namespace zelvora {

ConnectivityMonitor& ConnectivityMonitor::instance() {
    static SystemConnectivityMonitor* monitor = new SystemConnectivityMonitor();
    return *monitor;
}

void SystemConnectivityMonitor::start() {
    if (started_) return;
    // Set before the backend loads, so a failed load is not tried again by a later call.
    started_ = true;
    if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        debugLine(QStringLiteral("[WS]"), QStringLiteral("no connectivity backend available"));
        return;
    }
    QNetworkInformation* info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability r) {
                // Local and Site count as online; Unknown counts as offline like Disconnected.
                Q_EMIT changed(r != QNetworkInformation::Reachability::Disconnected &&
                               r != QNetworkInformation::Reachability::Unknown);
            });
}

}  // namespace zelvora
