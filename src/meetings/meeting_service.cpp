/*
 * Turns each meeting operation into one HTTP request and its outcome into one JSON object.
 * Operations that return a result go through call(), which folds HTTP errors, connection errors
 * and unreadable answers into the same success/message shape, so callers check one map. Leave and
 * end go through fireAndForget(), which only logs a failure. Required ids, codes and titles are
 * checked for emptiness before a request is built. No state is kept between calls except the
 * reference to the REST client, which must outlive every pending coroutine.
 */
#include "meetings/meeting_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include "net/api_client.h"
#include "platform/log.h"

namespace zelvora::meetings {
namespace {

const QString kMeetingTag = QString::fromUtf8("[MeetingService]");

// Carries no "code" or "statusCode", unlike the map call() builds from an HTTP error, so a caller
// that reads those keys must cope with their absence.
QJsonObject meetingFailure(const QString& message) {
    return QJsonObject{{QString::fromUtf8("success"), false},
                       {QString::fromUtf8("message"), message}};
}

// Recurses through objects and arrays on copies, so the caller's value stays as it was. For
// example {"a":[{"userSig":"x"}]} becomes {"a":[{"userSig":"******"}]}. The key must match
// exactly, case included, and its value is replaced whatever its type.
QJsonValue withoutUserSig(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() == QLatin1String("userSig"))
                it.value() = QStringLiteral("******");
            else
                it.value() = withoutUserSig(it.value());
        }
        return o;
    }
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        for (auto it = a.begin(); it != a.end(); ++it) *it = withoutUserSig(*it);
        return a;
    }
    return value;
}

}  // namespace

// Only the id is encoded; the tail is appended as it stands, so it must bring its own leading
// slash.
QString meetingPath(const QString& meetingId, const QString& tail) {
    return QString::fromUtf8("/api/meeting/") + ApiClient::pathSegment(meetingId) + tail;
}

// The signature is masked while the body is still a tree, because it is found by its key.
QString MeetingService::bodyForLog(const QJsonObject& body) {
    return jsonForLog(withoutUserSig(body));
}

// The strings and the body are taken by value because the coroutine frame must own them while it
// is suspended. An empty logPrefix means the result is not logged.
QCoro::Task<QJsonObject> MeetingService::call(Verb verb, QString path, QJsonObject body,
                                              bool hasBody, QString failurePrefix,
                                              QString logPrefix) {
    NetRequest request;
    request.method = verb == Verb::Get ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST");
    request.url = path;
    // A separate flag is needed because an empty object would still be serialized, as "{}". With
    // the flag off, the body argument is ignored and no Content-Type is sent.
    if (hasBody) {
        request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
        request.options.headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }
    request.options.headers.append(
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    // Meeting state changes every moment: never an answer from the cache.
    request.options.bypassCache = true;
    const NetResponse response = co_await api_.send(std::move(request));
    QJsonObject out;
    if (response.error != HttpErrorKind::None) {
        // An error that came with an answer, or that has a more specific kind than Other, is
        // mapped by the REST client and keeps its code and status. Only an unanswered error of
        // kind Other falls back to the prefix and the raw error text.
        if (response.hasAnswer() || response.error != HttpErrorKind::Other) {
            const ApiResult r = ApiClient::apiErrorResult(response);
            out = QJsonObject{{QString::fromUtf8("success"), false},
                              {QString::fromUtf8("message"), r.message},
                              {QString::fromUtf8("code"), r.code},
                              {QString::fromUtf8("statusCode"), r.statusCode}};
        } else {
            out = meetingFailure(failurePrefix + response.errorText);
        }
    } else {
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(response.body, &error);
        // An object is passed on unchanged, so "success" is there only if the server sent it. Text
        // that is not JSON reports the parser's message; valid JSON such as [1,2] has no parse
        // error to report and gets the fixed text instead.
        if (doc.isObject())
            out = doc.object();
        else
            out = meetingFailure(failurePrefix + (error.error != QJsonParseError::NoError
                                                      ? error.errorString()
                                                      : QString::fromUtf8("答复不是 JSON 对象")));
    }
    // What is logged is the mapped result, local failures included, not the raw answer.
    if (!logPrefix.isEmpty()) logLine(kMeetingTag, logPrefix + bodyForLog(out));
    co_return out;
}

// Sends a POST without a body. The task still finishes only when the request does, so awaiting it
// waits for the server, but the caller learns nothing of the outcome.
QCoro::Task<void> MeetingService::fireAndForget(QString path, QString what) {
    NetRequest request;
    request.method = QByteArrayLiteral("POST");
    request.url = path;
    request.options.headers.append(
        {QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    const NetResponse response = co_await api_.send(std::move(request));
    if (response.error != HttpErrorKind::None) {
        const QString text = response.hasAnswer() || response.error != HttpErrorKind::Other
                                 ? ApiClient::apiErrorResult(response).message
                                 : response.errorText;
        logLine(kMeetingTag, what + QString::fromUtf8(" error: ") + text);
    }
}

QCoro::Task<QJsonObject> MeetingService::getMeetingDetail(QString meetingId) {
    if (meetingId.isEmpty()) co_return meetingFailure(QString::fromUtf8("会议ID不能为空"));
    co_return co_await call(Verb::Get, meetingPath(meetingId), {}, false,
                            QString::fromUtf8("获取会议详情失败: "), {});
}

// The query is fixed at page 0 and size 20, so callers cannot reach further entries through this
// method.
QCoro::Task<QJsonObject> MeetingService::getMeetingHistory() {
    co_return co_await call(Verb::Get, QString::fromUtf8("/api/meeting/history?page=0&size=20"), {},
                            false, QString::fromUtf8("获取会议历史失败: "), {});
}

QCoro::Task<QJsonObject> MeetingService::getChatHistory(QString meetingId) {
    if (meetingId.isEmpty()) co_return meetingFailure(QString::fromUtf8("会议ID不能为空"));
    co_return co_await call(Verb::Get, meetingPath(meetingId, QString::fromUtf8("/chat-history")),
                            {}, false, QString::fromUtf8("获取聊天历史失败: "), {});
}

QCoro::Task<QJsonObject> MeetingService::getParticipants(QString meetingId) {
    if (meetingId.isEmpty()) co_return meetingFailure(QString::fromUtf8("会议ID不能为空"));
    co_return co_await call(Verb::Get, meetingPath(meetingId, QString::fromUtf8("/participants")),
                            {}, false, QString::fromUtf8("获取参与者列表失败: "),
                            QString::fromUtf8("getParticipants response: "));
}

QCoro::Task<QJsonObject> MeetingService::joinMeeting(QString meetingId, QString password) {
    if (meetingId.isEmpty()) co_return meetingFailure(QString::fromUtf8("会议ID不能为空"));
    // Without a password the POST carries no body at all.
    const bool hasBody = !password.isEmpty();
    // The password is inserted even when empty, but hasBody is then false and call() drops the
    // whole object.
    QJsonObject body;
    body.insert(QString::fromUtf8("password"), password);
    co_return co_await call(Verb::Post, meetingPath(meetingId, QString::fromUtf8("/join")), body,
                            hasBody, QString::fromUtf8("加入会议失败: "),
                            QString::fromUtf8("joinMeeting response: "));
}

QCoro::Task<QJsonObject> MeetingService::joinByCode(QString code, QString password) {
    if (code.isEmpty()) co_return meetingFailure(QString::fromUtf8("会议号不能为空"));
    QJsonObject body;
    body.insert(QString::fromUtf8("meetingCode"), code);
    // The body is sent in any case because it carries the code; an empty password leaves its key
    // out rather than sending an empty string.
    if (!password.isEmpty()) body.insert(QString::fromUtf8("password"), password);
    co_return co_await call(Verb::Post, QString::fromUtf8("/api/meeting/join-by-code"), body, true,
                            QString::fromUtf8("通过会议号加入失败: "),
                            QString::fromUtf8("joinByCode response: "));
}

QCoro::Task<QJsonObject> MeetingService::createMeeting(QString title, int type, QString password) {
    if (title.isEmpty()) co_return meetingFailure(QString::fromUtf8("会议标题不能为空"));
    QJsonObject body;
    body.insert(QString::fromUtf8("title"), title);
    body.insert(QString::fromUtf8("type"), type);
    if (!password.isEmpty()) body.insert(QString::fromUtf8("password"), password);
    co_return co_await call(Verb::Post, QString::fromUtf8("/api/meeting/create"), body, true,
                            QString::fromUtf8("创建会议失败: "),
                            QString::fromUtf8("createMeeting response: "));
}

QCoro::Task<void> MeetingService::leaveMeeting(QString meetingId) {
    if (meetingId.isEmpty()) co_return;
    // Logged before the request, so the attempt is on record even if no answer comes.
    logLine(kMeetingTag, QString::fromUtf8("leaveMeeting: ") + meetingId);
    co_await fireAndForget(meetingPath(meetingId, QString::fromUtf8("/leave")),
                           QString::fromUtf8("leaveMeeting"));
}

QCoro::Task<void> MeetingService::endMeeting(QString meetingId) {
    if (meetingId.isEmpty()) co_return;
    logLine(kMeetingTag, QString::fromUtf8("endMeeting: ") + meetingId);
    co_await fireAndForget(meetingPath(meetingId, QString::fromUtf8("/end")),
                           QString::fromUtf8("endMeeting"));
}

QCoro::Task<QJsonObject> MeetingService::kickParticipant(QString meetingId, QString userId) {
    if (meetingId.isEmpty() || userId.isEmpty())
        co_return meetingFailure(QString::fromUtf8("参数不能为空"));
    QJsonObject body;
    body.insert(QString::fromUtf8("userId"), userId);
    co_return co_await call(Verb::Post, meetingPath(meetingId, QString::fromUtf8("/kick")), body,
                            true, QString::fromUtf8("踢出参与者失败: "),
                            QString::fromUtf8("kickParticipant response: "));
}

// Only asks the server. The flag in MeetingState does not change here; MeetingState::setLocked()
// does that separately.
QCoro::Task<QJsonObject> MeetingService::lockMeeting(QString meetingId) {
    if (meetingId.isEmpty()) co_return meetingFailure(QString::fromUtf8("会议ID不能为空"));
    logLine(kMeetingTag, QString::fromUtf8("lockMeeting: ") + meetingId);
    co_return co_await call(Verb::Post, meetingPath(meetingId, QString::fromUtf8("/lock")), {},
                            false, QString::fromUtf8("锁定会议失败: "), {});
}

QCoro::Task<QJsonObject> MeetingService::unlockMeeting(QString meetingId) {
    if (meetingId.isEmpty()) co_return meetingFailure(QString::fromUtf8("会议ID不能为空"));
    logLine(kMeetingTag, QString::fromUtf8("unlockMeeting: ") + meetingId);
    co_return co_await call(Verb::Post, meetingPath(meetingId, QString::fromUtf8("/unlock")), {},
                            false, QString::fromUtf8("解锁会议失败: "), {});
}

}  // namespace zelvora::meetings
