// Moments: only the badge counters the shell polls so far.

#include "dev_server_p.h"

namespace zelvora {
namespace {

const DevServerModule module("moments", [](DevServerTables& t) {
    t.routes.add("GET", QStringLiteral("/api/moments/latest-timestamp"), [](RestCall&) {
        return apiOk(QJsonObject{{"latestTimestamp", 0}});
    });
    t.routes.add("GET", QStringLiteral("/api/moments/unread-count"), [](RestCall&) {
        return apiOk(QJsonObject{{"count", 0}});
    });
});

}  // namespace
}  // namespace zelvora
