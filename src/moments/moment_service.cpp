// The service's requests: badge, cover, privacy, publishing and interactions.
#include "moments/moment_service.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <cmath>
#include <exception>

#include "moments/moment_service_call.h"
#include "net/api_client.h"
#include "net/upload_service.h"
#include "platform/log.h"

namespace zelvora::moments {
namespace {

// Any JSON number, truncated towards zero; anything else 0.
qint64 truncatedNumber(const QJsonValue& v) {
    // isDouble() holds for JSON integers too, so whole numbers pass here; texts, booleans, null
    // and a missing member become 0.
    if (!v.isDouble() || !std::isfinite(v.toDouble())) return 0;
    // toInteger() returns the stored integer when there is one, keeping digits a double would lose
    // above 2^53. For a fraction it returns its argument instead: 3.7 gives 3 and -3.7 gives -3.
    return v.toInteger(qint64(std::trunc(v.toDouble())));
}

}  // namespace

// Only the reference and the pointer are kept, so both services must outlive this object and its
// running tasks.
MomentService::MomentService(ApiClient& api, UploadService* uploads, QObject* parent)
    : QObject(parent), api_(api), uploads_(uploads) {}

MomentService& MomentService::instance() {
    // Created on first use and never deleted, so it stays usable while other static objects are
    // torn down at exit. It gets no upload service, which makes uploadImageFile() take the
    // process-wide one.
    static auto* service = new MomentService(ApiClient::instance());
    return *service;
}

QString MomentService::uploadFailedText() {
    return QStringLiteral("上传失败");
}

// Failure and "nothing unread" both come back as 0; only the log tells them apart.
QCoro::Task<qint64> MomentService::getMomentsUnreadCount() {
    const NetResponse r = co_await momentCall(api_, QByteArrayLiteral("GET"),
                                              QStringLiteral("/api/moments/unread-count"));
    const QJsonValue body = r.json();
    // An answer of status 200 whose body is not an object also lands here and is logged as
    // "unexpected answer, status 200".
    if (r.status != 200 || !r.ok() || !body.isObject()) {
        logMomentFailure(QStringLiteral("getUnreadCount"), r);
        co_return 0;
    }
    const QJsonObject o = body.toObject();
    const QJsonValue data = o.value(QStringLiteral("data"));
    // The count may sit in "data" or at the top: {"data":{"count":3}} and {"count":3} both give 3.
    // Once "data" is an object the top level is not consulted, so {"data":{},"count":3} gives 0.
    const QJsonValue count = (data.isObject() ? data.toObject() : o).value(QStringLiteral("count"));
    // A missing or null count is taken quietly as 0, while a text such as "5" is logged and still
    // read as 0.
    if (!count.isUndefined() && !count.isNull() && !count.isDouble())
        logLine(kMomentServiceTag, QStringLiteral("getUnreadCount error: count is not a number"));
    co_return truncatedNumber(count);
}

QCoro::Task<qint64> MomentService::getMomentsLatestTimestamp() {
    const NetResponse r = co_await momentCall(api_, QByteArrayLiteral("GET"),
                                              QStringLiteral("/api/moments/latest-timestamp"));
    // toObject() on anything but an object gives an empty one, so a malformed body ends as an
    // undefined "data" and fails the check below without a separate test.
    const QJsonValue data = r.json().toObject().value(QStringLiteral("data"));
    if (r.status != 200 || !r.ok() || !data.isObject()) {
        logMomentFailure(QStringLiteral("getLatestTimestamp"), r);
        co_return 0;
    }
    // Unlike the unread count, the value is looked for in "data" alone; when it is absent the
    // result is 0 with no log line.
    co_return truncatedNumber(data.toObject().value(QStringLiteral("latestTimestamp")));
}

QCoro::Task<void> MomentService::clearMomentsUnreadCount() {
    const NetResponse r = co_await momentCall(api_, QByteArrayLiteral("POST"),
                                              QStringLiteral("/api/moments/unread-count/clear"));
    // Nothing is returned, so a caller cannot learn of a failure; the log line is its only trace.
    if (!r.ok()) logMomentFailure(QStringLiteral("clearUnreadCount"), r);
}

// Parameters are taken by value, here and in the other requests, because the coroutine may still
// use them after a suspension, when the caller's own strings may be gone.
QCoro::Task<std::optional<QString>> MomentService::getMyCoverUrl(QString userId) {
    if (userId.isEmpty()) co_return std::nullopt;
    RequestOptions options;
    options.bypassCache = true;
    const NetResponse r = co_await momentCall(
        api_, QByteArrayLiteral("GET"),
        QStringLiteral("/api/user/") + ApiClient::pathSegment(userId), {}, options);
    const QJsonValue body = r.json();
    if (r.status != 200 || !r.ok() || !body.isObject()) {
        logMomentFailure(QStringLiteral("getMyCoverUrl"), r);
        co_return std::nullopt;
    }
    const QJsonValue cover = body.toObject()
                                 .value(QStringLiteral("data"))
                                 .toObject()
                                 .value(QStringLiteral("momentsBgUrl"));
    // A user without a cover is no failure, so nothing is logged. An empty text is still a text
    // and comes back as a set, empty value.
    if (!cover.isString()) co_return std::nullopt;
    co_return cover.toString();
}

QCoro::Task<bool> MomentService::updateMyCoverUrl(QString url) {
    QJsonObject body;
    body.insert(QStringLiteral("momentsBgUrl"), url);
    const NetResponse r = co_await momentCall(api_, QByteArrayLiteral("POST"),
                                              QStringLiteral("/api/user/update"), body);
    // Status 200 alone decides; unlike the calls that use successStyle(), the body is not read.
    if (r.status == 200) co_return true;
    logMomentFailure(QStringLiteral("updateMyCoverUrl"), r);
    co_return false;
}

QCoro::Task<RelationSetting> MomentService::getRelationSetting(QString targetUserId) {
    // The qualifier picks the namespace's free function; the bare name would find this member
    // first. Awaiting here, rather than handing the inner task on, keeps targetUserId alive until
    // that call has finished.
    co_return co_await moments::getRelationSetting(api_, targetUserId);
}

QCoro::Task<bool> MomentService::updateRelationSetting(QString targetUserId, bool hideMyMoments,
                                                       bool hideHisMoments) {
    co_return co_await moments::updateRelationSetting(api_, targetUserId, hideMyMoments,
                                                      hideHisMoments);
}

QCoro::Task<bool> MomentService::updateGlobalPrivacy(QString momentsVisibility) {
    QJsonObject body;
    body.insert(QStringLiteral("momentsVisibility"), momentsVisibility);
    const NetResponse r = co_await momentCall(api_, QByteArrayLiteral("POST"),
                                              QStringLiteral("/api/moments/privacy/global"), body);
    if (successStyle(r)) co_return true;
    // successStyle() also refuses a 200 whose "success" is not true. The status alone would not
    // explain that, so an answer that did arrive is logged with its clipped body.
    if (!r.hasAnswer())
        logMomentFailure(QStringLiteral("updateGlobalPrivacy"), r);
    else
        logLine(kMomentServiceTag, QStringLiteral("updateGlobalPrivacy failed: status=") +
                                       QString::number(r.status) + QStringLiteral(", body=") +
                                       clipForLog(QString::fromUtf8(r.body)));
    co_return false;
}

QCoro::Task<std::optional<QString>> MomentService::publishMoment(
    QString content, std::optional<QJsonObject> location, QJsonArray medias,
    QString visibilityType) {
    QJsonObject body;
    body.insert(QStringLiteral("content"), content);
    body.insert(QStringLiteral("visibilityType"), visibilityType);
    body.insert(QStringLiteral("medias"), medias);
    body.insert(QStringLiteral("visibilityList"), QJsonArray());
    // Without a location the member is left out altogether, not sent as null.
    if (location) body.insert(QStringLiteral("location"), *location);
    const NetResponse r = co_await momentCall(api_, QByteArrayLiteral("POST"),
                                              QStringLiteral("/api/moments/publish"), body);
    // A refused request with an answer is logged with its body, an empty one shown as "null";
    // without an answer only the general failure text is available.
    if (!r.ok()) {
        if (r.hasAnswer())
            logLine(kMomentServiceTag,
                    QStringLiteral("publishMoment error: status=") + QString::number(r.status) +
                        QStringLiteral(", body=") +
                        (r.body.isEmpty() ? QStringLiteral("null")
                                          : clipForLog(QString::fromUtf8(r.body))));
        else
            logMomentFailure(QStringLiteral("publishMoment"), r);
        co_return std::nullopt;
    }
    const QJsonObject o = r.json().toObject();
    const QJsonValue data = o.value(QStringLiteral("data"));
    // As with the unread count, the id is read from "data" when that is an object and from the top
    // level otherwise.
    const QJsonValue id = (data.isObject() ? data.toObject() : o).value(QStringLiteral("momentId"));
    if (r.status == 200 && id.isString()) co_return id.toString();
    // A momentId such as the number 42 is not converted to text: it is logged and the result is
    // none. A missing or null id gives none without a log line, so none can also follow a status
    // 200.
    if (!id.isUndefined() && !id.isNull())
        logLine(kMomentServiceTag, QStringLiteral("publishMoment error: momentId is not a text"));
    co_return std::nullopt;
}

QCoro::Task<bool> MomentService::addComment(QString momentId, QString content,
                                            std::optional<QString> replyToUserId) {
    if (momentId.isEmpty()) co_return false;
    QJsonObject body;
    body.insert(QStringLiteral("momentId"), momentId);
    body.insert(QStringLiteral("content"), content);
    // Left out for a plain comment, so the member's presence marks a reply. A set but empty id
    // would still be sent.
    if (replyToUserId) body.insert(QStringLiteral("replyToUserId"), *replyToUserId);
    const NetResponse r = co_await momentCall(api_, QByteArrayLiteral("POST"),
                                              QStringLiteral("/api/moments/comment"), body);
    // Only a failed request is logged. An answer of status 200 with {"success":false} gives false
    // silently; deleteComment(), likeMoment() and unlikeMoment() behave the same way.
    if (!r.ok()) logMomentFailure(QStringLiteral("addComment"), r);
    co_return successStyle(r);
}

QCoro::Task<bool> MomentService::deleteComment(QString commentId) {
    if (commentId.isEmpty()) co_return false;
    const NetResponse r = co_await momentCall(
        api_, QByteArrayLiteral("DELETE"),
        QStringLiteral("/api/moments/comment/") + ApiClient::pathSegment(commentId));
    if (!r.ok()) logMomentFailure(QStringLiteral("deleteComment"), r);
    co_return successStyle(r);
}

QCoro::Task<bool> MomentService::deleteMoment(QString momentId) {
    // Stops a DELETE whose path would name no post.
    if (momentId.isEmpty()) co_return false;
    const NetResponse r =
        co_await momentCall(api_, QByteArrayLiteral("DELETE"),
                            QStringLiteral("/api/moments/") + ApiClient::pathSegment(momentId));
    // Judged by the status alone, whereas deleteComment() also needs "success" to be true in the
    // body.
    if (r.status == 200) co_return true;
    logMomentFailure(QStringLiteral("deleteMoment"), r);
    co_return false;
}

// Like and unlike are separate requests rather than one toggle, so the caller has to know which
// state it wants. Neither returns the new likes; the caller updates its own copy of the post.
QCoro::Task<bool> MomentService::likeMoment(QString momentId) {
    if (momentId.isEmpty()) co_return false;
    const NetResponse r =
        co_await momentCall(api_, QByteArrayLiteral("POST"),
                            QStringLiteral("/api/moments/") + ApiClient::pathSegment(momentId) +
                                QStringLiteral("/like"));
    if (!r.ok()) logMomentFailure(QStringLiteral("likeMoment"), r);
    co_return successStyle(r);
}

QCoro::Task<bool> MomentService::unlikeMoment(QString momentId) {
    if (momentId.isEmpty()) co_return false;
    const NetResponse r =
        co_await momentCall(api_, QByteArrayLiteral("POST"),
                            QStringLiteral("/api/moments/") + ApiClient::pathSegment(momentId) +
                                QStringLiteral("/unlike"));
    if (!r.ok()) logMomentFailure(QStringLiteral("unlikeMoment"), r);
    co_return successStyle(r);
}

QCoro::Task<tl::expected<QString, QString>> MomentService::uploadImageFile(QString path) {
    // Chosen at each call, so the process-wide service is touched only when none was passed to the
    // constructor.
    UploadService& uploads = uploads_ ? *uploads_ : UploadService::instance();
    UploadResult result;
    // An exception from the upload surfaces at the co_await, so the try must enclose it; it
    // becomes an error text instead of leaving through the task.
    try {
        result = co_await uploads.uploadFile(QStringLiteral("images"), path);
    } catch (const std::exception& e) {
        co_return tl::unexpected(QString::fromUtf8(e.what()));
    }
    // A success without a URL counts as a failure, since the caller would have nothing to put into
    // a post.
    if (result.success && !result.url.isEmpty()) co_return result.url;
    co_return tl::unexpected(result.error.isEmpty() ? uploadFailedText() : result.error);
}

}  // namespace zelvora::moments
