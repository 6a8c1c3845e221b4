#include <QLayout>
#include <QPointer>

#include "meetings/beauty_panel.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_trtc.h"
#include "meetings/remote_share_view.h"
#include "meetings/screen_share_sheet.h"
#include "ui/modal_layer.h"

namespace zelvora::meetings {

void MeetingPage::toggleScreenShare() {
    if (room_.isSharingScreen()) {
        room_.stopScreenShare();
        // The camera switch shows what the room's camera does now.
        cameraOn_ = room_.cameraOn();
        refreshCamera();
        return;
    }
    startScreenShareFlow(this, room_);
}

void MeetingPage::openBeautyPanel() {
    ui::showModalBottomSheet(this, new BeautyPanel(room_));
}

void MeetingPage::addMediaFeatures(QWidget* stage) {
    // Another participant's shared screen takes the stage's place (the grid,
    // or a live audience's waiting view) while it lasts.
    QLayout* layout = stage->layout();
    if (!layout) return;
    QList<QPointer<QWidget>> usual;
    for (int i = 0; i < layout->count(); ++i)
        if (QWidget* w = layout->itemAt(i)->widget()) usual.append(w);
    auto* share = new RemoteShareView(room_, stage);
    layout->addWidget(share);
    share->lower();  // below the notices and overlays laid over the stage
    auto place = [this, share, usual] {
        const bool shown = room_.remoteScreenShare().has_value();
        for (const QPointer<QWidget>& w : usual)
            if (w) w->setVisible(!shown);
        share->setVisible(shown);
    };
    place();
    connect(&room_, &MeetingTRTC::remoteScreenShareChanged, share, place);
}

}  // namespace zelvora::meetings
