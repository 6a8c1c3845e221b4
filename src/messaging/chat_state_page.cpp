// ChatMessageState: what the chat page's composer, banner and history clear
// change in the state.
#include <QPointer>

#include "messaging/chat_message_state.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"

namespace zelvora::messaging {

// Applies composer input, picked mentions, the announcement flag, a cleared history and member
// edits to the open chat's state. Each input change rebuilds the mention picker from the text
// before the cursor and reports typing at a limited rate. A clear empties the list under a clear
// point taken from memory, then starts a coroutine that raises the point from the database. Every
// path here that changes members_ keeps memberOrder_ in step with it.
void ChatMessageState::handleInputChange(const QString& text, int cursor) {
    if (disposed_) return;
    MentionPicker picker;
    const bool group = conversation_->text(QStringLiteral("type")) == QLatin1String("1");
    // For "ab @Jo" with the cursor at 6, the search starts at 5 and finds the '@' at 3; mid(4, 2)
    // gives "Jo", kept as "jo". A cursor of 0 must stay out, since Qt reads a start of -1 as the
    // last character.
    if (group && cursor >= 1 && cursor <= text.size()) {
        const qsizetype at = text.lastIndexOf(QLatin1Char('@'), cursor - 1);
        if (at >= 0) {
            const QString typed = text.mid(at + 1, cursor - at - 1);
            if (!typed.contains(QLatin1Char(' ')) && !typed.contains(QLatin1Char('\n')))
                picker = MentionPicker{true, typed.toLower(), int(at)};
        }
    }
    mentionPicker_ = picker;

    if (conversationId_ && syncAlive_ && !text.trimmed().isEmpty()) {
        const qint64 now = Clock::current().nowMs();
        if (!lastTypingSentAtMs_ ||
            (now - *lastTypingSentAtMs_) / 1000 >= kTypingStatusEverySeconds) {
            lastTypingSentAtMs_ = now;
            socket().sendTypingStatus(*conversationId_);
        }
    }
    notify();
}

void ChatMessageState::recordPickedMention(const QString& userId) {
    if (disposed_) return;
    mentionedUserIds_.append(userId);
    mentionPicker_.open = false;
    notify();
    bumpListVersion();
}

bool ChatMessageState::isSendingBlocked() const {
    // Only type "1" can be blocked. A personal mute also stops an admin, while muteAll_ lets
    // admins through.
    if (conversation_->text(QStringLiteral("type")) != QLatin1String("1")) return false;
    if (isMuted_) return true;
    return muteAll_ && !isAdmin_;
}

void ChatMessageState::setHasUnreadAnnouncement(bool unread) {
    if (hasUnreadAnnouncement_ == unread) return;
    hasUnreadAnnouncement_ = unread;
    notify();
}

void ChatMessageState::resetAfterHistoryCleared() {
    if (disposed_) return;
    // History and sync answers still on their way must not bring back what
    // was cleared: they carry nothing above what the list held.
    clearedBeforeSeqId_ = std::max(clearedBeforeSeqId_, list_.maxConfirmedSeqId());
    // Must come after the clear point is raised: an emptied list no longer holds its highest
    // confirmed seq id.
    list_.removeIf([](const store::Message&) { return true; });
    highlightedMessageId_.reset();
    hasMore_ = false;
    isLoadingMore_ = false;
    isInitialLoading_ = false;
    awaitedConversationId_.reset();
    replyTarget_.reset();
    mentionPicker_ = MentionPicker{};
    mentionedUserIds_.clear();
    notify();
    bumpListVersion();
    // Nobody awaits this task; it runs on by itself, so it watches the state through a QPointer.
    if (conversationId_) [[maybe_unused]]
        auto raise = raiseClearPointFromStore(*conversationId_);
}

QCoro::Task<void> ChatMessageState::raiseClearPointFromStore(QString conversationId) {
    QPointer<ChatMessageState> self(this);
    if (!alive()) co_return;
    qint64 stored = 0;
    try {
        stored = co_await db().conversations().getClearedBeforeSeqId(conversationId);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("clear point read failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || !self->alive()) co_return;
    // Taking the larger value means the point only rises: 40 in memory and 55 stored give 55,
    // while 30 stored leaves 40.
    clearedBeforeSeqId_ = std::max(clearedBeforeSeqId_, stored);
}

void ChatMessageState::putMember(ChatMember member) {
    const QString id = member.userId;
    // The lookup must precede the insert, or a new id would already be found and never reach
    // memberOrder_.
    if (!members_.contains(id)) memberOrder_.append(id);
    members_.insert(id, std::move(member));
}

void ChatMessageState::dropMember(const QString& userId) {
    if (members_.remove(userId) > 0) memberOrder_.removeOne(userId);
}

}  // namespace zelvora::messaging
