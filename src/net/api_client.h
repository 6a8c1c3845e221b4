#pragma once

#include <QCoroTask>
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "net/api_result.h"
#include "net/http_types.h"

namespace zelvora {

class HttpTransport;
class ResponseCache;

// The one client of the app server's REST interface. Requests pass, in order:
// the auth step (bearer token unless options.skipAuth), the in-memory GET
// cache (fresh answers from memory, validators added otherwise), the
// transport with its connect/send/receive time-outs, and the retry step
// (two retries, 200 ms then 400 ms, for connection failures; a request that is
// not safe to repeat, such as POST, PUT, PATCH or DELETE, only when no
// connection could be made, so none of it can have left).
//
// Paths are joined to the base URL as text ("/api/user/1" under
// "https://host/appserver" gives "https://host/appserver/api/user/1").
// Ids from outside that go into a path must pass through pathSegment().
class ApiClient : public QObject {
    Q_OBJECT
public:
    using TokenReader = std::function<QCoro::Task<QString>()>;

    explicit ApiClient(const QString& baseUrl, QObject* parent = nullptr);
    ~ApiClient() override;

    // The process-wide client, created on first use with the default base URL.
    static ApiClient& instance();

    // The cached token. A change of token (login, logout) clears the cache.
    void setToken(const QString& token);
    QString token() const { return token_; }
    // Reads the stored token when none is cached (set at start-up to the
    // credential store's reader; the net layer cannot reach it directly).
    void setTokenReader(TokenReader reader) { tokenReader_ = std::move(reader); }
    // The cached token, or the stored one read once and cached; empty when none.
    QCoro::Task<QString> getAuthToken();

    void setBaseUrl(const QString& url);
    QString baseUrl() const { return baseUrl_; }
    QString urlFor(const QString& path) const;

    // REST wrappers: the server's JSON body passed through, apiErrorResult()
    // for HTTP failures, "Unknown Error: ..." otherwise. Never throw.
    QCoro::Task<ApiResult> get(const QString& path, const QUrlQuery& query = {},
                               RequestOptions options = {});
    QCoro::Task<ApiResult> post(const QString& path, const QJsonValue& body = {},
                                RequestOptions options = {});
    QCoro::Task<ApiResult> put(const QString& path, const QJsonValue& body = {},
                               RequestOptions options = {});
    QCoro::Task<ApiResult> patch(const QString& path, const QJsonValue& body = {},
                                 RequestOptions options = {});
    QCoro::Task<ApiResult> del(const QString& path, const QJsonValue& body = {},
                               RequestOptions options = {});
    // A multipart form POST; `makeForm` builds a fresh form for every attempt.
    QCoro::Task<ApiResult> postForm(const QString& path, std::function<QHttpMultiPart*()> makeForm,
                                    RequestOptions options = {});

    // The raw road through every step: for callers that need the status or
    // headers of a successful answer. `request.url` may be a path.
    QCoro::Task<NetResponse> send(NetRequest request);

    // Drops every cached answer (login, logout, forced logout).
    void clearCache();
    ResponseCache& cache() { return *cache_; }

    // GET "/api/user/" + id.
    QCoro::Task<ApiResult> getUser(const QString& id);

    // Maps a failed transport answer to {"success": false, message, code, statusCode}.
    static ApiResult apiErrorResult(const NetResponse& response);
    // Turns any response into the wrapper's result.
    static ApiResult toResult(const NetResponse& response);
    // Percent-encodes an outside id as exactly one path segment.
    static QString pathSegment(const QString& id);

    static QString sessionExpiredReason();  // "登录已过期，请重新登录"

Q_SIGNALS:
    // A 401 on a request without skipAuth: the token is already forgotten;
    // listeners clear the credential store and run the forced logout with
    // `reason`. Emitted once per such answer.
    void unauthorized(const QString& reason);
    void baseUrlChanged(const QString& url);

private:
    QCoro::Task<NetResponse> sendOnce(NetRequest request);
    QCoro::Task<ApiResult> jsonCall(QByteArray method, QString path, QJsonValue body,
                                    RequestOptions options);

    std::unique_ptr<HttpTransport> transport_;
    std::unique_ptr<ResponseCache> cache_;
    QString baseUrl_;
    QString token_;
    TokenReader tokenReader_;
};

}  // namespace zelvora
