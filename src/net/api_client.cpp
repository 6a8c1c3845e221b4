/*
 * Sends HTTP requests to the server and turns the answers into ApiResult values. The JSON verbs
 * meet in jsonCall, which like postForm goes through send; send completes the URL and repeats
 * failed attempts, while sendOnce makes one attempt with token, cache and the handling of 401.
 * Token and cache belong together: cached answers carry no mark of the account, so the cache is
 * emptied when setToken changes the token or a 401 ends the session. The client can be destroyed
 * during a wait, so its members are used again only after a check.
 */
#include "net/api_client.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUrl>
#include <chrono>

#include "net/http_transport.h"
#include "net/net_settings.h"
#include "net/response_cache.h"
#include "platform/clock.h"
#include "platform/log.h"

namespace zelvora {
namespace {

// Methods whose repetition does the server no harm. Every other one (POST, PUT,
// PATCH, DELETE...) may have been acted on once any byte of it left, even when the
// failure looks like a connect or send time-out: the transport's signals can lag
// behind its socket.
bool safeToRepeat(const QByteArray& method) {
    return method == "GET" || method == "HEAD" || method == "OPTIONS";
}

// A POST that timed out while sending is repeated only if connectFailed is set, a GET in either
// case. An outcome not listed here ends the attempts.
bool retryable(const QByteArray& method, const NetResponse& r) {
    switch (r.error) {
        case HttpErrorKind::ConnectTimeout:
        case HttpErrorKind::SendTimeout:
        case HttpErrorKind::Connection:
            // A request not safe to repeat only when no connection was ever made.
            return safeToRepeat(method) || r.connectFailed;
        default:
            return false;
    }
}

// A JSON value where a text is expected: strings as they are, the rest as JSON.
QString jsonText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble()) {
        const double d = v.toDouble();
        // toInteger gives 0 for a number with a fraction, so the comparison tells the two apart:
        // 404 is printed as "404", while 1.5 compares 0 with 1.5 and takes the other branch, where
        // 17 digits are enough to keep a double exact.
        const qint64 i = v.toInteger();
        return double(i) == d ? QString::number(i) : QString::number(d, 'g', 17);
    }
    const QJsonArray wrap{v};
    QByteArray text = QJsonDocument(wrap).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

// Anything but an object or array, null and undefined included, gives no bytes, and jsonCall then
// leaves out the Content-Type. An empty object still counts as a body: {}.
QByteArray encodeBody(const QJsonValue& body) {
    if (body.isObject()) return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    if (body.isArray()) return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    return {};
}

}  // namespace

ApiClient::ApiClient(const QString& baseUrl, QObject* parent)
    : QObject(parent),
      transport_(std::make_unique<HttpTransport>()),
      cache_(std::make_unique<ResponseCache>()),
      baseUrl_(baseUrl) {}

ApiClient::~ApiClient() {
    // Requests still open end first, while the rest of the client is whole.
    transport_.reset();
}

ApiClient& ApiClient::instance() {
    // Created on first use and not deleted, so it takes no part in the destruction of statics at
    // exit.
    static ApiClient* client = new ApiClient(NetSettings::defaultServerBaseUrl());
    return *client;
}

QString ApiClient::sessionExpiredReason() {
    return QStringLiteral("登录已过期，请重新登录");
}

void ApiClient::setToken(const QString& token) {
    if (token == token_) return;
    token_ = token;
    // Answers are keyed by URL only: never hand one account's answers to the next.
    clearCache();
}

QCoro::Task<QString> ApiClient::getAuthToken() {
    // co_return of a non-const lvalue moves from it (QCoro): return copies.
    if (!token_.isEmpty() || !tokenReader_) co_return QString(token_);
    QPointer<ApiClient> self(this);
    QString stored;
    stored = co_await tokenReader_();
    if (!self) co_return stored;
    // A token set during the read wins: if the reader brings "A" while setToken has stored "B",
    // "B" is kept and returned.
    if (!stored.isEmpty() && token_.isEmpty()) token_ = stored;
    co_return QString(token_);
}

void ApiClient::setBaseUrl(const QString& url) {
    // The cache need not be emptied here, since its keys are full URLs that include the base.
    if (url == baseUrl_) return;
    baseUrl_ = url;
    Q_EMIT baseUrlChanged(url);
}

QString ApiClient::urlFor(const QString& path) const {
    if (path.startsWith(QLatin1String("http://")) || path.startsWith(QLatin1String("https://")))
        return path;
    // Exactly one slash joins the two: base "b//" with path "x" or "/x" gives "b/x".
    QString base = baseUrl_;
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (path.isEmpty()) return base;
    if (path.startsWith(QLatin1Char('/'))) return base + path;
    return base + QLatin1Char('/') + path;
}

QString ApiClient::pathSegment(const QString& id) {
    // Slashes and question marks are encoded as well, so an id stays one segment: "a/b" becomes
    // "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

void ApiClient::clearCache() {
    cache_->clear();
}

namespace {
// The answer of a request whose client went while it waited.
NetResponse clientGone() {
    NetResponse r;
    // retryable does not list this kind, so send makes no further attempt.
    r.error = HttpErrorKind::Cancelled;
    r.errorText = QStringLiteral("cancelled");
    return r;
}
}  // namespace

// One attempt. The request is a copy of its own, so the headers added here do not pile up in the
// one send keeps for a repeat, and a repeat asks for the token afresh.
QCoro::Task<NetResponse> ApiClient::sendOnce(NetRequest request) {
    // The client may go at any await (an upload or a session outliving it).
    QPointer<ApiClient> self(this);
    const bool skipAuth = request.options.skipAuth;
    const bool ignoreUnauthorized = request.options.ignoreUnauthorized;
    if (!skipAuth) {
        QString token;
        token = co_await getAuthToken();
        if (!self || !transport_) co_return clientGone();
        if (!token.isEmpty()) {
            request.options.headers.append(
                {QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8()});
        }
    }

    const bool cacheable = request.method == "GET" && !request.bodyDevice && !request.makeForm &&
                           !request.options.bypassCache;
    bool revalidating = false;
    if (cacheable) {
        ResponseCache::Lookup hit = cache_->lookup(request.url);
        if (hit.kind == ResponseCache::Kind::Fresh) co_return hit.response;
        if (hit.kind == ResponseCache::Kind::Revalidate) {
            revalidating = true;
            request.options.headers.append(hit.validators);
        }
    }

    // Copied because the request is moved away below, while the cache needs the URL afterwards.
    const QString url = request.url;
    // While the destructor ends open requests the QPointer is still set, but transport_ is already
    // null. A call that resumes at that moment has to stop here.
    if (!transport_) co_return clientGone();
    NetResponse response = co_await transport_->send(std::move(request));
    // The answer can still be returned, but token_ and cache_ are gone with the client.
    if (!self) co_return response;

    if (response.status == 401 && !skipAuth && !ignoreUnauthorized) {
        // Token and cache are emptied before the signal, so its receivers find the session already
        // ended. With ignoreUnauthorized set, a 401 is returned like any other answer.
        token_.clear();
        clearCache();
        logLine(QStringLiteral("[API]"), QStringLiteral("401 on an authenticated request"));
        Q_EMIT unauthorized(sessionExpiredReason());
    }
    if (cacheable) {
        // A 304 has no body of its own, so the stored answer is returned in its place. If the
        // cache cannot supply one, the bare 304 goes to the caller.
        if (response.status == 304 && revalidating) {
            if (auto merged = cache_->refresh(url, response)) co_return *merged;
        } else if (response.ok()) {
            cache_->store(url, response);
        }
    }
    co_return response;
}

QCoro::Task<NetResponse> ApiClient::send(NetRequest request) {
    QPointer<ApiClient> self(this);
    request.url = urlFor(request.url);
    NetResponse response = co_await sendOnce(request);
    while (self && request.options.retryCount < 2 && retryable(request.method, response) &&
           !(request.options.cancel && request.options.cancel->isCancelled())) {
        const int count = request.options.retryCount;
        // Starting from a retryCount of 0 there are at most three attempts, with nominal waits of
        // 200 and 400 ms; a caller that sets it to 2 gets no repeat.
        co_await QCoro::sleepFor(
            std::chrono::milliseconds(Clock::current().delayMs((count + 1) * 200)));
        if (!self) break;
        request.options.retryCount = count + 1;
        debugLine(QStringLiteral("[API]"),
                  QStringLiteral("retry %1 of %2 %3")
                      .arg(count + 1)
                      .arg(QString::fromLatin1(request.method), request.url));
        response = co_await sendOnce(request);
    }
    co_return response;
}

ApiResult ApiClient::apiErrorResult(const NetResponse& response) {
    ApiResult r;
    r.success = false;
    r.data = QJsonValue(QJsonValue::Undefined);  // an error map has no "data"
    r.code = QJsonValue(QJsonValue::Null);
    if (!response.hasAnswer()) {
        r.message = response.errorText.isEmpty() ? QStringLiteral("网络错误") : response.errorText;
        return r;
    }
    r.statusCode = response.status;
    const QString fallback = QStringLiteral("服务器错误 ") + QString::number(response.status);
    const QJsonValue body = response.json();
    if (!body.isObject()) {
        r.message = fallback;
        return r;
    }
    const QJsonObject o = body.toObject();
    const QJsonValue message = o.value(QStringLiteral("message"));
    r.message = (message.isUndefined() || message.isNull()) ? fallback : jsonText(message);
    const QJsonValue code = o.value(QStringLiteral("code"));
    // Here the code is turned into text, so 17 becomes "17"; toResult passes on the code of an
    // answer without error in the type it came in.
    if (!code.isUndefined() && !code.isNull()) r.code = jsonText(code);
    return r;
}

ApiResult ApiClient::toResult(const NetResponse& response) {
    if (response.error != HttpErrorKind::None) {
        // Without an answer, a known kind of failure still goes to apiErrorResult; only Other gets
        // the "Unknown Error: " prefix.
        if (response.hasAnswer() || response.error != HttpErrorKind::Other)
            return apiErrorResult(response);
        ApiResult unknown =
            ApiResult::failure(QStringLiteral("Unknown Error: ") + response.errorText);
        unknown.data = QJsonValue(QJsonValue::Undefined);
        return unknown;
    }
    ApiResult r;
    r.statusCode = response.status;
    const QJsonValue body = response.json();
    if (body.isObject()) {
        r.body = body.toObject();
        // Only a JSON true counts: a missing field, or a text such as "true", gives false.
        r.success = r.body.value(QStringLiteral("success")).toBool();
        r.data = r.body.value(QStringLiteral("data"));
        r.message = r.body.value(QStringLiteral("message")).toString();
        r.code = r.body.value(QStringLiteral("code"));
    } else if (body.isArray()) {
        r.data = body;
    } else if (!response.body.isEmpty()) {
        // Plain text arrives here, and so does a lone JSON number.
        r.data = QString::fromUtf8(response.body);
    }
    return r;
}

QCoro::Task<ApiResult> ApiClient::jsonCall(QByteArray method, QString path, QJsonValue body,
                                           RequestOptions options) {
    NetRequest req;
    req.method = method;
    req.url = path;
    req.body = encodeBody(body);
    if (!req.body.isEmpty())
        options.headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    options.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    req.options = std::move(options);
    debugLine(QStringLiteral("[API]"),
              QString::fromLatin1(method) + QLatin1Char(' ') + path +
                  (body.isUndefined() || body.isNull() ? QString()
                                                       : QLatin1Char(' ') + jsonForLog(body)));
    const NetResponse response = co_await send(std::move(req));
    co_return toResult(response);
}

QCoro::Task<ApiResult> ApiClient::get(const QString& path, const QUrlQuery& query,
                                      RequestOptions options) {
    // Not a coroutine itself: path and query are used up before it returns, and jsonCall takes its
    // arguments by value, so the caller's references may end while the task waits. Path "/a?x=1"
    // with query y=2 becomes "/a?x=1&y=2".
    QString full = path;
    if (!query.isEmpty())
        full += (path.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
                query.toString(QUrl::FullyEncoded);
    return jsonCall("GET", full, QJsonValue(QJsonValue::Undefined), std::move(options));
}

QCoro::Task<ApiResult> ApiClient::post(const QString& path, const QJsonValue& body,
                                       RequestOptions options) {
    return jsonCall("POST", path, body, std::move(options));
}

QCoro::Task<ApiResult> ApiClient::put(const QString& path, const QJsonValue& body,
                                      RequestOptions options) {
    return jsonCall("PUT", path, body, std::move(options));
}

QCoro::Task<ApiResult> ApiClient::patch(const QString& path, const QJsonValue& body,
                                        RequestOptions options) {
    return jsonCall("PATCH", path, body, std::move(options));
}

QCoro::Task<ApiResult> ApiClient::del(const QString& path, const QJsonValue& body,
                                      RequestOptions options) {
    return jsonCall("DELETE", path, body, std::move(options));
}

// Takes a function that builds the form instead of a finished form, so that a repeated attempt can
// have a new one. As a coroutine it must read path before its first wait, since the reference may
// not last longer.
QCoro::Task<ApiResult> ApiClient::postForm(const QString& path,
                                           std::function<QHttpMultiPart*()> makeForm,
                                           RequestOptions options) {
    NetRequest req;
    req.method = "POST";
    req.url = path;
    req.makeForm = std::move(makeForm);
    req.options = std::move(options);
    const NetResponse response = co_await send(std::move(req));
    co_return toResult(response);
}

QCoro::Task<ApiResult> ApiClient::getUser(const QString& id) {
    return get(QStringLiteral("/api/user/") + pathSegment(id));
}

}  // namespace zelvora
