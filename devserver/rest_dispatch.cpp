/*
 * Dispatches API and admin requests through the route table, where a row names the access it needs
 * and the handler to run with a RestCall. routeApi parses the body first but holds back a JSON
 * error until the access rule is met, so on a path that needs a user a bad token is answered with
 * 401 before bad JSON with 400. routeAdmin serves the admin rows to local callers and looks up no
 * user.
 */
#include <QJsonDocument>

#include "dev_server_p.h"

namespace zelvora {

namespace {

bool parseJsonBody(const HttpRequest& r, QJsonObject* out) {
    // A blank body reads as an empty object, so requests that send none pass.
    if (r.body.trimmed().isEmpty()) {
        *out = {};
        return true;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    *out = doc.object();
    return true;
}

QString bearer(const HttpRequest& r) {
    const QByteArray h = r.header("authorization");
    if (!h.startsWith("Bearer ")) return {};
    return QString::fromLatin1(h.mid(7).trimmed());
}

HttpReply notJson() {
    return apiError(400, QStringLiteral("请求体不是有效的 JSON"));
}

}  // namespace

HttpReply DevServerPrivate::routeApi(const HttpRequest& r, const QString& path,
                                     RecordedRequest& record) {
    QJsonObject body;
    const bool jsonOk =
        r.header("content-type").startsWith("multipart/") || parseJsonBody(r, &body);
    QString tail;
    const RestRoute* row = tables.routes.find(r.method, path, &tail);
    // Dropping the row makes an admin path look like an unknown one here.
    if (row && row->access == RouteAccess::Admin) row = nullptr;  // served under "/dev/" only
    RestCall call{*this, r, path, tail, body, {}, record};

    // The token is not looked up, so a stale one cannot get in the way.
    if (row && row->access == RouteAccess::Anyone) {
        if (!jsonOk) return notJson();
        return row->handle(call);
    }
    call.userId = store.userForToken(bearer(r));
    if (row && row->access == RouteAccess::OptionalUser) {
        // This id may be empty; the handler runs either way.
        record.userId = call.userId;
        if (!jsonOk) return notJson();
        return row->handle(call);
    }
    // Without a valid bearer every other path, known or not, is a credential failure.
    if (call.userId.isEmpty()) return apiError(401, QStringLiteral("登录已过期，请重新登录"));
    record.userId = call.userId;
    if (!jsonOk) return notJson();
    if (!row) return apiError(404, QStringLiteral("接口不存在"));
    return row->handle(call);
}

HttpReply DevServerPrivate::routeAdmin(const HttpRequest& r, RecordedRequest& record) {
    // When switched off, an admin path answers like an unknown one.
    if (!adminEnabled) return apiError(404, QStringLiteral("接口不存在"));
    // Local tools only: a page in a browser may reach loopback too, but its
    // requests say where they come from.
    if (!r.peer.isLoopback() || !r.header("origin").isEmpty())
        return apiError(403, QStringLiteral("仅限本机工具调用"));
    QJsonObject body;
    if (!parseJsonBody(r, &body)) return notJson();
    QString tail;
    const RestRoute* row = tables.routes.find(r.method, r.path, &tail);
    if (!row || row->access != RouteAccess::Admin)
        return apiError(404, QStringLiteral("接口不存在"));
    RestCall call{*this, r, r.path, tail, body, {}, record};
    return row->handle(call);
}

}  // namespace zelvora
