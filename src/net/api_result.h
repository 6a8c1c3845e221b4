#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zelvora {

// The result of every REST wrapper: {"success","data","message"} plus, for
// HTTP failures, the server's "code" and the HTTP status. Never thrown.
struct ApiResult {
    bool success = false;
    QJsonValue data;
    QString message;
    QJsonValue code;     // the server's error code, when it sent one
    int statusCode = 0;  // HTTP status, 0 when no answer arrived
    QJsonObject body;    // the whole JSON body as received (may be empty)

    static ApiResult failure(const QString& message, int status = 0) {
        ApiResult r;
        r.message = message;
        r.statusCode = status;
        return r;
    }

    QJsonObject toJson() const {
        QJsonObject o = body;
        o.insert(QStringLiteral("success"), success);
        if (!data.isUndefined()) o.insert(QStringLiteral("data"), data);
        o.insert(QStringLiteral("message"), message);
        if (!success) {
            if (!code.isUndefined() && !code.isNull()) o.insert(QStringLiteral("code"), code);
            if (statusCode) o.insert(QStringLiteral("statusCode"), statusCode);
        }
        return o;
    }
};

}  // namespace zelvora
