// Loading, syncing and order of the conversation list.
#include "conversations/chat_list.h"

#include <QJsonArray>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/enum_text.h"
#include "platform/log.h"
#include "store/change_feed.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/records/wire_reader.h"
#include "sync/people.h"
#include "sync/sync_service.h"

namespace zelvora::conversations {
namespace {
const QString kTag = QStringLiteral("[ChatList]");

QString yesNo(bool v) {
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
}  // namespace

// Only takes the service pointers and prepares the two timers; no store read or outside signal
// starts before init(). The services are held as QPointers, so each becomes null if its object is
// destroyed first.
ChatList::ChatList(sync::SyncService& sync, QObject* parent)
    : QObject(parent), sync_(&sync), socket_(&sync.socket()), db_(&sync.db()) {
    syncTimer_ = new QTimer(this);
    syncTimer_->setSingleShot(true);
    connect(syncTimer_, &QTimer::timeout, this, [this] {
        // The action is moved out before it runs because it may arm the guard again: the
        // sync_timeout one can reach loadConversations(), which assigns guardAction_. Calling it
        // in place would replace the function while it executes.
        auto action = std::move(guardAction_);
        guardAction_ = nullptr;
        if (action && !disposed_) action();
    });
    loadMoreTimer_ = new QTimer(this);
    loadMoreTimer_->setSingleShot(true);
    connect(loadMoreTimer_, &QTimer::timeout, this, [this] {
        if (disposed_ || !isLoadingMore_) return;
        debugLine(kTag, QStringLiteral("loadMoreConversations TIMEOUT → isLoadingMore=false"));
        isLoadingMore_ = false;
        notify();
    });
}

ChatList::~ChatList() {
    dispose();
}

// Order matters here: the syncing flag is set before the first load, which starts running at once,
// and the live connections follow. Without a store the change feed is skipped, and without a
// session or socket the model shows local rows only.
void ChatList::init() {
    const bool channel = hasChannel();
    const bool auth = socket_ && socket_->authenticated();
    debugLine(kTag, QStringLiteral("init | wsConnected=") + yesNo(channel) +
                        QStringLiteral(" | wsAuth=") + yesNo(auth));
    if (!auth) setSyncing(true);
    myUserId_ = sync_ ? sync_->ownUserId() : QString();
    debugLine(kTag, QStringLiteral("_myUserId=") + myUserId_);
    detach(bootstrap(QStringLiteral("bootstrap")));
    // A chat page saves its draft as it closes: the row shows it at once.
    if (db_) {
        store::ChangeFeed* feed = &db_->changeFeed();
        connect(feed, &store::ChangeFeed::draftChanged, this, &ChatList::showDraft);
        connect(feed, &store::ChangeFeed::friendsChanged, this,
                [this] { renameGroupSenders(QString()); });
        connect(feed, &store::ChangeFeed::groupMembersChanged, this, &ChatList::renameGroupSenders);
    }
    if (!sync_ || !socket_) return;
    // Each initial sync repeats the whole bootstrap: rows are read from the store again, and the
    // server is asked only if the list is still empty.
    connect(sync_, &sync::SyncService::initialSync, this, [this] {
        if (!disposed_) detach(bootstrap(QStringLiteral("auth_success")));
    });
    // Read before connecting, so the first status change is compared with the real state and not
    // with the default.
    lastWsStatus_ = socket_->status();
    connect(socket_, &WebSocketService::statusChanged, this, &ChatList::onStatusChanged);
    connect(sync_, &sync::SyncService::contactsChanged, this, [this] {
        if (!disposed_) loadConversations();
    });
    connect(sync_, &sync::SyncService::messageEvents, this, &ChatList::handleMessageEvent);
    // A person's new name or picture, whichever source brought it.
    connect(&sync_->people(), &sync::People::personChanged, this,
            [this](const sync::PersonChange& change) {
                if (disposed_) return;
                QJsonObject data{{QStringLiteral("userId"), change.userId}};
                if (change.displayName)
                    data.insert(QStringLiteral("displayName"), *change.displayName);
                if (change.avatarUrl) data.insert(QStringLiteral("avatarUrl"), *change.avatarUrl);
                handleProfileUpdated(data);
                if (change.displayName) renameSender(change.userId, *change.displayName);
            });
    connect(sync_, &sync::SyncService::groupEvents, this, &ChatList::handleGroupEvent);
}

// Later calls return at once, so an explicit dispose followed by the destructor is fine. Pending
// rows are written first, since the zero timer that would write them is cancelled when the object
// is destroyed. Those writes hold their own store pointer and can finish without the model.
void ChatList::dispose() {
    if (disposed_) return;
    writeChangedRows();
    disposed_ = true;
    if (sync_) disconnect(sync_, nullptr, this, nullptr);
    if (socket_) disconnect(socket_, nullptr, this, nullptr);
    if (db_) disconnect(&db_->changeFeed(), nullptr, this, nullptr);
    syncTimer_->stop();
    loadMoreTimer_->stop();
    guardAction_ = nullptr;
    onChanged_ = nullptr;
    // Drops whatever is connected to this model's own signals, so listeners hear nothing more from
    // it.
    disconnect(this, nullptr, nullptr, nullptr);
}

WsStatus ChatList::connectionStatus() const {
    return socket_ ? socket_->status() : WsStatus::disconnected;
}

bool ChatList::hasChannel() const {
    return socket_ && socket_->hasChannel();
}

QString ChatList::activeConversationId() const {
    return sync_ ? sync_->activeConversationId() : QString();
}

void ChatList::setActiveConversationId(const QString& id) {
    if (sync_) sync_->setActiveConversationId(id);
}

// --- loading ------------------------------------------------------------------------------

QCoro::Task<void> ChatList::bootstrap(QString reason) {
    // The model can be destroyed while a coroutine is suspended. The QPointer lives in the
    // coroutine frame, so it must be tested before disposed_ or another member is read. Arguments
    // are taken by value for the same reason: a reference could dangle after the first co_await.
    QPointer<ChatList> self(this);
    co_await loadLocalConversations();
    if (!self || disposed_) co_return;
    fallback(reason);
}

// Replaces the rows with the stored ones, but keeps changes made in memory during the read. Each
// such change gets a number from touch(). If the counter stands at 5 when the read starts and a
// message then changes row A, A gets 6, and since 6 > 5 its memory state wins over the stored row.
QCoro::Task<void> ChatList::loadLocalConversations() {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    if (!db || disposed_) co_return;
    // The read shows what live messages changed this turn.
    writeChangedRows();
    const quint64 since = changeCounter_;
    ++loadsInFlight_;
    // Has to run once on every path after the increment, or loadsInFlight_ would never return to 0
    // and touchedAt_ would keep growing. It returns false when the model is gone or disposed, and
    // the caller must then stop.
    const auto finish = [&] {
        if (!self) return false;
        if (--loadsInFlight_ == 0) touchedAt_.clear();
        return !disposed_;
    };
    QList<store::Conversation> stored;
    try {
        stored = co_await db->conversations().getConversations();
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[DB]"), QStringLiteral("Error loading local conversations: ") +
                                              QString::fromUtf8(e.what()));
        if (!finish()) co_return;
        // A failed first read still ends the loading state, with whatever rows are in memory.
        if (isLoading_) {
            isLoading_ = false;
            notify();
        }
        co_return;
    }
    debugLine(kTag, QStringLiteral("loadLocalConversations | count=%1").arg(stored.size()));
    if (!self) co_return;
    // Rows changed in memory while the store was read keep their in-memory
    // state (the handlers write the store too, so nothing newer is lost).
    QList<QString> touched;
    for (auto it = touchedAt_.cbegin(); it != touchedAt_.cend(); ++it)
        if (it.value() > since) touched.append(it.key());
    // Comes after the touched ids were copied, because the last load to finish clears touchedAt_.
    if (!finish()) co_return;
    // An empty result does not clear the list; rows that arrived in memory stay.
    if (!stored.isEmpty()) {
        QList<ChatRow> rows;
        rows.reserve(stored.size());
        QHash<QString, int> at;
        for (const store::Conversation& c : std::as_const(stored)) {
            at.insert(c.id, int(rows.size()));
            rows.append(conversationFromRow(c));
        }
        nameStoredSenders(rows);
        QSet<int> dropped;
        // A touched row found on both sides keeps its memory version, one found only in memory is
        // appended, and one found only in the store was removed during the read and is dropped.
        // Drops are collected first because removing at once would shift the positions held in the
        // lookup: with A, B, C stored and B removed meanwhile, index 1 is noted and A, C are kept
        // afterwards.
        for (const QString& id : std::as_const(touched)) {
            const int mem = indexOfId(id);
            const int st = at.value(id, -1);
            if (mem >= 0 && st >= 0)
                rows[st] = chats_[mem];
            else if (mem >= 0)
                rows.append(chats_[mem]);
            else if (st >= 0)
                dropped.insert(st);
        }
        if (!dropped.isEmpty()) {
            QList<ChatRow> kept;
            kept.reserve(rows.size());
            for (int i = 0; i < rows.size(); ++i)
                if (!dropped.contains(i)) kept.append(std::move(rows[i]));
            rows = std::move(kept);
        }
        chats_ = std::move(rows);
        sortConversations();
    }
    isLoading_ = false;
    notify();
}

// Asks the server for the first page. Without a channel it returns before touching any flag, so
// the list cannot get stuck in the syncing state over a request that was never sent.
void ChatList::loadConversations() {
    if (!hasChannel()) return;
    setSyncing(true);
    hasMore_ = true;
    notify();
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation_list")},
                     {QStringLiteral("limit"), kPageSize}});
    armGuard(kListGuardMs, [this] {
        // An answer clears isSyncing_ but leaves this timer running, so the late timeout has to
        // find nothing to do.
        if (!isSyncing_) return;
        debugLine(kTag, QStringLiteral("loadConversations TIMEOUT (15s) → isSyncing=false | "
                                       "chats.length=%1")
                            .arg(chats_.size()));
        setSyncing(false);
        notify();
    });
}

void ChatList::fallback(const QString& reason) {
    // The server is asked only when no list answer has been seen on this connection and there is
    // nothing to show. Three calls can send a request; a fourth only logs, until a new connection
    // resets the count.
    if (disposed_ || responseSeen_ || !chats_.isEmpty() || !hasChannel()) return;
    if (fallbackAttempts_ < kMaxFallbacks) {
        ++fallbackAttempts_;
        debugLine(kTag,
                  reason + QStringLiteral(" fallback → local empty, requesting conversation_list "
                                          "(attempt %1/%2)")
                               .arg(fallbackAttempts_)
                               .arg(kMaxFallbacks));
        loadConversations();
        return;
    }
    debugLine(kTag, reason + QStringLiteral(" fallback → max retries (%1) reached, skipping "
                                            "conversation_list request")
                                 .arg(kMaxFallbacks));
}

// Signals real changes only, and does not emit changed(); callers that alter what the page shows
// call notify() themselves.
void ChatList::setSyncing(bool value) {
    if (isSyncing_ == value) return;
    isSyncing_ = value;
    if (!disposed_) Q_EMIT syncingChanged(value);
}

QCoro::Task<void> ChatList::handleListResponse(QJsonObject frame) {
    QPointer<ChatList> self(this);
    QPointer<DatabaseService> db = db_;
    // Set before the first co_await, so a fallback that runs while the store is busy does not
    // request the list again.
    responseSeen_ = true;
    const QJsonArray items = frame.value(QStringLiteral("data")).toArray();
    const bool more = frame.value(QStringLiteral("hasMore")).toBool(false);
    debugLine(kTag, QStringLiteral("conversation_list_response received | count=%1 | hasMore=")
                            .arg(items.size()) +
                        yesNo(more));
    bool stored = false;
    try {
        // A missing store takes the same path as a failed write.
        if (!db) throw std::runtime_error("no store");
        QList<store::Conversation> rows = store::conversationsFromWire(items);
        co_await db->conversations().upsertConversations(std::move(rows));
        stored = true;
    } catch (const std::exception& e) {
        debugLine(kTag,
                  QStringLiteral("upsertConversations ERROR: ") + QString::fromUtf8(e.what()));
    }
    if (!self || disposed_) co_return;
    // Rows reach the list through the store, not straight from the frame, so the merge with live
    // changes in loadLocalConversations() applies to server data too. If the write failed, the
    // older stored rows are read instead.
    if (stored) {
        co_await loadLocalConversations();
        if (!self || disposed_) co_return;
        detach(correctSelfPeerConversations());
    } else if (!items.isEmpty()) {
        co_await loadLocalConversations();
        if (!self || disposed_) co_return;
    }
    // The flags change after the rows are in place, so a listener to changed() finds the new rows
    // together with the finished state.
    setSyncing(false);
    isLoadingMore_ = false;
    loadMoreTimer_->stop();
    hasMore_ = more;
    notify();
    callOnChanged();
}

void ChatList::onStatusChanged(WsStatus status) {
    if (disposed_) return;
    debugLine(kTag, QStringLiteral("WS status changed: ") + enumText(lastWsStatus_) +
                        QStringLiteral(" → ") + enumText(status));
    // Only a real transition into connected starts a new round; a repeated connected status leaves
    // the attempt count and the guard alone. If no answer ends the wait, the guard does, and it
    // then tries the fallback.
    if (lastWsStatus_ != WsStatus::connected && status == WsStatus::connected) {
        responseSeen_ = false;
        fallbackAttempts_ = 0;
        setSyncing(true);
        notify();
        armGuard(kListGuardMs, [this] {
            if (!isSyncing_) return;
            setSyncing(false);
            notify();
            fallback(QStringLiteral("sync_timeout"));
        });
    } else if (status == WsStatus::disconnected && isSyncing_) {
        // The guard is cancelled along with the wait, as its fallback is of no use on a lost
        // connection.
        stopGuard();
        setSyncing(false);
        notify();
    }
    lastWsStatus_ = status;
    Q_EMIT connectionStatusChanged(status);
}

// --- order -------------------------------------------------------------------------------

void ChatList::sortConversations() {
    // Stable, so rows that rowBefore treats as equal keep their order and do not swap places
    // between sorts. Positions change, so the id index must be rebuilt after it.
    std::stable_sort(chats_.begin(), chats_.end(), rowBefore);
    rebuildIndex();
}

// Moves one row to its place, assuming the others are already sorted. With A at time 90, B at 80
// and C at 70, raising C to 95 gives place 0 and the order C, A, B. A pinned row goes before
// unpinned ones whatever its time, and on equal times the moved row goes first.
void ChatList::repositionConversation(int index) {
    if (index < 0 || index >= chats_.size()) return;
    const ChatRow& row = chats_[index];
    const bool pinned = isPinned(row);
    const qint64 time = rowTime(row);
    // Where the row goes among the others: before the first one it sorts
    // before, else last.
    qsizetype at = chats_.size() - 1;
    for (qsizetype i = 0, others = 0; i < chats_.size(); ++i) {
        // The row itself is not counted, so the result is its index after the move. If A above
        // drops to 75, it stops at C with one other row passed, so its place is 1: B, A, C.
        if (i == index) continue;
        const ChatRow& s = chats_[i];
        const bool sp = isPinned(s);
        if ((pinned && !sp) || (pinned == sp && time >= rowTime(s))) {
            at = others;
            break;
        }
        ++others;
    }
    // A burst keeps its row where it is: nothing moves. Otherwise only the
    // rows between the old and the new place move, by one.
    if (at == index) return;
    if (at < index)
        std::rotate(chats_.begin() + at, chats_.begin() + index, chats_.begin() + index + 1);
    else
        std::rotate(chats_.begin() + index, chats_.begin() + index + 1, chats_.begin() + at + 1);
    const int lo = int(std::min<qsizetype>(index, at));
    const int hi = int(std::max<qsizetype>(index, at));
    // Only ids within the moved span have new positions; the rest of the index is still right.
    for (int i = lo; i <= hi; ++i) index_.insert(chats_[i].id, i);
}

// Leaves index_ and the order alone: the index must be valid and the id unchanged, and a caller
// that alters the time or the pin has to reposition the row.
void ChatList::setRow(int index, ChatRow row) {
    chats_[index] = std::move(row);
}

void ChatList::rebuildIndex() {
    index_.clear();
    index_.reserve(chats_.size());
    for (int i = 0; i < chats_.size(); ++i) index_.insert(chats_[i].id, i);
}

// --- plumbing ----------------------------------------------------------------------------

void ChatList::touch(const QString& id) {
    // Numbers matter only to a read under way, so none is kept otherwise. Incrementing first makes
    // the number greater than the starting mark of each load already running.
    if (loadsInFlight_ > 0) touchedAt_.insert(id, ++changeCounter_);
}

void ChatList::notify() {
    if (!disposed_) Q_EMIT changed();
}

void ChatList::callOnChanged() {
    if (!disposed_ && onChanged_) onChanged_();
}

// All guards share one timer, so arming a new one drops the earlier action along with its
// remaining time.
void ChatList::armGuard(int nominalMs, std::function<void()> onFire) {
    syncTimer_->stop();
    guardAction_ = std::move(onFire);
    syncTimer_->start(Clock::current().delayMs(nominalMs));
}

void ChatList::stopGuard() {
    syncTimer_->stop();
    guardAction_ = nullptr;
}

void ChatList::send(const QJsonObject& frame) {
    if (socket_) socket_->send(frame);
}

void ChatList::showPreview(const QString& id, const QString& preview, int contentType,
                           const std::optional<store::LastMessagePreview>& from) {
    // The store is written even when no row has the id. The time is not changed, so the row needs
    // no repositioning.
    if (const int idx = indexOfId(id); idx >= 0) {
        ChatRow row = chats_[idx];
        row.lastMessageContent = preview;
        row.lastMessageContentType = contentType;
        nameShownSender(row, from);
        setRow(idx, std::move(row));
        touch(id);
    }
    notify();
    store::Conversation values;
    values.id = id;
    values.lastMessageContent = preview;
    values.lastMessageContentType = contentType;
    writeRow(values);
}

void ChatList::showDraft(const QString& id, const QString& draft) {
    const int idx = indexOfId(id);
    // A row without a draft counts as having an empty one, so saving an empty draft there causes
    // no repaint. Nothing is written here, because the signal comes from the store's own feed.
    if (disposed_ || idx < 0 || chats_[idx].draft.value_or(QString()) == draft) return;
    ChatRow row = chats_[idx];
    row.draft = draft;
    setRow(idx, std::move(row));
    touch(id);
    notify();
}

void ChatList::nameShownSender(ChatRow& row,
                               const std::optional<store::LastMessagePreview>& from) const {
    if (typeOf(row) != 1) return;
    const QString senderId = from ? from->senderId : QString();
    // Worked out before the sender id is overwritten below. The name on the row is offered only if
    // the sender stays the same; otherwise the previous sender's name could end up on another
    // person's message.
    const QString shown = row.lastMessageSenderId.value_or(QString()) == senderId
                              ? row.lastMessageSenderName.value_or(QString())
                              : QString();
    row.lastMessageSenderName =
        from ? senderNameFor(row, senderId, from->senderName, shown) : QStringLiteral("");
    row.lastMessageSenderId = senderId;
}

void ChatList::writeRowAtTurnEnd(const QString& id, bool unread, bool mentions) {
    // Flags add up over a burst: three messages of which one mentions the user give one write that
    // includes the mentions.
    RowChanges& changes = unwrittenRows_[id];
    changes.unread = changes.unread || unread;
    changes.mentions = changes.mentions || mentions;
    if (rowWriteScheduled_) return;
    rowWriteScheduled_ = true;
    QTimer::singleShot(0, this, [this] { writeChangedRows(); });
}

void ChatList::writeChangedRows() {
    rowWriteScheduled_ = false;
    // The map is emptied before the loop, so rows reported while writes start collect in a fresh
    // one. When a load or dispose() calls this early, the timer already queued simply finds no
    // entries left from before.
    const QHash<QString, RowChanges> changed = std::exchange(unwrittenRows_, {});
    for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
        const int idx = indexOfId(it.key());
        if (idx < 0) continue;  // the row went meanwhile
        // The row as it is now: anything that changed it since wrote the same.
        const ChatRow& row = chats_[idx];
        store::Conversation values;
        values.id = row.id;
        values.lastMessageTime = row.lastMessageTime;
        values.lastMessageContent = row.lastMessageContent;
        values.lastMessageContentType = row.lastMessageContentType;
        // Unread count and mentions are filled in only when a message changed them.
        if (it->unread) values.unreadCount = row.unreadCount;
        if (it->mentions) values.mentionedSeqIds = row.mentionedSeqIds;
        writeRow(std::move(values));
    }
}

void ChatList::writeRow(store::Conversation values) {
    QPointer<DatabaseService> db = db_;
    if (!db) return;
    // The lambda captures nothing and takes its data as parameters, which are copied into the
    // coroutine frame. Captures would live in the temporary lambda, which is gone at the end of
    // this statement while the write may still be suspended.
    detach([](QPointer<DatabaseService> db, store::Conversation values) -> QCoro::Task<void> {
        try {
            if (!db) co_return;
            co_await db->conversations().updateConversation(std::move(values));
        } catch (const std::exception& e) {
            debugLine(QStringLiteral("[DB]"),
                      QStringLiteral("conversation write failed: ") + QString::fromUtf8(e.what()));
        }
    }(db, std::move(values)));
}

// Nothing awaits or cancels the work passed here, so a coroutine that uses the model must hold a
// QPointer to it and test it again after each co_await.
void ChatList::detach(QCoro::Task<void>&& task) {
    // A started coroutine runs on after its task object is gone; failures
    // are caught inside each one.
    [[maybe_unused]] auto detached = std::move(task);
}

}  // namespace zelvora::conversations
