// Moments: the badge counters the shell polls (set by setMomentsBadge) and the
// per-friend moments permissions.

#include "dev_server_p.h"

namespace zelvora {
namespace {

HttpReply momentsRelation(RestCall& c) {
    if (c.tail.isEmpty() || c.server.store.user(c.tail).isEmpty())
        return apiError(404, QStringLiteral("该用户不存在"));
    const DevStore::MomentsRelation r = c.server.store.momentsRelation(c.userId, c.tail);
    return apiOk(
        QJsonObject{{"hideMyMoments", r.hideMyMoments}, {"hideHisMoments", r.hideHisMoments}});
}

HttpReply setMomentsRelation(RestCall& c) {
    const QString target = c.body.value("targetUserId").toString();
    const QJsonValue hideMy = c.body.value("hideMyMoments");
    const QJsonValue hideHis = c.body.value("hideHisMoments");
    if (!hideMy.isBool() || !hideHis.isBool())
        return apiError(400, QStringLiteral("hideMyMoments 与 hideHisMoments 必须是布尔值"));
    if (target.isEmpty() || target == c.userId || c.server.store.user(target).isEmpty())
        return apiError(404, QStringLiteral("该用户不存在"));
    c.server.store.setMomentsRelation(c.userId, target,
                                      DevStore::MomentsRelation{hideMy.toBool(), hideHis.toBool()});
    return apiOk(QJsonValue(), QStringLiteral("设置成功"));
}

const DevServerModule momentsModule("moments", [](DevServerTables& t) {
    t.routes.addPrefix("GET", QStringLiteral("/api/moments/privacy/relation/"), momentsRelation);
    t.routes.add("POST", QStringLiteral("/api/moments/privacy/relation"), setMomentsRelation);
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
