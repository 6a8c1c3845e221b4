// ChatMessageState: opening a conversation, loading from the store and the
// server, paging older messages, friendship and the group context.
//
// Every store read is caught: a failing one is logged and its default taken,
// so that the chat still subscribes and asks the server. Every await is
// followed by a check that the state still lives and is not disposed.
#include <QJsonArray>
#include <QPointer>
#include <QTimer>

#include "contacts/friend_api.h"
#include "messaging/chat_message_state.h"
#include "messaging/chat_scroll_controller.h"
#include "messaging/chat_texts.h"
#include "messaging/message_record.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/value_coercion.h"
#include "sync/announcement_author.h"
#include "sync/sync_service.h"

namespace zelvora::messaging {
namespace {

void logStoreFailure(const QString& step, const std::exception& e) {
    logLine(QStringLiteral("[DB]"), QStringLiteral("chat ") + step + QStringLiteral(" failed: ") +
                                        QString::fromUtf8(e.what()));
}

// The first of the keys the map carries a value under, as text.
QString firstText(const ChatConversation& map, std::initializer_list<const char*> keys) {
    // Only missing and null values are passed over. A key that is present with an empty text ends
    // the search, so {"peerId": "", "peerUserId": "7"} gives the text of peerId and never reaches
    // peerUserId.
    for (const char* key : keys) {
        const QVariant v = map.value(QLatin1String(key));
        if (v.isValid() && !v.isNull()) return variantText(v);
    }
    // A null text, not merely an empty one, tells the caller that none of the keys had a value;
    // initConversation tests it with isNull.
    return {};
}

// Strict on purpose of type: a number 1 or the text "true" is not true here. Callers that also
// accept a number ask intOf on the second spelling of the key.
bool isTrue(const QVariant& v) {
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Missing and null values take the fallback before toIntOr is asked, and toIntOr gets the same
// fallback for a value it cannot turn into a number.
qint64 intOf(const QVariant& v, qint64 fallback = 0) {
    if (!v.isValid() || v.isNull()) return fallback;
    return store::toIntOr(v, fallback);
}

// The oldest confirmed number in the list, the point older pages start from.
qint64 oldestLoadedSeq(const QList<store::Message>& records) {
    // Walks from the back, so it relies on the list keeping its oldest record last. Placeholder
    // numbers belong to unconfirmed sends and are skipped: with 12, 11, placeholder at the end of
    // the list the result is 11.
    for (auto it = records.crbegin(); it != records.crend(); ++it)
        if (it->seqId != kPlaceholderSeqId) return it->seqId;
    // Reached when no record is confirmed: an empty list gives 0, otherwise the placeholder number
    // itself comes back.
    return records.isEmpty() ? 0 : records.last().seqId;
}

}  // namespace

void ChatMessageState::subscribeTypingAndPresence() {
    if (!alive()) return;
    // Both connections name this as the receiver, so Qt cuts them when the state is destroyed.
    subscribe(Stream::typingEvents, connect(&sync_, &sync::SyncService::typingEvents, this,
                                            &ChatMessageState::onTypingEvent));
    subscribe(Stream::presenceEvents, connect(&sync_, &sync::SyncService::presenceEvents, this,
                                              &ChatMessageState::onPresenceEvent));
}

QCoro::Task<void> ChatMessageState::initConversation(ChatScrollController* scroll) {
    // The coroutine can resume after the state has been deleted. The QPointer turns null then, and
    // gone() tests it before it calls alive(). No member may be touched after a co_await until
    // gone() has answered false.
    QPointer<ChatMessageState> self(this);
    const auto gone = [&] { return !self || !self->alive(); };
    if (gone()) co_return;
    // Stays empty while the store is read and is set again just before the server is asked at the
    // end.
    awaitedConversationId_.reset();

    // The id kept by the sync service wins, and the id of the current user is the fallback. When
    // both are empty myUserId_ keeps what it had; if that is nothing, no message page is read,
    // neither here nor in loadLocalMessages.
    const QString storedUser = sync_.ownUserId();
    if (!storedUser.isEmpty()) {
        myUserId_ = storedUser;
    } else if (const std::optional<QJsonObject> user = sync_.currentUser()) {
        const QString id = store::scalarText(user->value(QLatin1String("id")));
        if (!id.isEmpty()) myUserId_ = id;
    }

    QString id = conversation_->text(QStringLiteral("conversationId"));
    if (id.isEmpty()) id = conversation_->text(QStringLiteral("id"));
    if (id.isEmpty())
        conversationId_.reset();
    else
        conversationId_ = id;
    // A copy for the whole opening, so the steps after the awaits keep speaking of the
    // conversation the reads were started for.
    const std::optional<QString> cid = conversationId_;

    // Every store read of the opening goes to the database thread at once:
    // it answers them in order while this side awaits them one by one, so
    // the opening waits for two round trips instead of six. The newest page
    // is read as if nothing was cleared; a cleared chat reads it again with
    // its floor. Messages stored meanwhile come with the sync that follows.
    std::optional<QCoro::Task<std::optional<store::Conversation>>> rowRead;
    std::optional<QCoro::Task<QVariantList>> pinnedRead;
    std::optional<QCoro::Task<qint64>> clearedRead;
    std::optional<QCoro::Task<QList<store::Message>>> pageRead;
    std::optional<QCoro::Task<QList<store::PendingMessage>>> pendingRead;
    // A QCoro task starts running when it is called, so emplacing it is what sends the read, and
    // the co_await further down only collects the answer. An exception is kept in the task and
    // thrown at that co_await, which is why the try blocks stand there and not here.
    if (cid) {
        rowRead.emplace(db().conversations().getConversation(*cid));
        pinnedRead.emplace(db().conversations().getPinnedMessages(*cid));
        clearedRead.emplace(db().conversations().getClearedBeforeSeqId(*cid));
        // With a target the newest page is the wrong one, since loadLocalMessages reads the rows
        // around the target instead. Without an own user id it returns before using either task.
        if (!targetSeqId_ && myUserId_) {
            pageRead.emplace(db().messages().loadMessagesPage(*cid, kPageSize, std::nullopt, 0));
            pendingRead.emplace(db().auxiliary().getPendingMessages(*cid));
        }
    }

    readSeqId_ = 0;
    if (rowRead) {
        std::optional<store::Conversation> row;
        try {
            row = co_await *rowRead;
        } catch (const std::exception& e) {
            logStoreFailure(QStringLiteral("conversation read"), e);
        }
        if (gone()) co_return;
        if (row) {
            readSeqId_ = row->readSeqId.value_or(0);
            // The divider needs both an unread message and a known read point: 3 unread with read
            // point 40 puts it at 40, while 3 unread with read point 0 shows none.
            if (row->unreadCount.value_or(0) > 0 && readSeqId_ > 0)
                unreadDividerSeqId_ = readSeqId_;
        }
    }

    // Comes after the row read, so the unread count behind the divider was taken before this
    // conversation was announced as active.
    sync_.setActiveConversationId(cid.value_or(QString()));

    if (scroll) {
        scroll_ = scroll;
        connect(scroll, &ChatScrollController::scrolled, this, &ChatMessageState::onScroll);
    }

    subscribePeople();
    // A missing type reads as 0 and takes the friendship branch. Type 1 loads the group context if
    // there is an id, type 2 takes neither branch.
    const qint64 type = intOf(conversation_->value(QStringLiteral("type")));
    if (type == 1 && cid) {
        co_await initGroupContext();
        if (gone()) co_return;
    } else if (type != 1 && type != 2) {
        const QString peer = firstText(*conversation_, {"peerId", "peerUserId", "peer_user_id"});
        if (!peer.isEmpty()) requestPresence(peer);
        const std::optional<QString> peerArg =
            peer.isNull() ? std::nullopt : std::optional<QString>(peer);
        co_await checkFriendship(peerArg);
        if (gone()) co_return;
        subscribe(Stream::contactsChanged,
                  connect(&sync_, &sync::SyncService::contactsChanged, this, [this, peerArg] {
                      // Dropping the task object does not stop it: the check runs on by itself and
                      // guards its own awaits. The lambda holds peerArg by value because it
                      // outlives this coroutine.
                      [[maybe_unused]] auto check = checkFriendship(peerArg);
                  }));
    }

    if (cid) {
        QVariantList pinned;
        try {
            pinned = co_await *pinnedRead;
        } catch (const std::exception& e) {
            logStoreFailure(QStringLiteral("pinned messages read"), e);
        }
        if (gone()) co_return;
        // An empty answer and a failed read look the same here, and both leave pinnedMessages_ as
        // it was.
        if (!pinned.isEmpty()) pinnedMessages_ = pinned;
        // Connected after the stored pins are taken, so the older store answer cannot land on top
        // of what an event brought.
        subscribe(Stream::pinnedEvents, connect(&sync_, &sync::SyncService::pinEvents, this,
                                                &ChatMessageState::onPinnedMessagesEvent));

        qint64 cleared = 0;
        try {
            cleared = co_await *clearedRead;
        } catch (const std::exception& e) {
            logStoreFailure(QStringLiteral("clear point read"), e);
        }
        if (gone()) co_return;
        clearedBeforeSeqId_ = cleared;
    }

    // The early page was read with floor 0: with a clear point of 50 it could hold message 45.
    // Emptying the tasks makes loadLocalMessages start both reads anew with the right floor.
    if (clearedBeforeSeqId_ >= 1) {  // read again above the clear point
        pageRead.reset();
        pendingRead.reset();
    }
    co_await loadLocalMessages(std::move(pageRead), std::move(pendingRead));
    if (gone()) co_return;

    subscribe(Stream::messageEvents, connect(&sync_, &sync::SyncService::messageEvents, this,
                                             &ChatMessageState::onChatSocketMessage));
    subscribe(Stream::initialSyncDone, connect(&sync_, &sync::SyncService::initialSync, this,
                                               &ChatMessageState::onConversationListLoaded));
    subscribe(Stream::lostSends,
              connect(&sync_, &sync::SyncService::lostSends, this, &ChatMessageState::onLostSends));

    if (!cid) co_return;
    reportReadPoint(list_.maxConfirmedSeqId());
    // Set before the requests below go out, so an answer finds it however soon it comes.
    awaitedConversationId_ = cid;
    if (targetSeqId_) {
        const qint64 target = *targetSeqId_;
        const bool loaded =
            std::any_of(list_.records().cbegin(), list_.records().cend(),
                        [target](const store::Message& r) { return r.seqId == target; });
        if (!loaded) {
            jumpPending_ = true;
            // The number is the point before which the page ends, as in loadOlderMessages. For
            // target 120 it asks before 121, which makes 120 the newest message of the page.
            requestHistory(*cid, kJumpPageSize, target + 1);
            co_return;
        }
    }
    // Picks the smallest request that closes the gap. With 80 as newest confirmed number it syncs
    // after 80; with no confirmed message but a clear point of 50 it syncs after 50, so cleared
    // messages are not asked for; with neither it asks for the newest page of the history.
    qint64 after = list_.maxConfirmedSeqId();
    if (after < 1) after = clearedBeforeSeqId_;
    if (after < 1) {
        requestHistory(*cid);
        co_return;
    }
    requestSync(*cid, after);
}

QCoro::Task<void> ChatMessageState::loadLocalMessages(
    std::optional<QCoro::Task<QList<store::Message>>> newestPage,
    std::optional<QCoro::Task<QList<store::PendingMessage>>> pendingRows) {
    QPointer<ChatMessageState> self(this);
    const auto gone = [&] { return !self || !self->alive(); };
    // Tasks handed in are dropped unused on this way out.
    if (gone() || !conversationId_ || !myUserId_) co_return;
    const QString cid = *conversationId_;

    // Only the page is tested, because both tasks are replaced together: a caller hands in both or
    // neither.
    if (!newestPage) {
        if (targetSeqId_)
            newestPage.emplace(
                db().messages().queryMessagesAround(cid, *targetSeqId_, clearedBeforeSeqId_));
        else
            newestPage.emplace(db().messages().loadMessagesPage(
                cid, kPageSize, std::nullopt, clearedBeforeSeqId_ >= 1 ? clearedBeforeSeqId_ : 0));
        // Asked right behind the page, so both come back in one round trip.
        pendingRows.emplace(db().auxiliary().getPendingMessages(cid));
    }
    QList<store::Message> rows;
    try {
        rows = co_await *newestPage;
    } catch (const std::exception& e) {
        logStoreFailure(QStringLiteral("message page read"), e);
    }
    if (gone()) co_return;

    const SenderContext context = senderContext();
    QList<store::Message> records;
    records.reserve(rows.size());
    qint64 maxStoredSeq = 0;
    for (store::Message& row : rows) {
        // The number is read first because the row is moved away on the next line. The highest one
        // goes to messageFromPendingRow together with the records built so far.
        maxStoredSeq = qMax(maxStoredSeq, row.seqId);
        records.append(messageFromRow(std::move(row), context));
    }
    // An empty store leaves the flag on, even if pending sends follow, since the answer of the
    // server may still fill the chat.
    if (!records.isEmpty()) isInitialLoading_ = false;

    QList<store::PendingMessage> pending;
    try {
        if (!pendingRows) pendingRows.emplace(db().auxiliary().getPendingMessages(cid));
        pending = co_await *pendingRows;
    } catch (const std::exception& e) {
        logStoreFailure(QStringLiteral("pending messages read"), e);
    }
    if (gone()) co_return;
    QStringList waiting;
    for (const store::PendingMessage& row : std::as_const(pending)) {
        // The sender context is taken anew, not reused from above, because members may have
        // arrived during the await.
        records.append(messageFromPendingRow(row, records, maxStoredSeq, senderContext()));
        // A row already marked failed has its outcome. The others still wait for one and get a
        // timeout after the merge, when their records are in the list.
        if (row.sendStatus != store::PendingMessage::kFailed) waiting.append(row.clientMessageId);
    }
    if (records.isEmpty()) co_return;
    list_.merge(std::move(records));
    // Members that arrived while the pending rows were read found none of
    // these records in the list: name their senders now.
    refreshSenderProfiles();
    for (const QString& id : std::as_const(waiting)) startSendTimeout(id);
    notify();
    bumpListVersion();
}

QCoro::Task<void> ChatMessageState::loadOlderMessages(qint64 beforeSeqId) {
    QPointer<ChatMessageState> self(this);
    const auto gone = [&] { return !self || !self->alive(); };
    // The caller sets isLoadingMore_ before the call. A full store page or reaching the clear
    // point turns it off here; when the server is asked it stays on, which keeps maybeLoadOlder
    // from starting a second load meanwhile.
    if (gone() || !conversationId_) co_return;
    const QString cid = *conversationId_;

    QList<store::Message> rows;
    try {
        rows = co_await db().messages().loadMessagesPage(cid, kPageSize, beforeSeqId,
                                                         clearedBeforeSeqId_);
    } catch (const std::exception& e) {
        logStoreFailure(QStringLiteral("older page read"), e);
    }
    if (gone()) co_return;

    if (!rows.isEmpty()) {
        const SenderContext context = senderContext();
        QList<store::Message> records;
        records.reserve(rows.size());
        for (store::Message& row : rows) records.append(messageFromRow(std::move(row), context));
        // The elements were moved from, but the list still has its size. A failed read leaves it
        // empty and so goes on to the server from beforeSeqId.
        const bool fullPage = rows.size() >= kPageSize;
        list_.merge(std::move(records));
        if (fullPage) {
            isLoadingMore_ = false;
            notify();
            bumpListVersion();
            co_return;
        }
        notify();
        bumpListVersion();
    }

    // A short store page says only that the store has no more: the server may
    // still hold older messages, down to the clear point.
    const qint64 oldest = rows.isEmpty() ? beforeSeqId : oldestLoadedSeq(list_.records());
    // With a clear point of 50 and 51 as oldest message nothing lies between them, and paging
    // ends. With 53 as oldest, 51 and 52 may still exist on the server.
    if (clearedBeforeSeqId_ >= 1 && clearedBeforeSeqId_ + 1 >= oldest) {
        hasMore_ = false;
        isLoadingMore_ = false;
        notify();
        bumpListVersion();
        co_return;
    }
    awaitedConversationId_ = cid;
    requestHistory(cid, kPageSize, oldest);
}

void ChatMessageState::onScroll() {
    if (!alive() || !scroll_) return;
    const double offset = scroll_->offsetFromNewest();
    // The offset counts from the newest message, so a small value means the reader is at the new
    // end, where the unread divider has served its purpose.
    isNearNewest_ = offset < kNearNewestPx;
    if (isNearNewest_) clearUnreadDivider();
    if (offset >= scroll_->farEnd() - kLoadOlderMarginPx) maybeLoadOlder();
}

void ChatMessageState::clearUnreadDivider() {
    // Leaving early keeps scrolling near the newest message from bumping the list version again
    // and again.
    if (!unreadDividerSeqId_) return;
    unreadDividerSeqId_.reset();
    bumpListVersion();
}

void ChatMessageState::maybeLoadOlder() {
    if (!alive() || isLoadingMore_ || !hasMore_ || list_.isEmpty() || !conversationId_) return;
    const qint64 oldest = oldestLoadedSeq(list_.records());
    // The reverse of the test in loadOlderMessages: with a clear point of 50, an oldest message 52
    // still loads, while 51 falls through and ends the paging.
    if (clearedBeforeSeqId_ < 1 || clearedBeforeSeqId_ + 1 < oldest) {
        isLoadingMore_ = true;
        notify();
        bumpListVersion();
        // The task runs up to its first wait inside this call, so isLoadingMore_ has to be set
        // before it.
        [[maybe_unused]] auto load = loadOlderMessages(oldest);
        return;
    }
    hasMore_ = false;
    notify();
    bumpListVersion();
}

QCoro::Task<void> ChatMessageState::checkFriendship(std::optional<QString> peerUserId) {
    QPointer<ChatMessageState> self(this);
    const auto gone = [&] { return !self || !self->alive(); };
    if (gone()) co_return;
    // No known peer counts as a friend, so nothing is asked from the store or the server.
    if (!peerUserId || peerUserId->isEmpty()) {
        isFriend_ = true;
        conversation_->setValue(QStringLiteral("isFriend"), true);
        co_return;
    }
    const QString peer = *peerUserId;
    const contacts::FriendApi friends(sync_.api(), db());

    QVariantList stored;
    try {
        stored = co_await friends.loadLocalFriends();
    } catch (const std::exception& e) {
        logStoreFailure(QStringLiteral("friends read"), e);
    }
    if (gone()) co_return;
    const bool storedFriend = std::any_of(stored.cbegin(), stored.cend(), [&](const QVariant& f) {
        const QVariantMap map = f.toMap();
        // The entry may name its id under either key, and the comparison is made on text so that a
        // numeric id can match the peer.
        QVariant id = map.value(QStringLiteral("userId"));
        if (!id.isValid() || id.isNull()) id = map.value(QStringLiteral("id"));
        return variantText(id) == peer;
    });
    if (storedFriend) {
        isFriend_ = true;
        conversation_->setValue(QStringLiteral("isFriend"), true);
    } else {
        const ApiResult answer = co_await friends.checkFriend(peer);
        if (gone()) co_return;
        // The answer comes in two shapes: with a body, success and data are read from it,
        // otherwise from the result itself. toBool accepts a real JSON boolean only, so a success
        // of 1 counts as false.
        const bool success = answer.body.isEmpty()
                                 ? answer.success
                                 : answer.body.value(QLatin1String("success")).toBool(false);
        const QJsonValue data =
            answer.body.isEmpty() ? answer.data : answer.body.value(QLatin1String("data"));
        // A failed or malformed answer leaves isFriend_ and the map untouched. A good answer
        // without the isFriend key means false.
        if (success && data.isObject()) {
            isFriend_ = data.toObject().value(QLatin1String("isFriend")).toBool(false);
            conversation_->setValue(QStringLiteral("isFriend"), isFriend_);
            if (isFriend_) {
                // The stored list missed this friend: bring it up to date.
                [[maybe_unused]] auto refresh = [](contacts::FriendApi api) -> QCoro::Task<void> {
                    // The lambda captures nothing and gets its API object by value: parameters
                    // live in the coroutine frame, while captures would vanish with the temporary
                    // lambda at the first suspension. Nobody awaits this task, so an exception not
                    // caught here would go unseen.
                    try {
                        co_await api.refreshFriendList();
                    } catch (const std::exception& e) {
                        logStoreFailure(QStringLiteral("friend list refresh"), e);
                    }
                }(friends);
            }
        }
    }
    notify();
}

QCoro::Task<void> ChatMessageState::initGroupContext() {
    QPointer<ChatMessageState> self(this);
    const auto gone = [&] { return !self || !self->alive(); };
    if (gone() || !conversationId_) co_return;
    const QString cid = *conversationId_;
    // Read again after the member read below, so conversation_ must go on pointing to the same
    // map.
    const ChatConversation& map = *conversation_;

    // The flags come under two spellings, a boolean or a number, and either one can switch the
    // flag on. With neither present it is off.
    muteAll_ = isTrue(map.value(QStringLiteral("muteAll"))) ||
               intOf(map.value(QStringLiteral("mute_all"))) == 1;
    blockLinks_ = isTrue(map.value(QStringLiteral("blockLinks"))) ||
                  intOf(map.value(QStringLiteral("block_links"))) == 1;
    QVariant mode = map.value(QStringLiteral("addFriendMode"));
    if (!mode.isValid() || mode.isNull()) mode = map.value(QStringLiteral("add_friend_mode"));
    addFriendMode_ = intOf(mode);
    const QVariant announcement = map.value(QStringLiteral("announcement"));
    announcement_ =
        announcement.typeId() == QMetaType::QString ? announcement.toString() : QString();
    // Must follow the assignment of announcement_, which is compared with the own user here. An
    // announcement without preview text, already read, or written by the user is not unread.
    hasUnreadAnnouncement_ = !announcementPreview().isEmpty() &&
                             !isTrue(map.value(QStringLiteral("announcementRead"))) &&
                             !sync::isOwnAnnouncement(announcement_, myUserId_.value_or(QString()));

    QList<store::GroupMember> rows;
    try {
        rows = co_await db().auxiliary().getGroupMembers(cid);
    } catch (const std::exception& e) {
        logStoreFailure(QStringLiteral("group members read"), e);
    }
    if (gone()) co_return;
    for (const store::GroupMember& row : std::as_const(rows)) putMember(memberFromRow(row));

    // Connected before the members are requested, so the answer finds its listener. The stored
    // members put in above fill the time until then.
    subscribe(Stream::groupEvents, connect(&sync_, &sync::SyncService::groupEvents, this,
                                           &ChatMessageState::onGroupMembersEvent));
    requestGroupMembers(cid);

    // Not awaited, so the opening does not wait for the read counts. What the task needs is passed
    // as parameters, which stay in its frame after the lambda is gone; the state may be gone as
    // well and is tested before use.
    [[maybe_unused]] auto readMap = [](QPointer<ChatMessageState> self, DatabaseService& db,
                                       QString cid) -> QCoro::Task<void> {
        try {
            QHash<QString, qint64> reads = co_await db.auxiliary().getGroupReadMap(cid);
            if (self && self->alive()) {
                self->groupReadMap_ = std::move(reads);
                // The list shows the read counts as soon as they are known.
                self->notify();
            }
        } catch (const std::exception& e) {
            logStoreFailure(QStringLiteral("group read map read"), e);
        }
    }(self, db(), cid);

    const QVariant muted = map.value(QStringLiteral("mutedMembers"));
    const bool mutedIsList = muted.typeId() == QMetaType::QVariantList ||
                             muted.typeId() == QMetaType::QStringList ||
                             muted.typeId() == QMetaType::QJsonArray;
    const QVariantList mutedList = mutedIsList ? muted.toList() : QVariantList();
    // Without an own user id nobody can be matched and the user counts as not muted, as with a
    // value that is no list.
    isMuted_ =
        myUserId_ && std::any_of(mutedList.cbegin(), mutedList.cend(),
                                 [&](const QVariant& v) { return variantText(v) == *myUserId_; });

    subscribe(Stream::groupReadMapEvents, connect(&sync_, &sync::SyncService::groupReadEvents, this,
                                                  &ChatMessageState::onGroupReadMapEvent));
    subscribe(Stream::groupSettingsEvents, connect(&sync_, &sync::SyncService::groupSettingsEvents,
                                                   this, &ChatMessageState::onGroupSettingsEvent));
}

}  // namespace zelvora::messaging
