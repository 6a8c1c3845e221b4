// The row actions of the list and the server requests the page makes.
#include <QTimer>
#include <algorithm>

#include "conversations/chat_list.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "sync/sync_service.h"

namespace zelvora::conversations {
namespace {
const QString kChatListActionsTag = QStringLiteral("[ChatList]");
}  // namespace

void ChatList::clearUnread(const QString& conversationId) {
    if (disposed_) return;
    if (const int idx = indexOfId(conversationId); idx >= 0) {
        ChatRow row = chats_[idx];
        row.unreadCount = 0;
        setRow(idx, std::move(row));
        touch(conversationId);
        notify();
    }
    QPointer<DatabaseService> db = db_;
    if (!db) return;
    detach([](QPointer<DatabaseService> db, QString id) -> QCoro::Task<void> {
        try {
            if (!db) co_return;
            co_await db->conversations().clearUnreadCount(id);
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("[DB]"), QStringLiteral("markConversationRead failed: ") +
                                                  QString::fromUtf8(e.what()));
        }
    }(db, conversationId));
}

void ChatList::clearMentions(const QString& conversationId) {
    if (disposed_) return;
    if (const int idx = indexOfId(conversationId); idx >= 0) {
        const std::optional<QString>& current = chats_[idx].mentionedSeqIds;
        if (!current || current->isEmpty() || *current == QLatin1String("[]")) return;
        ChatRow row = chats_[idx];
        row.mentionedSeqIds = QStringLiteral("[]");
        setRow(idx, std::move(row));
        touch(conversationId);
        notify();
    }
    store::Conversation values;
    values.id = conversationId;
    values.mentionedSeqIds = QStringLiteral("[]");
    writeRow(values);
}

void ChatList::markAnnouncementRead(const QString& conversationId) {
    if (disposed_) return;
    if (const int idx = indexOfId(conversationId); idx >= 0) {
        if (chats_[idx].announcementRead.value_or(false)) return;
        ChatRow row = chats_[idx];
        row.announcementRead = true;
        setRow(idx, std::move(row));
        touch(conversationId);
        notify();
    }
    store::Conversation values;
    values.id = conversationId;
    values.announcementRead = true;
    writeRow(values);
}

void ChatList::toggleConversationMute(const QString& conversationId) {
    const int idx = indexOfId(conversationId);
    if (disposed_ || idx < 0) return;
    const bool next = !isMuted(chats_[idx]);
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("set_conversation_mute")},
                     {QStringLiteral("conversationId"), chats_[idx].id},
                     {QStringLiteral("muted"), next}});
    store::Conversation values;
    values.id = conversationId;
    values.muted = next;
    writeRow(values);
    ChatRow row = chats_[idx];
    row.muted = next;
    setRow(idx, std::move(row));
    touch(conversationId);
    notify();
}

void ChatList::toggleConversationPin(const QString& conversationId) {
    const int idx = indexOfId(conversationId);
    if (disposed_ || idx < 0) return;
    const bool next = !isPinned(chats_[idx]);
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("set_conversation_pin")},
                     {QStringLiteral("conversationId"), chats_[idx].id},
                     {QStringLiteral("pinned"), next}});
    store::Conversation values;
    values.id = conversationId;
    values.pinned = next;
    writeRow(values);
    ChatRow row = chats_[idx];
    row.pinned = next;
    setRow(idx, std::move(row));
    sortConversations();
    touch(conversationId);
    notify();
}

void ChatList::refreshConversations() {
    if (disposed_) return;
    responseSeen_ = false;
    fallbackAttempts_ = 0;
    setSyncing(true);
    hasMore_ = true;
    const auto guard = [this] {
        if (!isSyncing_) return;
        setSyncing(false);
        callOnChanged();
    };
    if (!hasChannel()) {
        if (socket_) socket_->reconnectNow();
        armGuard(kReconnectGuardMs, guard);
        return;
    }
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation_list")},
                     {QStringLiteral("limit"), kPageSize}});
    armGuard(kListGuardMs, guard);
}

void ChatList::loadMoreConversations() {
    if (disposed_ || isLoadingMore_ || !hasMore_ || !hasChannel()) return;
    if (chats_.isEmpty() || !chats_.last().lastMessageTime) return;
    const qint64 before = *chats_.last().lastMessageTime;
    debugLine(kChatListActionsTag, QStringLiteral("loadMoreConversations → beforeTimestamp=%1").arg(before));
    isLoadingMore_ = true;
    notify();
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation_list")},
                     {QStringLiteral("limit"), kPageSize},
                     {QStringLiteral("beforeTimestamp"), before}});
    // A lost answer must not stop paging for good.
    loadMoreTimer_->start(Clock::current().delayMs(kLoadMoreGuardMs));
}

QCoro::Task<void> clearChatHistory(DatabaseService& db, QString conversationId) {
    QPointer<DatabaseService> alive(&db);
    const QHash<QString, qint64> maxSeqs = co_await db.messages().getMaxSeqIds();
    const qint64 newest = maxSeqs.value(conversationId, 0);
    if (!alive) co_return;
    // A second clear with nothing newer stored keeps the earlier mark.
    const qint64 earlier = co_await db.conversations().getClearedBeforeSeqId(conversationId);
    if (!alive) co_return;
    co_await db.messages().deleteConversationMessages(conversationId);
    if (!alive) co_return;
    store::Conversation values;
    values.id = conversationId;
    values.lastMessageContent = QStringLiteral("");
    values.lastMessageContentType = 0;
    values.lastMessageTime = 0;
    values.clearedBeforeSeqId = std::max(newest, earlier);
    co_await db.conversations().updateConversation(values);
    if (!alive) co_return;
    co_await db.conversations().clearUnreadCount(conversationId);
}

}  // namespace zelvora::conversations
