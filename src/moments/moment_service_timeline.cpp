// The two reads of posts, the only calls that fail towards their caller.
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

#include "moments/moment_service.h"
#include "moments/moment_service_call.h"
#include "net/api_client.h"

namespace zelvora::moments {
namespace {

// Page 2 gives "?page=2&size=10". The size sent is the same kPageSize that fetchTimeline() later
// compares a list's length with.
QString pageQuery(int page) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("size"), QString::number(MomentService::kPageSize));
    return QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

// The list of a list-shaped answer (an object with a "data" list, or a bare
// list), or why there is none.
tl::expected<QList<Moment>, QString> listShape(const QJsonValue& body) {
    QJsonArray list;
    if (body.isArray()) {
        list = body.toArray();
    } else if (body.isObject() && body.toObject().contains(QStringLiteral("data"))) {
        // The member exists at this point, so {"data":null} is a type error, while an object
        // without "data" falls through to "Unexpected JSON format".
        const QJsonValue data = body.toObject().value(QStringLiteral("data"));
        if (!data.isArray())
            return tl::unexpected(QStringLiteral("type error: \"data\" is not a list"));
        list = data.toArray();
    } else {
        return tl::unexpected(QStringLiteral("Unexpected JSON format"));
    }
    return momentsFromJson(list);
}

// An error of the request itself, or of a status other than 200.
std::optional<QString> requestError(const NetResponse& r, const QString& statusPrefix) {
    // Tested before the status, which says nothing useful when the request itself failed.
    if (r.error != HttpErrorKind::None || !r.hasAnswer()) return momentFailureText(r);
    if (r.status != 200) return statusPrefix + QString::number(r.status);
    return std::nullopt;
}

}  // namespace

QCoro::Task<tl::expected<MomentPage, QString>> MomentService::fetchTimeline(int page) {
    const QString prefix = QStringLiteral("Error loading timeline: ");
    const NetResponse r = co_await momentCall(
        api_, QByteArrayLiteral("GET"), QStringLiteral("/api/moments/timeline") + pageQuery(page));
    // Both prefixes appear for a bad status: an answer of 500 that carries no request error reads
    // "Error loading timeline: Failed to load timeline: 500".
    if (auto error = requestError(r, QStringLiteral("Failed to load timeline: ")))
        co_return tl::unexpected(prefix + *error);
    const QJsonValue body = r.json();
    const QJsonValue data = body.toObject().value(QStringLiteral("data"));
    // When "data" is an object it is a page with its own "moments" and "hasMore"; every other
    // shape goes to listShape() below.
    if (body.isObject() && data.isObject()) {
        const QJsonObject o = data.toObject();
        const QJsonValue moments = o.value(QStringLiteral("moments"));
        // Missing or null "moments" passes and becomes an empty page, because toArray() then gives
        // an empty list. Another kind is refused here, as toArray() would silently turn it into an
        // empty list too.
        if (!moments.isUndefined() && !moments.isNull() && !moments.isArray())
            co_return tl::unexpected(prefix +
                                     QStringLiteral("type error: \"moments\" is not a list"));
        const QJsonValue hasMore = o.value(QStringLiteral("hasMore"));
        if (!hasMore.isUndefined() && !hasMore.isNull() && !hasMore.isBool())
            co_return tl::unexpected(prefix +
                                     QStringLiteral("type error: \"hasMore\" is not a boolean"));
        auto list = momentsFromJson(moments.toArray());
        if (!list) co_return tl::unexpected(prefix + list.error());
        // A missing or null "hasMore" means false; the number of posts is not used as a hint in
        // this shape.
        co_return MomentPage{std::move(*list), hasMore.toBool(false)};
    }
    auto list = listShape(body);
    if (!list) co_return tl::unexpected(prefix + list.error());
    // A bare list carries no "hasMore", so a full page is taken as a sign of more: 10 posts give
    // true, 9 give false. With exactly 20 posts a third, empty page is fetched before the end
    // shows. The size must be read before the list is moved out below.
    const bool more = list->size() >= kPageSize;
    co_return MomentPage{std::move(*list), more};
}

QCoro::Task<tl::expected<QList<Moment>, QString>> MomentService::fetchUserMoments(QString userId,
                                                                                  int page) {
    const QString prefix = QStringLiteral("Error loading user moments: ");
    const NetResponse r = co_await momentCall(
        api_, QByteArrayLiteral("GET"),
        QStringLiteral("/api/moments/user/") + ApiClient::pathSegment(userId) + pageQuery(page));
    if (auto error = requestError(r, QStringLiteral("Failed to load user moments: ")))
        co_return tl::unexpected(prefix + *error);
    // Only the list shapes are accepted here, so an object in "data", which fetchTimeline()
    // understands, is a type error. No "more" flag is returned; the caller has just the list's
    // length to go by.
    auto list = listShape(r.json());
    if (!list) co_return tl::unexpected(prefix + list.error());
    co_return std::move(*list);
}

}  // namespace zelvora::moments
