/*
 * Converts a server node from and to JSON under the same six keys, so a node written by toJson
 * reads back equal, and holds the region switch shared by the whole process.
 */
#include "net/server_node.h"

namespace zelvora {
namespace {
// A missing key or a value of another type, such as the number 5, gives an empty text.
QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}
}  // namespace

ServerNode ServerNode::fromJson(const QJsonObject& o) {
    ServerNode n;
    n.id = text(o, "id");
    n.name = text(o, "name");
    n.appServerUrl = text(o, "appServerUrl");
    n.websocketUrl = text(o, "websocketUrl");
    n.baseUrl = text(o, "baseUrl");
    n.speedTestUrl = text(o, "speedTestUrl");
    return n;
}

QJsonObject ServerNode::toJson() const {
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("appServerUrl"), appServerUrl},
                       {QStringLiteral("websocketUrl"), websocketUrl},
                       {QStringLiteral("baseUrl"), baseUrl},
                       {QStringLiteral("speedTestUrl"), speedTestUrl}};
}

RegionConfig& RegionConfig::instance() {
    static RegionConfig config;
    return config;
}

}  // namespace zelvora
