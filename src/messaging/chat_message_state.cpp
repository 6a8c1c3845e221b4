// ChatMessageState: construction, teardown, requests, the list and its
// timers. Opening and loading are in chat_state_loading.cpp, socket events in
// chat_state_events.cpp.
#include "messaging/chat_message_state.h"

#include <QJsonArray>
#include <QTimer>

#include "messaging/chat_member.h"
#include "messaging/chat_message_model.h"
#include "messaging/chat_scroll_controller.h"
#include "messaging/chat_texts.h"
#include "messaging/message_builders.h"
#include "messaging/message_record.h"
#include "messaging/outgoing_files.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"

namespace zelvora::messaging {

// A null conversation is replaced by an empty one, so conversation_ can be dereferenced everywhere
// without a check. sync_ is a plain reference and cannot show that its object is gone; syncAlive_
// watches the same object and turns null when it is destroyed.
ChatMessageState::ChatMessageState(sync::SyncService& sync,
                                   QSharedPointer<ChatConversation> conversation,
                                   std::optional<qint64> targetSeqId, QObject* parent)
    : QObject(parent),
      sync_(sync),
      syncAlive_(&sync),
      conversation_(conversation ? std::move(conversation) : ChatConversation::create({})),
      targetSeqId_(targetSeqId) {
    model_ = new ChatMessageModel(list_, this);
    // Known from the start, so that typing events before the opening match
    // (and the user's own typing from another device is told apart).
    QString id = conversation_->text(QStringLiteral("conversationId"));
    if (id.isEmpty()) id = conversation_->text(QStringLiteral("id"));
    // Stays nullopt rather than holding an empty string, so a set conversationId_ means the id is
    // known.
    if (!id.isEmpty()) conversationId_ = id;
    const QString me = sync.ownUserId();
    if (!me.isEmpty()) myUserId_ = me;
}

ChatMessageState::~ChatMessageState() {
    // A page that forgot to dispose its state still leaves nothing behind.
    if (!disposed_ && syncAlive_) disposeChatState(conversationId_.value_or(QString()));
    // The model observes the list: it goes before the list does.
    delete model_;
}

// Like socket(), valid only while syncAlive_ is set; callers have to test that first, as the
// session may end before the page closes.
DatabaseService& ChatMessageState::db() const {
    return sync_.db();
}

WebSocketService& ChatMessageState::socket() const {
    return sync_.socket();
}

void ChatMessageState::notify() {
    if (!disposed_) Q_EMIT changed();
}

// After disposal neither the number nor the signal moves, so late work cannot make a closing page
// redraw.
void ChatMessageState::bumpListVersion() {
    if (disposed_) return;
    ++listVersion_;
    Q_EMIT listVersionChanged(listVersion_);
}

// Holds one connection per stream. Subscribing again drops the earlier connection, so an event is
// not delivered twice. The enum value is the array index: a new Stream entry needs a larger
// subscriptions_ array as well.
void ChatMessageState::subscribe(Stream stream, QMetaObject::Connection connection) {
    QMetaObject::Connection& slot = subscriptions_[std::size_t(stream)];
    if (slot) QObject::disconnect(slot);
    slot = connection;
}

int ChatMessageState::subscriptionCount() const {
    int n = 0;
    for (const QMetaObject::Connection& c : subscriptions_) n += c ? 1 : 0;
    return n;
}

void ChatMessageState::storeInBackground(const QString& what, QCoro::Task<void>&& write) {
    // The lambda captures nothing and takes its values as parameters, because parameters are kept
    // in the coroutine's frame while captures would die with the lambda at the end of this
    // statement. The write runs on after the returned task is dropped.
    [[maybe_unused]] auto detached = [](QString what,
                                        QCoro::Task<void> write) -> QCoro::Task<void> {
        try {
            co_await std::move(write);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
        }
    }(what, std::move(write));
}

// Repeated calls do nothing, so the page and the destructor may both call it. disposed_ is set
// before anything else: whatever the later steps trigger, uploads being cancelled included, then
// finds notify() and bumpListVersion() silent.
void ChatMessageState::disposeChatState(const QString& conversationId) {
    if (disposed_) return;
    disposed_ = true;
    awaitedConversationId_.reset();
    if (syncAlive_) {
        // Read points still held back by the socket go out now, before the page gives up its
        // conversation.
        socket().flushReadPoints();
        if (!conversationId.isEmpty()) sync_.clearActiveConversationId(conversationId);
    }
    for (QMetaObject::Connection& c : subscriptions_) {
        QObject::disconnect(c);
        // An emptied connection tests false, which brings subscriptionCount() down to 0.
        c = {};
    }
    // The controller belongs to someone else and may already be gone, in which case the QPointer
    // is null.
    if (scroll_) scroll_->disconnect(this);
    scroll_.clear();
    if (typingTimer_) {
        typingTimer_->stop();
        typingTimer_->deleteLater();
        typingTimer_ = nullptr;
    }
    // as_const keeps the loop from detaching, and so copying, the hash.
    for (QTimer* timer : std::as_const(sendTimers_)) {
        timer->stop();
        timer->deleteLater();
    }
    sendTimers_.clear();
    cancelUploads();
}

// --- requests ------------------------------------------------------------------------

void ChatMessageState::sendFrame(const QJsonObject& frame) {
    // After logout the session's socket is gone while the page may still show.
    if (!syncAlive_) return;
    if (frame.value(QLatin1String("type")).toString() == QLatin1String("chat_message")) {
        // A chat frame built elsewhere (forwarded records, cards) takes the
        // one road of chat frames: outbox row and pendingSends.
        const QJsonValue reply = frame.value(QLatin1String("replyToMessageId"));
        QStringList mentions;
        for (const QJsonValue& v : frame.value(QLatin1String("mentions")).toArray())
            mentions.append(v.toString());
        // Missing keys read as empty text, and a missing contentType as 0. A reply id that is
        // absent or null is passed as nullopt, not as an empty id.
        [[maybe_unused]] const auto sent = socket().sendChatMessageWithMentions(
            frame.value(QLatin1String("conversationId")).toString(),
            frame.value(QLatin1String("content")).toString(),
            frame.value(QLatin1String("clientMessageId")).toString(), mentions,
            reply.isString() ? std::optional<QString>(reply.toString()) : std::nullopt,
            frame.value(QLatin1String("contentType")).toInt());
    } else {
        socket().send(frame);
    }
}

void ChatMessageState::requestSync(const QString& conversationId, qint64 afterSeqId) {
    // Raised before the frame leaves, so that the answer finds it set.
    syncOutstanding_ = true;
    sendFrame(QJsonObject{{QStringLiteral("type"), QStringLiteral("sync")},
                          {QStringLiteral("conversationId"), conversationId},
                          {QStringLiteral("afterSeqId"), afterSeqId}});
}

void ChatMessageState::requestHistory(const QString& conversationId, int limit,
                                      std::optional<qint64> beforeSeqId) {
    QJsonObject frame{{QStringLiteral("type"), QStringLiteral("get_history")},
                      {QStringLiteral("conversationId"), conversationId},
                      {QStringLiteral("limit"), limit}};
    // Without a bound the key is left out altogether instead of being sent as null.
    if (beforeSeqId) frame.insert(QStringLiteral("beforeSeqId"), *beforeSeqId);
    sendFrame(frame);
}

void ChatMessageState::requestPresence(const QString& peerUserId) {
    sendFrame(QJsonObject{{QStringLiteral("type"), QStringLiteral("presence_query")},
                          {QStringLiteral("targetUserId"), peerUserId}});
}

void ChatMessageState::requestGroupMembers(const QString& conversationId) {
    ++groupMembersOutstanding_;
    sendFrame(QJsonObject{{QStringLiteral("type"), QStringLiteral("get_group_members")},
                          {QStringLiteral("conversationId"), conversationId}});
}

void ChatMessageState::reportReadPoint(qint64 seq) {
    // A seq of 0 or less means nothing has been read yet, so there is nothing to report.
    if (syncAlive_ && conversationId_ && seq > 0) socket().reportReadPoint(*conversationId_, seq);
}

// --- the list --------------------------------------------------------------------------

SenderContext ChatMessageState::senderContext() const {
    // The context borrows the member cache and the conversation's values by address: use it while
    // this state lives and do not store it.
    return SenderContext{myUserId_.value_or(QString()), &members_, &conversation_->values()};
}

void ChatMessageState::mergeMessages(QList<store::Message> records) {
    list_.merge(std::move(records));
}

void ChatMessageState::resortMessages() {
    list_.resort();
}

// Leaves notify() and bumpListVersion() to the caller, unlike removeLocalMessage().
int ChatMessageState::removeMessages(const std::function<bool(const store::Message&)>& remove) {
    const int removed = list_.removeIf(remove);
    if (removed > 0) list_.resort();
    return removed;
}

void ChatMessageState::removeLocalMessage(const QString& messageId) {
    // An empty id has to stop here: a record without a client message id compares as empty text
    // below, so it would match and be removed.
    if (disposed_ || messageId.isEmpty()) return;
    list_.removeIf([&messageId](const store::Message& m) {
        const bool match = m.id == messageId || m.clientMessageId.value_or(QString()) == messageId;
        // Never sent and now never resent: what the app made to send it goes.
        if (match && isPending(m)) releaseOutgoingFiles(m.content);
        return match;
    });
    list_.resort();
    notify();
    bumpListVersion();
}

// The change is made on a copy and handed back through replaceAt(), so the list learns of it and
// can tell its observer. Views of the state hear nothing until the caller notifies.
bool ChatMessageState::replaceByClientMessageId(
    const QString& clientMessageId, const std::function<void(store::Message&)>& change) {
    const int index = list_.indexOfClientMessageId(clientMessageId);
    if (index < 0) return false;
    store::Message copy = list_.at(index);
    change(copy);
    list_.replaceAt(index, std::move(copy));
    return true;
}

// Fills gaps only: a name or avatar the record already has is kept. A record named "Ann" without
// an avatar, whose member is "Bob" with "a.png", ends as "Ann" with "a.png". The version is bumped
// once for the whole pass, and not at all when no record changed.
void ChatMessageState::refreshSenderProfiles() {
    bool any = false;
    for (int i = 0; i < list_.size(); ++i) {
        const store::Message& r = list_.at(i);
        const auto it = members_.constFind(r.senderId);
        if (it == members_.constEnd()) continue;
        const ChatMember& member = it.value();
        const QString avatar = member.avatarUrl.value_or(QString());
        // The same name a record built after the members arrived gets: an
        // empty group nickname falls through to the display name.
        const QString name = memberDisplayName(&member).value_or(QString());
        const bool noAvatar = !r.senderAvatar || r.senderAvatar->isEmpty();
        const bool noName = !r.senderName || r.senderName->isEmpty();
        // Skips the record unless the member can supply something it lacks, so unchanged rows are
        // not redrawn.
        if (!((noAvatar && !avatar.isEmpty()) || (noName && !name.isEmpty()))) continue;
        store::Message copy = r;
        copy.senderAvatar = noAvatar ? avatar : *r.senderAvatar;
        copy.senderName = noName ? name : *r.senderName;
        list_.updateAt(i, std::move(copy));
        any = true;
    }
    if (any) bumpListVersion();
}

// The index must be valid. The record also keeps the highest confirmed seq of this moment: if that
// is 120, failedAtMaxSeqId stays 120 however far the conversation moves on.
void ChatMessageState::markFailed(int index, bool dropTime) {
    store::Message copy = list_.at(index);
    copy.sendFailed = true;
    copy.failedAtMaxSeqId = list_.maxConfirmedSeqId();
    if (dropTime)
        copy.time.reset();
    else
        copy.time = messageTimeLabel(copy.createdAt);  // "刚刚" no longer holds
    list_.replaceAt(index, std::move(copy));
}

// --- send timers -----------------------------------------------------------------------

void ChatMessageState::startSendTimeout(const QString& clientMessageId) {
    // A message sent again restarts its wait; a timer left from the first attempt would fail the
    // second one too early.
    cancelSendTimeout(clientMessageId);
    if (!alive()) return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The id is captured by value because the timer fires long after the caller's string may be
    // gone.
    connect(timer, &QTimer::timeout, this,
            [this, clientMessageId] { onSendTimeout(clientMessageId); });
    sendTimers_.insert(clientMessageId, timer);
    timer->start(Clock::current().delayMs(kSendTimeoutMs));
}

// An id without a timer yields null from take(), so cancelling twice or too late does nothing.
void ChatMessageState::cancelSendTimeout(const QString& clientMessageId) {
    if (QTimer* timer = sendTimers_.take(clientMessageId)) {
        timer->stop();
        timer->deleteLater();
    }
}

// Ends in one of three ways. A confirmed record is left alone, and so is its outbox row. A pending
// one is marked failed in the list and in the outbox. When no record has the id any more, only the
// outbox row is marked.
void ChatMessageState::onSendTimeout(const QString& clientMessageId) {
    // This runs inside the timer's own signal, so the timer may only be deleted later, not here.
    if (QTimer* timer = sendTimers_.take(clientMessageId)) timer->deleteLater();
    const int index = list_.indexOfClientMessageId(clientMessageId);
    if (index >= 0 && !isPending(list_.at(index))) return;  // confirmed meanwhile
    if (index >= 0) {
        markFailed(index, true);
        notify();
        bumpListVersion();
    }
    if (!syncAlive_) return;
    storeInBackground(
        QStringLiteral("send timeout"),
        db().auxiliary().setPendingSendStatus(clientMessageId, store::PendingMessage::kFailed));
}

// --- fields ------------------------------------------------------------------------------

QString ChatMessageState::announcementPreview() const {
    return messaging::announcementPreview(announcement_);
}

void ChatMessageState::setHighlightedMessageId(std::optional<QString> id) {
    // Setting the same id again stays silent, which spares the page a redraw.
    if (highlightedMessageId_ == id) return;
    highlightedMessageId_ = std::move(id);
    notify();
}

void ChatMessageState::setClearedBeforeSeqId(qint64 seq) {
    clearedBeforeSeqId_ = seq;
    notify();
}

void ChatMessageState::setHasMore(bool hasMore) {
    if (hasMore_ == hasMore) return;
    hasMore_ = hasMore;
    notify();
    // The list version moves too, although no record changed, so views that follow only the
    // version also learn that paging began or ended.
    bumpListVersion();
}

void ChatMessageState::setPeerTyping(bool typing) {
    if (isPeerTyping_ == typing) return;
    isPeerTyping_ = typing;
    // Typing has its own signal and leaves `changed` alone, so a peer's typing does not refresh
    // the whole page.
    if (!disposed_) Q_EMIT peerTypingChanged(typing);
}

}  // namespace zelvora::messaging
