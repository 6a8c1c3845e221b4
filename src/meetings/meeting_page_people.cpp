/*
 * Opens the participants panel and shares the meeting into a conversation the user picks. Sharing
 * is a coroutine that waits for the picker, takes the "id" of the chosen object and sends a
 * meeting_share frame over the meeting socket. The page can be destroyed during that wait, so it
 * is held by QPointer and the meeting id by value.
 */
#include <QJsonObject>
#include <QPointer>

#include "meetings/meeting_join.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_participants_panel.h"
#include "meetings/meeting_state.h"
#include "meetings/meetings_install.h"
#include "render/page_factories.h"
#include "ui/toast.h"

namespace zelvora::meetings {
namespace {

QCoro::Task<void> shareMeetingInto(QPointer<MeetingPage> page, QString meetingId) {
    if (!page) co_return;
    const auto pick = render::installedPage(&render::PageFactories::conversationPicker,
                                            "conversationPicker", page.data());
    if (!pick) co_return;
    QWidget* context = page.data();
    std::optional<QJsonObject> chosen;
    chosen = co_await pick(context);
    // An empty pick and a page destroyed meanwhile both end here, before a frame is sent.
    if (!chosen || !page) co_return;
    const QJsonValue id = chosen->value(QStringLiteral("id"));
    if (!id.isString() || id.toString().isEmpty()) co_return;
    const QJsonObject frame{{QStringLiteral("type"), QStringLiteral("meeting_share")},
                            {QStringLiteral("meetingId"), meetingId},
                            {QStringLiteral("toConversationId"), id.toString()}};
    MeetingSocket::instance().send(frame);
    if (page) showToast(page, QStringLiteral("会议已分享"), ui::AppToastType::success);
}

}  // namespace

void MeetingPage::openParticipantsPanel() {
    const std::optional<MeetingInfo> meeting = state_.currentMeeting();
    if (!meeting) return;
    openMeetingParticipants(this, meeting->id, meeting->isCreator, room_,
                            meetingJoinEnvironment().api());
}

void MeetingPage::shareMeeting() {
    const std::optional<MeetingInfo> meeting = state_.currentMeeting();
    if (!meeting) return;
    // The task is not awaited: it starts at once and carries on after this method returns.
    shareMeetingInto(QPointer<MeetingPage>(this), meeting->id);
}

}  // namespace zelvora::meetings
