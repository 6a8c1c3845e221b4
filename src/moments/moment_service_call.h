#pragma once

// What the moments service's requests share: one road to the server and the
// reading of its answers.
#include <QCoroTask>
#include <QJsonValue>
#include <QString>

#include "net/http_types.h"

namespace zelvora {
class ApiClient;
}

namespace zelvora::moments {

inline const QString kMomentServiceTag = QStringLiteral("[MomentService]");

// One JSON request through the client's whole chain; `body` undefined: none.
QCoro::Task<NetResponse> momentCall(ApiClient& api, QByteArray method, QString path,
                                    QJsonValue body = QJsonValue(QJsonValue::Undefined),
                                    RequestOptions options = {});

// Status 200, a map body and a "success" that is exactly true.
bool successStyle(const NetResponse& r);

// "[MomentService] <name> error: <why>".
void logMomentFailure(const QString& name, const NetResponse& r);
// Why a request failed, as the log tells it.
QString momentFailureText(const NetResponse& r);

}  // namespace zelvora::moments
