// The app shell's server calls: version check, push bindings, reports, heartbeat.

#include <QUrlQuery>

#include "dev_server_p.h"

namespace zelvora {
namespace {

HttpReply versionCheck(RestCall& c) {
    // A scripted answer (setNextVersionCheck, POST "/dev/version") serves one check.
    if (std::optional<QJsonObject> scripted = std::exchange(c.server.nextVersionAnswer, {}))
        return apiOk(*scripted);
    const QUrlQuery query(c.request.query);
    return apiOk(
        QJsonObject{{"hasUpdate", false},
                    {"forceUpdate", false},
                    {"latestVersion", QStringLiteral(ZELVORA_VERSION)},
                    {"buildNumber", QString::fromLatin1(ZELVORA_BUILD_NUMBER).toInt()},
                    {"downloadUrl", QString()},
                    {"releaseNotes", QString()},
                    {"currentVersion", query.queryItemValue("version", QUrl::FullyDecoded)}});
}

// A push binding may be activated from a link before anyone signed in: the
// bearer is taken when there is one and not required.
HttpReply activatePush(RestCall& c) {
    if (!c.body.value("bindingUid").isString())
        return apiError(400, QStringLiteral("缺少 bindingUid"));
    return apiOk(QJsonValue::Null);
}

HttpReply report(RestCall& c) {
    if (!c.body.value("targetId").isString() || !c.body.value("category").isString())
        return apiError(400, QStringLiteral("举报内容不完整"));
    if (!c.server.reportSucceeds)
        return HttpReply{200, apiBody(false, QJsonValue::Null, QStringLiteral("举报提交失败")), {}};
    return apiOk(QJsonValue::Null, QStringLiteral("提交成功"));
}

const DevServerModule appModule("app", [](DevServerTables& t) {
    t.routes.add("GET", QStringLiteral("/api/open/version/check"), versionCheck);
    t.routes.add("POST", QStringLiteral("/api/push/pushda/active"), activatePush,
                 RouteAccess::OptionalUser);
    t.routes.add("POST", QStringLiteral("/api/push/apns-token/clear"),
                 [](RestCall&) { return apiOk(QJsonValue::Null); });
    t.routes.add("POST", QStringLiteral("/api/report"), report);
    t.frames.add(
        QStringLiteral("ping"),
        [](FrameCall& c) {
            c.reply(QJsonObject{{"type", "pong"}});
        },
        FrameAccess::Anyone);
});

}  // namespace
}  // namespace zelvora
