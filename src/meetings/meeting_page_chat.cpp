#include <QEvent>

#include "meetings/emoji_reaction_panel.h"
#include "meetings/floating_reactions_layer.h"
#include "meetings/meeting_chat_service.h"
#include "meetings/meeting_chat_sheet.h"
#include "meetings/meeting_emoji_service.h"
#include "meetings/meeting_page.h"
#include "meetings/meeting_state.h"
#include "meetings/meetings_install.h"
#include "meetings/stage_placer.h"

namespace zelvora::meetings {
void MeetingPage::openChatPanel() {
    const std::optional<MeetingInfo> meeting = state_.currentMeeting();
    if (!meeting || MeetingChatService::instance().panelOpen()) return;
    openMeetingChatSheet(this, meeting->id);
}

void MeetingPage::addChatBadge() {
    // The audience bar has "聊天"; everybody else reaches the chat through "更多".
    MeetingBarButton* way = barButton(QStringLiteral("聊天"));
    if (!way) way = barButton(QStringLiteral("更多"));
    if (!way) return;
    MeetingChatService& chat = MeetingChatService::instance();
    way->setBadge(chat.unreadCount());
    connect(&chat, &MeetingChatService::unreadCountChanged, way, &MeetingBarButton::setBadge);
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
    // Centred at the bottom of the stage, above the page's bottom bar.
    new StagePlacer(stage, panel, [](const QWidget& area, QWidget& bar) {
        const QSize size = bar.sizeHint();
        bar.setGeometry((area.width() - size.width()) / 2, area.height() - size.height() - 12,
                        size.width(), size.height());
    });
}

}  // namespace zelvora::meetings
