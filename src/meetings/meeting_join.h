#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace zelvora {
class ApiClient;
class CallService;
}  // namespace zelvora

namespace zelvora::meetings {

// What the join flows need from the process: the REST client, the signed-in
// user's id (the preference "userId") and the password prompt. Tests give
// their own; by default the process-wide ones.
struct MeetingJoinEnvironment {
    std::function<ApiClient&()> api;
    std::function<QString()> myUserId;
    // Completes with the password, or nothing when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context, bool wrongPassword)>
        askPassword;
    std::function<QCoro::Task<std::optional<QString>>(QWidget* context)> askNewPassword;
    // A call is under way (it holds the room engine): no meeting starts.
    std::function<bool()> callRunning;
};
MeetingJoinEnvironment& meetingJoinEnvironment();

// The meetings home page as the flows see it.
class MeetingHomeHost {
public:
    virtual ~MeetingHomeHost() = default;
    virtual QWidget* hostWidget() = 0;
    virtual QString codeFieldText() const = 0;
    virtual void setJoining(bool joining) = 0;
    // The title dialog ("新建会议" / "新建直播"); nothing when cancelled.
    virtual QCoro::Task<std::optional<QString>> askTitle(int type) = 0;
};

// The join entry points. Each ends in MeetingState::enterMeeting and
// MeetingFloating::open, and stops quietly once its view is gone. A refusal
// "32001" or "32002" asks for the password and tries again, as often as the
// user answers; anything else shows its message. A meeting already running
// is left only once the new join has succeeded; none starts during a call.
QCoro::Task<void> joinFromCard(QWidget* card, QJsonObject cardData, bool shownEnded = false,
                               QString password = {});
QCoro::Task<void> joinFromHistory(QWidget* view, QJsonObject entry, QString password = {});
QCoro::Task<void> joinFromCodeField(MeetingHomeHost* home, QString password = {});
QCoro::Task<void> createFromHome(MeetingHomeHost* home, int type);
// Enters the meeting of a home-page answer's data; false when it could not.
bool enterFromHomeAnswer(QWidget* view, const QJsonObject& data,
                         std::optional<bool> isCreator = std::nullopt);

// A call of `service` is under way and holds the room engine (the short
// display of an ended call does not).
[[nodiscard]] bool callHoldsRoom(const CallService& service);

// The answer's "code" as text (a number turned into text).
[[nodiscard]] QString refusalCode(const QJsonObject& answer);

}  // namespace zelvora::meetings
