// Moments: only the badge counters the shell polls so far (set by setMomentsBadge).

#include "dev_server_p.h"

namespace zelvora {
namespace {

const DevServerModule momentsModule("moments", [](DevServerTables& t) {
    t.routes.add("GET", QStringLiteral("/api/moments/latest-timestamp"), [](RestCall& c) {
        return apiOk(QJsonObject{
            {"latestTimestamp", c.server.store.momentsBadge(c.userId).latestTimestamp}});
    });
    t.routes.add("GET", QStringLiteral("/api/moments/unread-count"), [](RestCall& c) {
        return apiOk(QJsonObject{{"count", c.server.store.momentsBadge(c.userId).unreadCount}});
    });
});

}  // namespace
}  // namespace zelvora
