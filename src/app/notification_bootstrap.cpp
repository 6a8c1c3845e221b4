/*
 * Hands out one shared instance, created on first use and never deleted; its start step just sets
 * a flag.
 */
#include "app/notification_bootstrap.h"

namespace zelvora {

NotificationBootstrap& NotificationBootstrap::instance() {
    static NotificationBootstrap* bootstrap = new NotificationBootstrap;
    return *bootstrap;
}

QCoro::Task<void> NotificationBootstrap::start() {
    started_ = true;
    co_return;
}

}  // namespace zelvora
