// The page's host-mute side and the raise-hand overlay.
#include "meetings/meeting_page.h"
#include "meetings/meeting_state.h"
#include "meetings/meeting_trtc.h"
#include "meetings/mute_control_service.h"
#include "meetings/raise_hand_overlay.h"
#include "meetings/raise_hand_service.h"
#include "ui/toast.h"

namespace zelvora::meetings {

namespace {

QString hostMuteNotice(MuteAction action) {
    switch (action) {
        case MuteAction::muteAll:
            return QStringLiteral("主持人已开启全体静音");
        case MuteAction::unmuteAll:
            return QStringLiteral("主持人已解除全体静音");
        case MuteAction::muteUser:
            return QStringLiteral("主持人已将你静音");
        case MuteAction::unmuteUser:
            return QStringLiteral("主持人已解除你的静音");
    }
    return {};
}

}  // namespace

void MeetingPage::addHandFeatures(QWidget* stage) {
    if (!stage || !state_.currentMeeting()) return;
    const MeetingInfo& meeting = *state_.currentMeeting();
    // Host mute binds to this meeting's room; a restored page keeps what the
    // host set. Each command that concerned the user turns the microphone
    // switch off while muted and, unless the user issued it, says so.
    MuteControlService& mute = MuteControlService::instance();
    mute.start(room_, meeting.id);
    connect(&mute, &MuteControlService::muteEvents, this, [this](const MuteEvent& event) {
        if (MuteControlService::instance().mutedByHost()) {
            micOn_ = false;
            refreshMic();
        }
        if (!event.byMe) showToast(this, hostMuteNotice(event.action), ui::AppToastType::info);
    });
    if (meeting.isLive() && !meeting.isCreator) return;  // a live room's audience raises no hand
    new RaiseHandOverlay(RaiseHandService::instance(), meeting.isCreator, meeting.id, stage);
}

}  // namespace zelvora::meetings
