#include "moments/moments_api.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

#include "net/api_client.h"
#include "platform/log.h"

namespace zelvora::moments {
namespace {

const QString kTag = QStringLiteral("[MomentService]");

// A transport failure or an error status is an error (logged); any other
// answer that is not a 200 map simply yields nothing.
bool isError(const ApiResult& r) {
    return r.statusCode == 0 || r.statusCode >= 400;
}

// Both values go in every time.
QJsonObject relationBody(const QString& targetUserId, bool hideMyMoments, bool hideHisMoments) {
    return QJsonObject{{QStringLiteral("targetUserId"), targetUserId},
                       {QStringLiteral("hideMyMoments"), hideMyMoments},
                       {QStringLiteral("hideHisMoments"), hideHisMoments}};
}

}  // namespace

QCoro::Task<RelationSetting> getRelationSetting(ApiClient& api, QString userId) {
    ApiResult r = co_await api.get(QStringLiteral("/api/moments/privacy/relation/") +
                                   ApiClient::pathSegment(userId));
    const QJsonValue data = r.body.value(QStringLiteral("data"));
    if (r.statusCode == 200 && data.isObject()) {
        const QJsonObject o = data.toObject();
        co_return RelationSetting{o.value(QStringLiteral("hideMyMoments")).toBool(false),
                                  o.value(QStringLiteral("hideHisMoments")).toBool(false)};
    }
    if (isError(r)) logLine(kTag, QStringLiteral("getRelationSetting error: ") + r.message);
    co_return RelationSetting{};
}

QCoro::Task<bool> updateRelationSetting(ApiClient& api, QString targetUserId, bool hideMyMoments,
                                        bool hideHisMoments) {
    ApiResult r = co_await api.post(QStringLiteral("/api/moments/privacy/relation"),
                                    relationBody(targetUserId, hideMyMoments, hideHisMoments));
    const QJsonValue success = r.body.value(QStringLiteral("success"));
    if (r.statusCode == 200 && success.isBool() && success.toBool()) co_return true;
    if (r.statusCode == 0)
        logLine(kTag, QStringLiteral("updateRelationSetting error: ") + r.message);
    else
        logLine(kTag, QStringLiteral("updateRelationSetting failed: status=") +
                          QString::number(r.statusCode) + QStringLiteral(", body=") +
                          clipForLog(QString::fromUtf8(
                              QJsonDocument(r.body).toJson(QJsonDocument::Compact))));
    co_return false;
}

}  // namespace zelvora::moments
