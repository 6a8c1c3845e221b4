#include <QEvent>

#include "meetings/emoji_reaction_panel.h"
#include "meetings/floating_reactions_layer.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_chat_sheet.h"
#include "meetings/meeting_emoji_service.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_state.h"
#include "meetings/meetings_install.h"

namespace zelvora::meetings {
namespace {

// Keeps the reaction bar centred at the bottom of the stage, above the
// page's bottom bar, whatever size the stage takes.
class EmojiPanelPlacer : public QObject {
public:
    EmojiPanelPlacer(QWidget* stage, EmojiReactionPanel* panel)
        : QObject(panel), stage_(stage), panel_(panel) {
        stage->installEventFilter(this);
        place();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == stage_ && event->type() == QEvent::Resize) place();
        return false;
    }

private:
    void place() {
        const QSize size = panel_->sizeHint();
        panel_->setGeometry((stage_->width() - size.width()) / 2,
                            stage_->height() - size.height() - 12, size.width(), size.height());
    }
    QWidget* stage_;
    EmojiReactionPanel* panel_;
};

}  // namespace

void MeetingPage::openChatPanel() {
    const std::optional<MeetingInfo> meeting = state_.currentMeeting();
    if (!meeting || MeetingChatService::instance().panelOpen()) return;
    openMeetingChatSheet(this, meeting->id);
}

void MeetingPage::openEmojiPanel() {
    if (auto* panel = findChild<EmojiReactionPanel*>(QStringLiteral("EmojiReactionPanel")))
        panel->setShown(!panel->isShown());
}

void MeetingPage::addChatFeatures(QWidget* stage) {
    const std::optional<MeetingInfo> meeting = state_.currentMeeting();
    if (!meeting) return;
    // The room's chat and reactions bind to this meeting; a restored page
    // finds the chat already bound and keeps its messages. Without a
    // signed-in session there is no room to listen to.
    if (MeetingSocket::instance().connected()) {
        MeetingChatService::instance().start(meeting->id);
        MeetingEmojiService::instance().start(meeting->id);
    }
    auto* layer = new FloatingReactionsLayer(MeetingEmojiService::instance(), stage);
    layer->raise();
    auto* panel = new EmojiReactionPanel(MeetingEmojiService::instance(), meeting->id, stage);
    new EmojiPanelPlacer(stage, panel);
}

}  // namespace zelvora::meetings
