/*
 * Opens the link-mic sheet over the meeting page and gives the creator's header its lock chip.
 * Both start from the current meeting and do nothing when it, or the session object they need, is
 * absent. Which panel the sheet shows depends on whether the user created the meeting.
 */
#include <QHBoxLayout>
#include <QPushButton>

#include "meetings/link_mic_panels.h"
#include "meetings/meeting_lock_chip.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_session.h"
#include "meetings/meeting_state.h"
#include "ui/modal_layer.h"
#include "ui/tokens.h"

namespace zelvora::meetings {

void MeetingPage::openLinkMicSheet() {
    const std::optional<MeetingInfo> meeting = state_.currentMeeting();
    LinkMicManager* manager = session_.linkMic();
    if (!meeting || !manager) return;
    // One sheet at a time, whichever control asked.
    if (ui::ModalLayer* top = ui::ModalLayer::top();
        top && top->content() && top->content()->property("linkMicSheet").toBool())
        return;
    QWidget* panel = meeting->isCreator ? static_cast<QWidget*>(new LinkMicHostPanel(*manager))
                                        : static_cast<QWidget*>(new LinkMicAudiencePanel(*manager));
    // The check above looks for this mark on the top layer's content, so it has to be set on
    // either kind of panel.
    panel->setProperty("linkMicSheet", true);
    panel->setFixedHeight(scaledHeightPx(360));
    // The manager goes with the meeting, and its sheet with it.
    connect(manager, &QObject::destroyed, panel, [panel] {
        if (ui::ModalLayer* layer = ui::ModalLayer::of(panel)) layer->close();
    });
    ui::showModalBottomSheet(this, panel);
    // The keyboard starts on the panel's first button.
    for (QPushButton* button : panel->findChildren<QPushButton*>()) {
        // isVisibleTo() asks whether the button would show once the panel does, so explicitly
        // hidden buttons are passed over.
        if (button->isVisibleTo(panel)) {
            button->setFocus(Qt::PopupFocusReason);
            break;
        }
    }
}

void MeetingPage::addLinkMicFeatures(QHBoxLayout* header) {
    const std::optional<MeetingInfo> meeting = state_.currentMeeting();
    if (!meeting || !meeting->isCreator || !session_.lock()) return;
    header->addWidget(new MeetingLockChip(meeting->id, *session_.lock(), header->parentWidget()));
}

}  // namespace zelvora::meetings
