/*
 * Takes the user into a meeting from a card, a history entry, a typed code or a newly created
 * room. Each flow first turns down a join during a call, then sends its request; a success goes
 * through enterReadMeeting, which sets MeetingState before MeetingFloating shows the page. The
 * three join flows loop through handleRefusal, so a new password sends the request again, while a
 * refused create only shows a message. The flows are coroutines, so they hold their widget in a
 * QPointer and test it after each await before touching the page again.
 */
#include "meetings/meeting_join.h"

#include <QPointer>

#include "calls/call_service.h"
#include "meetings/meeting_floating.h"
#include "meetings/meeting_info.h"
#include "meetings/meeting_password_dialogs.h"
#include "meetings/meeting_service.h"
#include "meetings/meeting_state.h"
#include "meetings/meetings_install.h"
#include "net/api_client.h"
#include "platform/preferences.h"
#include "ui/toast.h"

namespace zelvora::meetings {
// Named rather than anonymous: the join coroutines' frames hold these types.
namespace join_steps {

// Ids and codes are accepted as JSON text or number: 32001 and "32001" both give "32001". A
// missing key, null, bool or object gives an empty string, which the join flows treat as no id and
// handleRefusal as no password code.
QString meetingJoinText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(qint64(v.toDouble()));
    return {};
}

// The meeting running now is this one: it is only shown again.
bool showsSameMeeting(const QString& id, const QString& code) {
    MeetingState& state = MeetingState::instance();
    if (!state.isRunning() || !state.currentMeeting()) return false;
    const MeetingInfo& running = *state.currentMeeting();
    // An empty id or code matches nothing, so a caller that knows just one of them passes {} for
    // the other. Without the isEmpty tests, two meetings without a code would count as the same
    // one.
    if ((!id.isEmpty() && running.id == id) || (!code.isEmpty() && running.code == code)) {
        MeetingFloating::instance().open();
        return true;
    }
    return false;
}

// A call holds the one room engine: no meeting while it runs.
bool refusedForCall(QWidget* view) {
    // An environment whose callRunning is unset counts as having no call; calling an empty
    // std::function would throw.
    if (!meetingJoinEnvironment().callRunning || !meetingJoinEnvironment().callRunning())
        return false;
    if (view)
        showToast(view, QStringLiteral("通话进行中，无法加入会议"), ui::AppToastType::warning);
    return true;
}

// Enters a read meeting, or, when the answer cannot start a room although
// the server counted the user in, says so and leaves it on the server. A
// meeting still running is left only now, once the new one is certain.
bool enterReadMeeting(QWidget* view, const MeetingRead& read) {
    const MeetingInfo& info = read.info;
    const bool usable =
        read.ok && info.roomId != 0 && info.sdkAppId != 0 && !info.userSig.isEmpty();
    // A call that began while the server answered keeps the room engine.
    const bool callBegan = usable && refusedForCall(view);
    if (!usable || callBegan) {
        // One toast at most: when callBegan is true, refusedForCall has already shown its warning.
        // The leave request below is sent in both cases, provided the answer carried an id.
        if (!usable && view) showToast(view, QStringLiteral("加入失败"), ui::AppToastType::error);
        if (!info.id.isEmpty())
            MeetingService(meetingJoinEnvironment().api()).leaveMeeting(info.id);
        return false;
    }
    MeetingState& state = MeetingState::instance();
    // Entering the meeting that is already running skips the leave and just replaces its stored
    // info.
    if (state.isRunning() && state.currentMeeting() && state.currentMeeting()->id != info.id) {
        leaveRunningMeeting();
        // The page of the meeting left goes now, so the new one is pushed.
        MeetingFloating::instance().closePage();
    }
    // The state must be set before open(), because MeetingPage builds its content from the current
    // meeting and stays empty without one.
    MeetingState::instance().enterMeeting(info);
    if (view) MeetingFloating::instance().open();
    return true;
}

// Retry tells the calling loop to send the request again with the returned password; Stop ends the
// flow, and its text is empty.
enum class RefusalStep { Retry, Stop };

// Steps 4 and 5 of a refused join: the password prompt for the two password
// codes, else the answer's message. Retry carries the new password.
QCoro::Task<std::pair<RefusalStep, QString>> handleRefusal(QPointer<QWidget> view,
                                                           QJsonObject answer) {
    const QString code = refusalCode(answer);
    // Code 32002 opens the prompt with wrongPassword true, 32001 with false. A cancelled prompt
    // ends the flow without a toast.
    if (code == QLatin1String("32001") || code == QLatin1String("32002")) {
        const std::optional<QString> password =
            co_await meetingJoinEnvironment().askPassword(view, code == QLatin1String("32002"));
        if (!password || !view) co_return std::make_pair(RefusalStep::Stop, QString());
        co_return std::make_pair(RefusalStep::Retry, *password);
    }
    const QJsonValue message = answer.value(QStringLiteral("message"));
    const QString text = message.isString() && !message.toString().isEmpty()
                             ? message.toString()
                             : QStringLiteral("加入失败");
    if (view) showToast(view, text, ui::AppToastType::error);
    co_return std::make_pair(RefusalStep::Stop, QString());
}

}  // namespace join_steps

using namespace join_steps;

// One instance for the process, returned by reference so its functions can be replaced. They run
// at each use, so the user id is read anew for each join; it is empty while the preferences are
// closed or hold no "userId".
MeetingJoinEnvironment& meetingJoinEnvironment() {
    static MeetingJoinEnvironment env{
        []() -> ApiClient& { return ApiClient::instance(); },
        [] {
            return Preferences::isOpen() ? Preferences::instance()
                                               .getString(QStringLiteral("userId"))
                                               .value_or(QString())
                                         : QString();
        },
        [](QWidget* context, bool wrong) { return MeetingPasswordDialog::open(context, wrong); },
        [](QWidget* context) { return SetMeetingPasswordDialog::open(context); },
        [] { return callHoldsRoom(CallService::instance()); }};
    return env;
}

bool callHoldsRoom(const CallService& service) {
    const calls::CallState state = service.state();
    return state != calls::CallState::idle && state != calls::CallState::ended;
}

QString refusalCode(const QJsonObject& answer) {
    return meetingJoinText(answer.value(QStringLiteral("code")));
}

// The data and password are taken by value because the coroutine frame must own them across the
// awaits. The loop comes round again only after a Retry.
QCoro::Task<void> joinFromCard(QWidget* card, QJsonObject cardData, bool shownEnded,
                               QString password) {
    QPointer<QWidget> view(card);
    if (shownEnded) {
        showToast(card, QStringLiteral("会议已结束"));
        co_return;
    }
    const QString id = meetingJoinText(cardData.value(QStringLiteral("meetingId")));
    if (id.isEmpty()) co_return;
    // The shortcut applies only without a password; a call that brings one goes to the server even
    // for the running meeting.
    if (password.isEmpty() && showsSameMeeting(id, {})) co_return;
    if (refusedForCall(card)) co_return;
    for (;;) {
        const QJsonObject answer =
            co_await MeetingService(meetingJoinEnvironment().api()).joinMeeting(id, password);
        if (!view) co_return;
        if (answer.value(QStringLiteral("success")).toBool()) {
            const QString me = meetingJoinEnvironment().myUserId();
            QJsonObject card = cardData;
            // Puts the id back as text, since the card may have held a number and readCardJoin
            // rejects a field of the wrong JSON type.
            card.insert(QStringLiteral("meetingId"), id);
            enterReadMeeting(
                view, readCardJoin(card, answer.value(QStringLiteral("data")).toObject(), me));
            co_return;
        }
        const auto [step, next] = co_await handleRefusal(view, answer);
        if (step == RefusalStep::Stop || !view) co_return;
        password = next;
    }
}

// Works like joinFromCard, but the id sits under "id" and the meeting is read from the answer
// alone, with nothing taken from the entry.
QCoro::Task<void> joinFromHistory(QWidget* viewWidget, QJsonObject entry, QString password) {
    QPointer<QWidget> view(viewWidget);
    const QString id = meetingJoinText(entry.value(QStringLiteral("id")));
    if (id.isEmpty()) co_return;
    if (password.isEmpty() && showsSameMeeting(id, {})) co_return;
    if (refusedForCall(viewWidget)) co_return;
    for (;;) {
        const QJsonObject answer =
            co_await MeetingService(meetingJoinEnvironment().api()).joinMeeting(id, password);
        if (!view) co_return;
        if (answer.value(QStringLiteral("success")).toBool()) {
            enterFromHomeAnswer(view, answer.value(QStringLiteral("data")).toObject());
            co_return;
        }
        const auto [step, next] = co_await handleRefusal(view, answer);
        if (step == RefusalStep::Stop || !view) co_return;
        password = next;
    }
}

// `home` is a plain pointer and only its widget is tested after an await, so the host must live at
// least as long as the widget it returns.
QCoro::Task<void> joinFromCodeField(MeetingHomeHost* home, QString password) {
    QPointer<QWidget> view(home->hostWidget());
    for (;;) {
        // A retry reads the field again.
        const QString code = home->codeFieldText().trimmed();
        if (code.isEmpty()) {
            showToast(view, QStringLiteral("请输入会议码或房间号"), ui::AppToastType::warning);
            co_return;
        }
        if (password.isEmpty() && showsSameMeeting({}, code)) co_return;
        if (refusedForCall(view)) co_return;
        // Set on each pass and cleared before the answer is handled, so the page does not show a
        // join in progress while the password prompt is open. If the view is gone, `home` is not
        // touched.
        home->setJoining(true);
        const QJsonObject answer =
            co_await MeetingService(meetingJoinEnvironment().api()).joinByCode(code, password);
        if (!view) co_return;
        home->setJoining(false);
        if (answer.value(QStringLiteral("success")).toBool()) {
            enterFromHomeAnswer(view, answer.value(QStringLiteral("data")).toObject());
            co_return;
        }
        const auto [step, next] = co_await handleRefusal(view, answer);
        if (step == RefusalStep::Stop || !view) co_return;
        password = next;
    }
}

QCoro::Task<void> createFromHome(MeetingHomeHost* home, int type) {
    QPointer<QWidget> view(home->hostWidget());
    if (refusedForCall(view)) co_return;
    const std::optional<QString> title = co_await home->askTitle(type);
    if (!title || title->isEmpty() || !view) co_return;
    const std::optional<QString> password = co_await meetingJoinEnvironment().askNewPassword(view);
    // Only a cancelled prompt stops here; an empty password goes on to createMeeting as it is,
    // whereas an empty title has already ended the flow.
    if (!password || !view) co_return;
    // Tested a second time because a call may have begun while the two dialogs were open.
    if (refusedForCall(view)) co_return;
    // A running meeting is left only once the new one exists (enterReadMeeting).
    const QJsonObject answer = co_await MeetingService(meetingJoinEnvironment().api())
                                   .createMeeting(*title, type, *password);
    if (!view) co_return;
    if (answer.value(QStringLiteral("success")).toBool()) {
        enterFromHomeAnswer(view, answer.value(QStringLiteral("data")).toObject(), true);
        co_return;
    }
    const QJsonValue message = answer.value(QStringLiteral("message"));
    showToast(view,
              message.isString() && !message.toString().isEmpty() ? message.toString()
                                                                  : QStringLiteral("创建失败"),
              ui::AppToastType::error);
}

// A given isCreator settles the role, so the user id is looked up only when readHomeJoin must
// compare it with "creatorId".
bool enterFromHomeAnswer(QWidget* view, const QJsonObject& data, std::optional<bool> isCreator) {
    const QString me = isCreator ? QString() : meetingJoinEnvironment().myUserId();
    return enterReadMeeting(view, readHomeJoin(data, me, isCreator));
}

}  // namespace zelvora::meetings
