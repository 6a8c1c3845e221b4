// ChatMessageState: the session's streams while the chat is open.
#include <QJsonArray>
#include <QTimer>

#include "messaging/chat_message_state.h"
#include "messaging/chat_texts.h"
#include "messaging/message_record.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_error.h"
#include "store/database_service.h"
#include "store/records/wire_reader.h"
#include "store/value_coercion.h"
#include "sync/announcement_author.h"
#include "sync/sync_service.h"

namespace zelvora::messaging {
namespace {

// Tag of the debug lines that trace how an acknowledgement or an error finds its row in the list.
const QString kGhost = QStringLiteral("[GHOST]");

// A key sent as JSON null counts as absent, the same as a missing one. Callers use this to tell an
// event that names no conversation from one that names it with an empty value.
bool has(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

// A value as text (ids may come as numbers); null QString when absent.
QString textOf(const QJsonObject& o, const char* key) {
    return store::scalarText(o.value(QLatin1String(key)));
}

// Only a value the coercion turns into exactly 1 is true; any other result reads as false.
bool isTrue(const QJsonValue& v) {
    return store::wireBoolColumn(v) == 1;
}

// Keeps one entry per element, in order, so that ids can be compared as text with the user's own
// id.
QStringList textList(const QJsonArray& array) {
    QStringList out;
    for (const QJsonValue& v : array) out.append(store::scalarText(v));
    return out;
}

}  // namespace

// An event of the open conversation: its id equals the map's "id" or its
// "conversationId"; an event without one matches a map that lacks either.
bool ChatMessageState::matchesConversation(const QString& conversationId, bool present) const {
    const bool hasId = conversation_->contains(QStringLiteral("id"));
    const bool hasConversationId = conversation_->contains(QStringLiteral("conversationId"));
    // A map holding only "id" accepts an event that names no conversation, while a map holding
    // both keys refuses it.
    if (!present) return !hasId || !hasConversationId;
    // Each key must be present before its text is compared: a null and an empty QString are equal
    // in Qt, so an empty id could otherwise match a key the map lacks.
    return (hasId && conversation_->text(QStringLiteral("id")) == conversationId) ||
           (hasConversationId &&
            conversation_->text(QStringLiteral("conversationId")) == conversationId);
}

// Stricter than matchesConversation: it goes by the state's own id alone, and an unset or empty id
// matches nothing.
bool ChatMessageState::isOwnConversation(const QString& conversationId) const {
    return conversationId_ && !conversationId.isEmpty() && *conversationId_ == conversationId;
}

// Picks the handler by the frame's "type" and ignores types it does not know. The handlers called
// here do not test alive() themselves, so that test has to come first. Most of them then decide on
// their own whether the frame belongs to this chat, change the list, and finish with notify() and
// bumpListVersion().
void ChatMessageState::onChatSocketMessage(const QJsonObject& frame) {
    if (!alive()) return;
    const QString type = frame.value(QLatin1String("type")).toString();
    if (type == QLatin1String("new_message") || type == QLatin1String("message_sent_ack"))
        onMessageAck(frame);
    else if (type == QLatin1String("history_response"))
        onHistoryResponse(frame);
    else if (type == QLatin1String("sync_response"))
        onSyncResponse(frame);
    else if (type == QLatin1String("message_recalled"))
        onMessageRecalled(frame);
    else if (type == QLatin1String("message_deleted") ||
             type == QLatin1String("message_deleted_local"))
        onMessageDeleted(frame);
    else if (type == QLatin1String("read_point_updated"))
        onReadPointUpdated(frame);
    else if (type == QLatin1String("message_send_failed"))
        onMessageSendFailed(frame);
    else if (type == QLatin1String("conversation_updated"))
        onConversationUpdated(frame);
    else if (type == QLatin1String("error"))
        onError(frame);
}

// Works in three steps: clear the outbox entry whatever the conversation, then replace the row
// shown since the send, or else merge the message as a new one. The outbox step has to stay ahead
// of the conversation test, or an answer for a chat no longer open would leave its pending row
// behind.
void ChatMessageState::onMessageAck(const QJsonObject& frame) {
    const QJsonValue dataValue = frame.value(QLatin1String("data"));
    if (!dataValue.isObject()) return;
    const QJsonObject m = dataValue.toObject();
    if (debugLoggingEnabled()) {
        const QString clientId = textOf(m, "clientMessageId");
        debugLine(kGhost, QStringLiteral("ACK type=%1, clientMsgId=%2, serverId=%3, seqId=%4")
                              .arg(frame.value(QLatin1String("type")).toString(),
                                   clientId.isEmpty() ? QStringLiteral("null") : clientId,
                                   textOf(m, "id"), textOf(m, "seqId")));
    }
    // Only the user's own messages wait in the outbox (another sender's id is
    // theirs, never one of the outbox).
    const QString sender = textOf(m, "senderId");
    // All three facts are needed to call a message somebody else's. While the user's own id is
    // unknown, or the frame names no sender, it is treated as possibly the user's own and still
    // clears the outbox. A message_sent_ack is never taken as another person's.
    const bool fromOthers =
        myUserId_ && !sender.isEmpty() && sender != *myUserId_ &&
        frame.value(QLatin1String("type")).toString() == QLatin1String("new_message");
    const bool ours = matchesConversation(textOf(m, "conversationId"), has(m, "conversationId"));
    // Somebody else's message of another conversation: nothing to do here (a
    // burst there passes this way thousands of times).
    if (fromOthers && !ours) return;
    const QString clientId = textOf(m, "clientMessageId");
    const bool hasClientId = !clientId.isEmpty();
    // The server has it: whatever conversation it is in, it no longer waits.
    if (hasClientId && !fromOthers) {
        cancelSendTimeout(clientId);
        storeInBackground(QStringLiteral("pending row delete"),
                          db().auxiliary().deletePendingMessage(clientId));
    }
    if (!ours) return;

    store::Message record = normalizeMessage(m, senderContext());
    // The sender is checked on the normalized record, so a client id alone never lets another
    // person's message replace a row. An own message that has no row in the list falls through to
    // the merge below.
    if (hasClientId && myUserId_ && record.senderId == *myUserId_) {
        const int index = list_.indexOfClientMessageId(clientId);
        if (debugLoggingEnabled())
            debugLine(
                kGhost,
                QStringLiteral("ACK lookup clientMsgId=%1, foundIdx=%2").arg(clientId).arg(index));
        if (index >= 0) {
            // The user's own message, shown since it was sent, becomes the
            // server's copy in place; reading it is nothing new.
            list_.replaceAt(index, std::move(record));
            debugLine(kGhost, QStringLiteral("ACK replaced"));
            notify();
            bumpListVersion();
            return;
        }
    }
    // Read from the wire object because the record is moved into the list on the next line.
    const QJsonValue seqValue = m.value(QLatin1String("seqId"));
    list_.merge(QList<store::Message>{std::move(record)});
    notify();
    bumpListVersion();
    // Someone scrolled away from the newest end has not seen the message, so nothing is reported
    // then. A frame without a "seqId" falls back to the highest confirmed one, which is looked up
    // after the merge and so can take in the new row.
    if (isNearNewest_)
        reportReadPoint(has(m, "seqId") ? store::wireIntOr(seqValue) : list_.maxConfirmedSeqId());
}

// The true flag lets the page end the loading of older messages and finish a pending jump.
void ChatMessageState::onHistoryResponse(const QJsonObject& frame) {
    onPagedResponse(frame, true);
}

// The false flag leaves the older-message paging alone and lets a full page ask for the next one.
void ChatMessageState::onSyncResponse(const QJsonObject& frame) {
    onPagedResponse(frame, false);
}

// Takes one page of messages, older ones or a catch-up. It first decides whether the page is for
// this chat, then clears the waiting flags, merges the rows, drops the ghosts, and only then
// reports the read point or asks for more. An ignored page returns before any flag changes, so
// another chat's answer cannot end this chat's loading.
void ChatMessageState::onPagedResponse(const QJsonObject& frame, bool history) {
    const QJsonValue dataValue = frame.value(QLatin1String("data"));
    const QJsonArray items = dataValue.isArray() ? dataValue.toArray() : QJsonArray();
    const QString mapId = conversation_->text(QStringLiteral("id"));
    // The map's id or the state's own id will do. A null map id is ruled out first, because it
    // would compare equal to an empty id.
    const auto ours = [&](const QString& id) {
        return (!mapId.isNull() && id == mapId) || isOwnConversation(id);
    };
    if (!items.isEmpty()) {
        // Only the first message is looked at; the whole page is taken to belong to its
        // conversation.
        if (!ours(textOf(items.first().toObject(), "conversationId"))) return;
    } else if (!has(frame, "conversationId")) {
        // An empty answer that names nobody is ours only while we wait for one.
        if (!awaitedConversationId_ || !ours(*awaitedConversationId_)) return;
    } else if (!ours(textOf(frame, "conversationId"))) {
        return;
    }

    // Each accepted page uses up the wait. The follow-up sync at the end sets it again.
    awaitedConversationId_.reset();
    // Kept before the flag is cleared, since the first page alone reports a read point further
    // down.
    const bool wasInitial = isInitialLoading_;
    isInitialLoading_ = false;
    if (history) {
        isLoadingMore_ = false;
        // Counts what the server sent, not what is kept. A full page whose messages are partly
        // cleared must not look like the end of the history.
        if (items.size() < kPageSize) hasMore_ = false;
    }

    const SenderContext context = senderContext();
    QList<store::Message> records;
    records.reserve(items.size());
    qint64 newest = 0;
    for (const QJsonValue& item : items) {
        if (!item.isObject()) continue;
        store::Message record = normalizeMessage(item.toObject(), context);
        // Raised before the cleared messages are skipped, so that the next sync request moves past
        // them. With a clear point of 40 and a page of 38 to 41, only 41 is kept and newest is 41;
        // with a page of 30 to 39 nothing is kept, yet newest is still 39.
        newest = qMax(newest, record.seqId);
        // A clear point below 1 means nothing was cleared. Without that test, a point of 0 would
        // drop records whose seqId is 0.
        if (clearedBeforeSeqId_ >= 1 && record.seqId <= clearedBeforeSeqId_) continue;
        records.append(std::move(record));
    }
    list_.merge(std::move(records));
    // Runs after the merge, so the page's own rows are already in the list when ghosts are looked
    // for. The returned ids serve as client message ids: each one's send timer and stored pending
    // row go too.
    const QStringList ghosts = list_.removeGhosts(history);
    for (const QString& id : ghosts) {
        cancelSendTimeout(id);
        storeInBackground(QStringLiteral("pending row delete"),
                          db().auxiliary().deletePendingMessage(id));
    }
    notify();
    bumpListVersion();
    if (wasInitial && conversationId_) reportReadPoint(list_.maxConfirmedSeqId());
    // The merged rows are announced while the jump is still pending, and the cleared flag is
    // announced separately. Listeners therefore see the loaded list before they see the jump end.
    if (history && jumpPending_) {
        jumpPending_ = false;
        notify();
        bumpListVersion();
    }
    // The server caps a sync answer: a full one has more behind it, so a chat
    // opened after a long absence keeps asking until it reaches the newest.
    if (!history && syncOutstanding_) {
        // Cleared before the follow-up request, so that nothing requestSync sets is undone here.
        syncOutstanding_ = false;
        // The size is again the raw count of the answer. A page without a positive seqId gives no
        // point to continue from, so the chain stops there instead of asking for the same page
        // again. A full page ending at 900 leads to a request from 900.
        if (items.size() >= kSyncPageCap && conversationId_ && newest > 0) {
            // Set again so that an empty last answer that names no conversation is still accepted.
            awaitedConversationId_ = conversationId_;
            requestSync(*conversationId_, newest);
        }
    }
}

void ChatMessageState::onMessageRecalled(const QJsonObject& frame) {
    const QJsonObject d = frame.value(QLatin1String("data")).toObject();
    QString cid;
    bool present = false;
    // The first spelling with a non-null value wins; with none of them, the event counts as naming
    // no conversation.
    for (const char* key : {"conversationId", "convId", "conversation_id"}) {
        if (has(d, key)) {
            cid = textOf(d, key);
            present = true;
            break;
        }
    }
    if (!matchesConversation(cid, present)) return;
    const QString messageId = textOf(d, "messageId");
    const int index = messageId.isNull() ? -1 : list_.indexOfId(messageId);
    if (index < 0) return;
    // The change is made on a copy and handed back through updateAt, so the message keeps its
    // other fields and only the recalled flag differs.
    store::Message copy = list_.at(index);
    copy.isRecalled = true;
    list_.updateAt(index, std::move(copy));
    if (conversationId_) {
        const qsizetype before = pinnedMessages_.size();
        pinnedMessages_.removeIf([&](const QVariant& item) {
            return variantText(item.toMap().value(QStringLiteral("messageId"))) == messageId;
        });
        // The stored pin is removed only when one was dropped from memory, which spares a write
        // for recalled messages that were not pinned.
        if (pinnedMessages_.size() != before)
            storeInBackground(
                QStringLiteral("pinned message removal"),
                db().conversations().removePinnedMessage(*conversationId_, messageId));
    }
    notify();
    bumpListVersion();
}

void ChatMessageState::onMessageDeleted(const QJsonObject& frame) {
    const QJsonObject d = frame.value(QLatin1String("data")).toObject();
    const QString messageId = textOf(d, "messageId");
    if (messageId.isNull()) return;
    // The user's own deletion names no conversation; message ids are unique,
    // so it applies wherever the message is shown.
    const bool local =
        frame.value(QLatin1String("type")).toString() == QLatin1String("message_deleted_local");
    if (!local && !matchesConversation(textOf(d, "conversationId"), has(d, "conversationId")))
        return;
    // Rows are matched by server id alone. With no match the list keeps its rows, and the
    // notifications below still run.
    list_.removeIf([&](const store::Message& r) { return r.id == messageId; });
    notify();
    bumpListVersion();
}

// The fields sit at the top level of this frame, not under "data". The user's own read point is
// ignored, because readSeqId_ follows how far others have read.
void ChatMessageState::onReadPointUpdated(const QJsonObject& frame) {
    const QString userId = textOf(frame, "userId");
    if (myUserId_ && userId == *myUserId_) return;
    const QJsonValue value = frame.value(QLatin1String("readSeqId"));
    if (value.isUndefined() || value.isNull()) return;
    const qint64 seq = store::wireIntOr(value);
    if (!matchesConversation(textOf(frame, "conversationId"), has(frame, "conversationId"))) return;
    // The read point only moves forward: after 15, a late frame with 12 changes neither the state
    // nor the database.
    if (seq <= readSeqId_) return;
    readSeqId_ = seq;
    // While the state has no id of its own, the one in the frame is the key for the stored row.
    const QString cid = conversationId_.value_or(textOf(frame, "conversationId"));
    if (!cid.isEmpty())
        storeInBackground(QStringLiteral("read point update"),
                          db().conversations().updateReadSeqId(cid, seq));
    notify();
    bumpListVersion();
}

// Like the acknowledgement, this settles the outbox before it looks at the conversation: the timer
// is cancelled and the stored row is marked failed even when the message belongs to another chat.
// Only the list and the toast are limited to this one.
void ChatMessageState::onMessageSendFailed(const QJsonObject& frame) {
    const QJsonObject d = frame.value(QLatin1String("data")).toObject();
    const QString clientId = textOf(d, "clientMessageId");
    const bool hasClientId = !clientId.isNull();
    if (hasClientId) {
        cancelSendTimeout(clientId);
        storeInBackground(
            QStringLiteral("pending row status"),
            db().auxiliary().setPendingSendStatus(clientId, store::PendingMessage::kFailed));
    }
    const QString cid = textOf(d, "conversationId");
    if (cid.isNull() || !(isOwnConversation(cid) || cid == conversation_->text("id") ||
                          cid == conversation_->text("conversationId")))
        return;
    const QString reason = has(d, "reason") ? textOf(d, "reason") : QStringLiteral("发送失败");
    const QString text = mapNotFriendError(reason);
    // A frame that gives no client id cannot name its row, so the first pending one is taken.
    const int index =
        hasClientId ? list_.indexOfClientMessageId(clientId) : list_.indexOfFirstPending(false);
    if (index >= 0) {
        markFailed(index, true);
        notify();
        bumpListVersion();
    }
    // The toast is shown even when no row was found, so the user still learns the reason.
    Q_EMIT toastRequested(text);
}

void ChatMessageState::onError(const QJsonObject& frame) {
    const QString message = has(frame, "message") ? textOf(frame, "message") : QString();
    const QString text =
        mapNotFriendError(message.isEmpty() ? QStringLiteral("发送失败") : message);
    // Errors name no conversation. One that names the message it refuses
    // marks that message; one that names none is taken as the refusal of a
    // send only when it is one and the last request the socket wrote was a
    // chat message of this chat (whichever road sent it), so a refused pin,
    // an unknown frame or another chat's send never fails a message in flight.
    int index = -1;
    if (has(frame, "clientMessageId")) {
        const QString clientId = textOf(frame, "clientMessageId");
        index = list_.indexOfClientMessageId(clientId);
        // Only a message still pending can be refused; an error that arrives after its
        // confirmation leaves the row as it is.
        if (index >= 0 && !isPending(list_.at(index))) index = -1;
    } else if (isSendRefusal(message) && syncAlive_) {
        // The socket is reached only while syncAlive_ holds. Its last chat id must also be in this
        // list, or the first pending row here would be blamed for another chat's send.
        const QString lastChat = socket().lastWrittenChatClientId();
        if (!lastChat.isEmpty() && list_.indexOfClientMessageId(lastChat) >= 0)
            index = list_.indexOfFirstPending(true);
    }
    if (index >= 0) {
        const store::Message& r = list_.at(index);
        // A copy, because the row it comes from is changed by markFailed below.
        const std::optional<QString> clientId = r.clientMessageId;
        debugLine(kGhost, QStringLiteral("_onError \"%1\" → mark failed id=%2, clientMsgId=%3")
                              .arg(message, r.id, clientId.value_or(QStringLiteral("null"))));
        if (clientId) {
            cancelSendTimeout(*clientId);
            storeInBackground(
                QStringLiteral("pending row status"),
                db().auxiliary().setPendingSendStatus(*clientId, store::PendingMessage::kFailed));
        }
        markFailed(index, true);
        notify();
        bumpListVersion();
    }
    // Rate limiting is kept off the screen as a toast, but a row found above has already been
    // marked failed.
    if (message != QLatin1String("rate_limited")) Q_EMIT toastRequested(text);
}

// Copies a fixed set of fields from the frame into the shared conversation map. Keys outside the
// set are dropped, and keys the frame lacks are not touched.
void ChatMessageState::onConversationUpdated(const QJsonObject& frame) {
    const QJsonValue dataValue = frame.value(QLatin1String("data"));
    if (!dataValue.isObject()) return;
    const QJsonObject d = dataValue.toObject();
    QString key = textOf(d, "id");
    if (key.isNull()) key = textOf(d, "conversationId");
    if (key.isEmpty() || !isOwnConversation(key)) return;
    QVariantMap values;
    for (const char* name :
         {"groupRemark", "group_remark", "myNickname", "my_nickname", "groupName", "group_name",
          "groupAvatar", "group_avatar", "memberCount", "member_count", "muteAll", "mute_all",
          "blockLinks", "block_links", "announcement", "peerUserName", "peerRemark",
          "peer_remark"}) {
        // Tests for the key itself, not for a value as has() does, so a field sent as null is
        // passed on and can empty the stored one.
        const auto it = d.constFind(QLatin1String(name));
        if (it != d.constEnd()) values.insert(QLatin1String(name), it->toVariant());
    }
    // Listeners are told only when update() reports something, and the list version stays as it is
    // because no message changed.
    if (!conversation_->update(values).isEmpty()) notify();
}

void ChatMessageState::onLostSends(const QStringList& clientMessageIds) {
    // Collected over the loop so that several lost sends cause one notification, and ids that are
    // not in this list cause none.
    bool any = false;
    for (const QString& id : clientMessageIds) {
        const int index = list_.indexOfClientMessageId(id);
        if (index < 0) continue;
        markFailed(index, false);
        any = true;
    }
    if (!any) return;
    notify();
    bumpListVersion();
}

// Asks for what came after the highest confirmed message. With nothing confirmed, at 0, there is
// no point to start from and no request is made.
void ChatMessageState::onConversationListLoaded() {
    if (!alive() || !conversationId_ || list_.maxConfirmedSeqId() <= 0) return;
    // Set before the request so that an empty answer without a conversation id is recognized as
    // this chat's.
    awaitedConversationId_ = conversationId_;
    requestSync(*conversationId_, list_.maxConfirmedSeqId());
}

void ChatMessageState::onPinnedMessagesEvent(const QJsonObject& event) {
    if (!alive() || !isOwnConversation(textOf(event, "conversationId"))) return;
    // A success without the list says nothing about the list.
    const QJsonValue all = event.value(QLatin1String("allPinned"));
    if (!all.isArray()) return;
    QVariantList pinned;
    for (const QJsonValue& item : all.toArray())
        if (item.isObject()) pinned.append(item.toObject().toVariantMap());
    // The event carries the full list, so it replaces the old one instead of adding to it; an
    // empty array clears the pins.
    pinnedMessages_ = pinned;
    notify();
    bumpListVersion();
}

void ChatMessageState::onTypingEvent(const QJsonObject& event) {
    if (!alive() || !isOwnConversation(textOf(event, "conversationId"))) return;
    if (myUserId_ && textOf(event, "userId") == *myUserId_) return;
    setPeerTyping(true);
    // Created on the first typing event and reused afterwards. The state is its parent and deletes
    // it.
    if (!typingTimer_) {
        typingTimer_ = new QTimer(this);
        typingTimer_->setSingleShot(true);
        connect(typingTimer_, &QTimer::timeout, this, [this] { setPeerTyping(false); });
    }
    // Starting a running QTimer begins its interval again, so the indicator stays on while events
    // keep coming and goes off one interval after the last.
    typingTimer_->start(Clock::current().delayMs(kTypingMs));
}

// Applies only to the peer named in the conversation map, under the first of three spellings that
// holds a value. A conversation without a peer ignores presence altogether.
void ChatMessageState::onPresenceEvent(const QJsonObject& event) {
    if (!alive()) return;
    QString peer;
    for (const char* key : {"peerId", "peerUserId", "peer_user_id"}) {
        const QVariant v = conversation_->value(QLatin1String(key));
        if (v.isValid() && !v.isNull()) {
            peer = variantText(v);
            break;
        }
    }
    if (peer.isNull() || textOf(event, "userId") != peer) return;
    // toBool gives its default for anything but a JSON boolean, so an event without the field
    // reads as offline.
    const bool online = event.value(QLatin1String("online")).toBool(false);
    isPeerOnline_ = online;
    Q_EMIT peerOnlineChanged(online);
}

// An event may carry only some of the settings. Each is applied only when its key is there, and
// the changes gather in one map that updates the conversation once at the end.
void ChatMessageState::onGroupSettingsEvent(const QJsonObject& event) {
    if (!alive() || !isOwnConversation(textOf(event, "conversationId"))) return;
    QVariantMap values;
    if (event.contains(QLatin1String("muteAll"))) {
        muteAll_ = isTrue(event.value(QLatin1String("muteAll")));
        // Each setting goes in under both spellings, so readers of either one agree. The
        // camel-case key holds a bool, the other the number 1 or 0.
        values.insert(QStringLiteral("muteAll"), muteAll_);
        values.insert(QStringLiteral("mute_all"), muteAll_ ? 1 : 0);
    }
    if (event.contains(QLatin1String("blockLinks"))) {
        blockLinks_ = isTrue(event.value(QLatin1String("blockLinks")));
        values.insert(QStringLiteral("blockLinks"), blockLinks_);
        values.insert(QStringLiteral("block_links"), blockLinks_ ? 1 : 0);
    }
    if (event.contains(QLatin1String("addFriendMode"))) {
        addFriendMode_ = store::wireIntOr(event.value(QLatin1String("addFriendMode")));
        values.insert(QStringLiteral("addFriendMode"), addFriendMode_);
        values.insert(QStringLiteral("add_friend_mode"), addFriendMode_);
    }
    const QJsonValue muted = event.value(QLatin1String("mutedMembers"));
    if (muted.isArray()) {
        const QStringList ids = textList(muted.toArray());
        // The list is taken as complete: a user missing from it is no longer muted. While the own
        // id is unknown the result is false.
        isMuted_ = myUserId_ && ids.contains(*myUserId_);
        values.insert(QStringLiteral("mutedMembers"), muted.toArray().toVariantList());
    }
    if (event.contains(QLatin1String("joinMode"))) {
        const QVariant mode = event.value(QLatin1String("joinMode")).toVariant();
        values.insert(QStringLiteral("joinMode"), mode);
        values.insert(QStringLiteral("join_mode"), mode);
    }
    if (event.contains(QLatin1String("historyVisible"))) {
        const QJsonValue visible = event.value(QLatin1String("historyVisible"));
        values.insert(QStringLiteral("historyVisible"), visible.toVariant());
        values.insert(QStringLiteral("history_visible"), visible.toBool(false) ? 1 : 0);
    }
    conversation_->update(values);
    notify();
    bumpListVersion();
}

void ChatMessageState::onGroupReadMapEvent(const QJsonObject& event) {
    if (!alive() || !isOwnConversation(textOf(event, "conversationId"))) return;
    const QJsonValue readMap = event.value(QLatin1String("readMap"));
    if (!readMap.isObject()) return;
    const QJsonObject reads = readMap.toObject();
    // Entries are merged by user: the ones sent replace the old values, and users the event leaves
    // out keep theirs.
    for (auto it = reads.begin(); it != reads.end(); ++it)
        groupReadMap_.insert(it.key(), store::wireIntOr(it.value()));
    notify();
    bumpListVersion();
}

// The members response is split off first because it names its conversation at the top level,
// while the other types carry it under "data". For those, a missing "data" becomes an empty
// object, which fails the conversation test.
void ChatMessageState::onGroupMembersEvent(const QJsonObject& frame) {
    if (!alive()) return;
    const QString type = frame.value(QLatin1String("type")).toString();
    if (type == QLatin1String("group_members_response")) {
        onGroupMembersResponse(frame);
        return;
    }
    const QJsonValue dataValue = frame.value(QLatin1String("data"));
    const QJsonObject d = dataValue.isObject() ? dataValue.toObject() : QJsonObject();
    if (!isOwnConversation(textOf(d, "conversationId"))) return;
    if (type == QLatin1String("group_member_joined")) {
        const QJsonValue joined = d.value(QLatin1String("newMembers"));
        if (!joined.isArray()) return;
        for (const QJsonValue& m : joined.toArray()) {
            if (!m.isObject()) continue;
            ChatMember member = memberFromWire(m.toObject());
            if (member.userId.isEmpty()) continue;
            putMember(std::move(member));
        }
        // Once after the loop, however many members joined.
        refreshSenderProfiles();
        notify();
    } else if (type == QLatin1String("group_member_left")) {
        const QString userId = textOf(d, "userId");
        if (userId.isEmpty()) return;
        dropMember(userId);
        notify();
    } else if (type == QLatin1String("group_transfer_owner_success")) {
        onOwnerTransferred(textOf(d, "newOwnerId"));
    } else if (type == QLatin1String("group_announcement_updated")) {
        const QJsonValue text = d.value(QLatin1String("announcement"));
        // Anything but a string clears the announcement. It is stored before the unread flag is
        // worked out, since both tests below depend on the new text.
        announcement_ = text.isString() ? text.toString() : QString();
        // Unread only if there is something to preview and the user did not write it, so an
        // emptied announcement raises no mark.
        hasUnreadAnnouncement_ =
            !announcementPreview().isEmpty() &&
            !sync::isOwnAnnouncement(announcement_, myUserId_.value_or(QString()));
        notify();
    }
}

void ChatMessageState::onGroupMembersResponse(const QJsonObject& frame) {
    const QString cid = textOf(frame, "conversationId");
    if (!cid.isEmpty()) {
        if (!isOwnConversation(cid)) return;
    } else if (groupMembersOutstanding_ <= 0) {
        // An answer that names no group is another group's unless this state
        // has a request of its own outstanding.
        return;
    }
    // Held at zero because an answer that names this group is accepted even with no request
    // outstanding.
    groupMembersOutstanding_ = qMax(0, groupMembersOutstanding_ - 1);

    if (frame.contains(QLatin1String("muteAll")))
        muteAll_ = isTrue(frame.value(QLatin1String("muteAll")));
    if (frame.contains(QLatin1String("blockLinks")))
        blockLinks_ = isTrue(frame.value(QLatin1String("blockLinks")));
    const QJsonValue muted = frame.value(QLatin1String("mutedMembers"));
    // A first value for the mute flag; the user's own row in the member list, if there is one,
    // overrides it below.
    if (muted.isArray()) isMuted_ = myUserId_ && textList(muted.toArray()).contains(*myUserId_);

    const QJsonValue data = frame.value(QLatin1String("data"));
    if (data.isArray()) {
        const QJsonArray list = data.toArray();
        if (conversationId_) {
            // An exception while converting the rows or starting the write is only logged, so the
            // members still reach the state in memory.
            try {
                storeInBackground(QStringLiteral("group members write"),
                                  db().auxiliary().replaceGroupMembers(
                                      *conversationId_, store::groupMembersFromWire(list)));
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[DB]"), QStringLiteral("group members write failed: ") +
                                                    QString::fromUtf8(e.what()));
            }
        }
        for (const QJsonValue& m : list) {
            if (!m.isObject()) continue;
            ChatMember member = memberFromWire(m.toObject());
            // The user's own row also sets the chat's rights. Role 0 gives neither flag, role 1
            // admin only, and role 2 both admin and owner. This must come before the member is
            // moved away below.
            if (myUserId_ && member.userId == *myUserId_) {
                myRole_ = member.role;
                isAdmin_ = member.role > 0;
                isOwner_ = member.role == 2;
                isMuted_ = member.isMuted;
            }
            putMember(std::move(member));
        }
        // Done after the loop, when every member's role is in place.
        reapplySenderRoles();
    }
    // Runs even when the frame has no member array, since the mute and link settings above may
    // have changed on their own.
    refreshSenderProfiles();
    notify();
    bumpListVersion();
}

}  // namespace zelvora::messaging
