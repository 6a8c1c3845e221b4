#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace zelvora {
class ApiClient;
}

namespace zelvora::meetings {

// The meeting REST client: paths, bodies and result maps of every meeting
// operation. It holds only the REST client, so each user makes its own.
// Results are the server's JSON object as sent, the REST client's error map
// for HTTP failures, or {"success": false, "message": prefix + error}.
class MeetingService {
public:
    explicit MeetingService(ApiClient& api) : api_(api) {}

    QCoro::Task<QJsonObject> getMeetingDetail(QString meetingId);
    QCoro::Task<QJsonObject> getMeetingHistory();
    QCoro::Task<QJsonObject> getChatHistory(QString meetingId);
    QCoro::Task<QJsonObject> getParticipants(QString meetingId);
    QCoro::Task<QJsonObject> joinMeeting(QString meetingId, QString password = {});
    QCoro::Task<QJsonObject> joinByCode(QString code, QString password = {});
    QCoro::Task<QJsonObject> createMeeting(QString title, int type, QString password = {});
    // Never report a failure; errors are logged.
    QCoro::Task<void> leaveMeeting(QString meetingId);
    QCoro::Task<void> endMeeting(QString meetingId);
    QCoro::Task<QJsonObject> kickParticipant(QString meetingId, QString userId);
    QCoro::Task<QJsonObject> lockMeeting(QString meetingId);
    QCoro::Task<QJsonObject> unlockMeeting(QString meetingId);

    // A body as it may be logged: every "userSig" at any depth as asterisks,
    // passwords masked, cut to the log's length.
    static QString bodyForLog(const QJsonObject& body);

private:
    enum class Verb { Get, Post };
    QCoro::Task<QJsonObject> call(Verb verb, QString path, QJsonObject body, bool hasBody,
                                  QString failurePrefix, QString logPrefix);
    QCoro::Task<void> fireAndForget(QString path, QString what);

    ApiClient& api_;
};

// "/api/meeting/" + the id as one percent-encoded segment + `tail`.
[[nodiscard]] QString meetingPath(const QString& meetingId, const QString& tail = {});

}  // namespace zelvora::meetings
