/*
 * Asks the server about a newer version and reads its answer strictly. checkForUpdate sends the
 * query, picks the object out of the body and hands it to fromJson, where one known key of the
 * wrong type voids the whole answer. A refused or malformed answer ends as an empty optional.
 */
#include "app/update_info.h"

#include <QUrlQuery>
#include <cmath>

#include "net/api_client.h"
#include "net/device_identity.h"

namespace zelvora::app {
namespace {

bool absent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

}  // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const QJsonObject& json) {
    UpdateInfo info;
    for (const char* key : {"hasUpdate", "forceUpdate"}) {
        const QJsonValue v = json.value(QLatin1String(key));
        if (absent(v)) continue;
        if (!v.isBool()) return std::nullopt;
        (qstrcmp(key, "hasUpdate") == 0 ? info.hasUpdate : info.forceUpdate) = v.toBool();
    }
    // currentVersion has no field: its type is still checked, its text dropped.
    const struct {
        const char* key;
        std::optional<QString>* field;
    } texts[] = {{"latestVersion", &info.latestVersion},
                 {"downloadUrl", &info.downloadUrl},
                 {"releaseNotes", &info.releaseNotes},
                 {"currentVersion", nullptr}};
    for (const auto& t : texts) {
        const QJsonValue v = json.value(QLatin1String(t.key));
        if (absent(v)) continue;
        if (!v.isString()) return std::nullopt;
        if (t.field) *t.field = v.toString();
    }
    const QJsonValue build = json.value(QStringLiteral("buildNumber"));
    if (!absent(build)) {
        const double d = build.toDouble();
        if (!build.isDouble() || !std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // toInteger returns the stored integer, so 9007199254740993 keeps its last digit, while d
        // holds 9007199254740992.
        info.buildNumber = build.toInteger(qint64(d));
    }
    return info;
}

QString clientVersionText() {
    return DeviceIdentity::clientVersionText();
}

QCoro::Task<std::optional<UpdateInfo>> checkForUpdate(ApiClient& api) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("platform"), QStringLiteral("macos"));
    query.addQueryItem(QStringLiteral("version"), clientVersionText());
    ApiResult result = co_await api.get(QStringLiteral("/api/open/version/check"), query);
    if (result.statusCode != 200 || result.body.isEmpty()) co_return std::nullopt;
    // The body itself is used only when the "data" key is missing; a "data" that is null gives
    // nothing.
    const QJsonValue candidate = result.body.contains(QStringLiteral("data"))
                                     ? result.body.value(QStringLiteral("data"))
                                     : QJsonValue(result.body);
    if (!candidate.isObject()) co_return std::nullopt;
    co_return UpdateInfo::fromJson(candidate.toObject());
}

}  // namespace zelvora::app
