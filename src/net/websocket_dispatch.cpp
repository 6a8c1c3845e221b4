// Receive path and dispatch of incoming frames.
#include <QJsonArray>
#include <QTimer>
#include <cmath>
#include <stdexcept>

#include "net/frame_decode_queue.h"
#include "net/frame_log_format.h"
#include "net/protobuf_frame.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "store/value_coercion.h"
#include "sync/friend_list_sync.h"

namespace zelvora {
namespace {

const QString kTag = QStringLiteral("[WS]");
const QString kData = QStringLiteral("data");

bool present(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

// A sequence number as a whole number; fractions are dropped.
qint64 valueInt(const QJsonValue& v) {
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        return std::abs(d) < 9.2e18 ? qint64(d) : 0;
    }
    if (v.isString()) return v.toString().toLongLong();
    return 0;
}

bool isCallEvent(const QString& type) {
    static const QStringList kTypes{
        QStringLiteral("incoming_call"),      QStringLiteral("call_invite_ack"),
        QStringLiteral("call_accepted"),      QStringLiteral("call_rejected"),
        QStringLiteral("call_cancelled"),     QStringLiteral("call_ended"),
        QStringLiteral("call_busy"),          QStringLiteral("call_accept_rejected"),
        QStringLiteral("call_target_offline")};
    return kTypes.contains(type);
}

}  // namespace

void WebSocketService::onSocketText(const QString& text) {
    ++textIn_;
    textCharsIn_ += text.size();
    if (debugLoggingEnabled())  // a burst brings thousands: no text built for nothing
        debugLine(QStringLiteral("[WS RECV]"),
                  QStringLiteral("JSON text frame | %1B | total=%2").arg(text.size()).arg(textIn_));
    inbound_->pushText(text);
}

void WebSocketService::onSocketBinary(const QByteArray& bytes) {
    ++binaryIn_;
    binaryBytesIn_ += bytes.size();
    if (debugLoggingEnabled())
        debugLine(QStringLiteral("[WS RECV]"),
                  QStringLiteral("PROTOBUF binary frame | %1B | total=%2")
                      .arg(bytes.size())
                      .arg(binaryIn_));
    inbound_->pushInline([bytes] {
        ParsedFrame out;
        DecodedFrame envelope = decodeEnvelope(bytes);
        if (!envelope.ok()) {
            debugLine(
                QStringLiteral("[WS RECV]"),
                QStringLiteral("Protobuf decode failed, trying JSON fallback: ") + envelope.error);
            envelope = decodeBinaryJson(bytes);
            if (!envelope.ok()) {
                out.kind = ParsedFrame::NotObject;  // dropped without a line
                return out;
            }
        }
        out.kind = ParsedFrame::Object;
        out.frame = *envelope.frame;
        return out;
    });
}

void WebSocketService::onDecoded(const ParsedFrame& decoded) {
    // Frames still queued when the session ended by request are not applied.
    if (manuallyClosed_) return;
    switch (decoded.kind) {
        case ParsedFrame::Object:
            try {
                dispatchServerFrame(decoded.frame);
            } catch (const std::exception& e) {
                debugLine(kTag,
                          QStringLiteral("WS JSON parse error: ") + QString::fromUtf8(e.what()));
            }
            break;
        case ParsedFrame::NotObject:
            break;
        case ParsedFrame::Failed:
            debugLine(kTag, QStringLiteral("WS JSON parse error: ") + decoded.error);
            break;
    }
}

void WebSocketService::dispatchServerFrame(const QJsonObject& frame) {
    dispatchFrame(frame, 0);
}

void WebSocketService::dispatchFrame(const QJsonObject& frame, int batchDepth) {
    const QJsonValue typeValue = frame.value(QStringLiteral("type"));
    const QString type = typeValue.toString();
    if (type != QLatin1String("pong") && debugLoggingEnabled())
        debugLine(QStringLiteral("[WS 收到]"),
                  QStringLiteral("type=") + type + QLatin1Char('\n') + formatFrameForLog(frame));

    // Store writes of this frame must not overtake the batched message rows.
    if (type != QLatin1String("new_message") && type != QLatin1String("message_sent_ack") &&
        type != QLatin1String("pong") && type != QLatin1String("batch"))
        persister_.flushMessages();

    if (type == QLatin1String("batch")) {
        const QJsonValue messages = frame.value(QStringLiteral("messages"));
        if (messages.isUndefined()) return;
        if (!messages.isArray()) throw std::runtime_error("batch: \"messages\" is not a list");
        // A batch inside a batch is expanded once; anything deeper is dropped.
        if (batchDepth >= 1) {
            debugLine(kTag, QStringLiteral("nested batch dropped"));
            return;
        }
        for (const QJsonValue& member : messages.toArray()) {
            if (!member.isObject()) continue;
            dispatchFrame(member.toObject(), batchDepth + 1);
        }
        return;
    }
    const QJsonValue dataValue = frame.value(kData);
    const QJsonObject data = dataValue.toObject();
    const bool hasData = present(dataValue);

    if (type == QLatin1String("pong")) {
        onPong();
        return;
    }
    if (type == QLatin1String("auth_success")) {
        onAuthSuccessFrame(frame);
        return;
    }
    if (type == QLatin1String("force_offline") || type == QLatin1String("auth_failed")) {
        const QJsonValue message = frame.value(QStringLiteral("message"));
        const QString fallback = type == QLatin1String("force_offline")
                                     ? QStringLiteral("您的账号在其他设备上登录")
                                     : QStringLiteral("登录已过期，请重新登录");
        fireAndForget(forceLogout(present(message) ? store::scalarText(message) : fallback));
        return;
    }
    if (type == QLatin1String("force_update")) {
        const QJsonValue message = frame.value(QStringLiteral("message"));
        const QString text =
            present(message) ? store::scalarText(message) : QStringLiteral("请更新客户端");
        fireAndForget(forceLogout(QStringLiteral("force_update|") +
                                  store::scalarText(data.value(QStringLiteral("updateUrl"))) +
                                  QLatin1Char('|') + text));
        return;
    }
    if (type == QLatin1String("error")) {
        const QJsonValue messageValue = frame.value(QStringLiteral("message"));
        const QString message = present(messageValue) ? store::scalarText(messageValue)
                                                      : QStringLiteral("Unknown error");
        debugLine(kTag, QStringLiteral("Server returned error: ") + message);
        const QString lower = message.toLower();
        if (lower.contains(QLatin1String("auth")) || lower.contains(QLatin1String("token")) ||
            lower.contains(QLatin1String("user not found")))
            fireAndForget(forceLogout(message));
        Q_EMIT messageEvents(frame);
        releaseAuthWaiter();
        return;
    }
    if (type == QLatin1String("new_device_login")) {
        if (hasData) Q_EMIT newDeviceLoginEvents(data);
        return;
    }
    if (type == QLatin1String("friend_accepted_notification") ||
        type == QLatin1String("friend_accept_success")) {
        onFriendAccepted(data);
        return;
    }
    if (type == QLatin1String("friend_deleted_notification")) {
        QJsonValue friendId = data.value(QStringLiteral("friendId"));
        if (!present(friendId)) friendId = data.value(QStringLiteral("userId"));
        fireAndForget(
            removeDeletedFriend(present(friendId) ? store::scalarText(friendId) : QString(),
                                store::scalarText(data.value(QStringLiteral("conversationId")))));
        return;
    }
    if (type == QLatin1String("friend_request_notification")) {
        if (hasData) Q_EMIT friendEvents(data);
        return;
    }
    if (type == QLatin1String("moment_deleted")) {
        const QJsonValue id = data.value(QStringLiteral("momentId"));
        if (present(id)) Q_EMIT momentDeleted(store::scalarText(id));
        return;
    }
    if (isCallEvent(type)) {
        Q_EMIT callEvents(frame);
        return;
    }
    if (type == QLatin1String("typing_status")) {
        if (hasData) Q_EMIT typingEvents(data);
        return;
    }
    if (type == QLatin1String("presence_response")) {
        if (hasData) Q_EMIT presenceEvents(data);
        return;
    }
    if (type == QLatin1String("meeting_ended")) {
        const QJsonValue id = data.value(QStringLiteral("meetingId"));
        if (present(id)) hooks_.meetingStatus->markEnded(store::scalarText(id));
        return;
    }
    if (type == QLatin1String("ended_meetings_sync")) {
        QStringList ids;
        for (const QJsonValue& v : data.value(QStringLiteral("meetingIds")).toArray())
            ids.append(store::scalarText(v));
        if (!ids.isEmpty()) {
            hooks_.meetingStatus->markEndedAll(ids);
            debugLine(
                kTag,
                QStringLiteral("ended_meetings_sync: %1 meetings marked ended").arg(ids.size()));
        }
        return;
    }
    if (type == QLatin1String("userInfo") && hasData) setCurrentUser(data);
    if (type == QLatin1String("message_delete_success")) {
        const QJsonValue id = frame.value(QStringLiteral("messageId"));
        if (!present(id)) return;
        const QString messageId = store::scalarText(id);
        fireAndForget([](DatabaseService& db, QString messageId) -> QCoro::Task<void> {
            try {
                co_await db.messages().markMessageDeleted(messageId);
            } catch (const std::exception& e) {
                logLine(QStringLiteral("[DB]"),
                        QStringLiteral("mark deleted failed: ") + QString::fromUtf8(e.what()));
            }
        }(db_, messageId));
        Q_EMIT messageEvents(
            QJsonObject{{QStringLiteral("type"), QStringLiteral("message_deleted_local")},
                        {kData, QJsonObject{{QStringLiteral("messageId"), id}}}});
        return;
    }
    if (!typeValue.isString()) throw std::runtime_error("frame without a text \"type\"");

    fireAndForget(persistSocketEventSafely(type, frame));

    if (type == QLatin1String("new_message")) {
        onNewMessage(data);
    } else if (type == QLatin1String("message_sent_ack") ||
               type == QLatin1String("message_send_failed")) {
        const QJsonValue idValue = data.value(QStringLiteral("clientMessageId"));
        if (present(idValue)) {
            const QString id = store::scalarText(idValue);
            pendingSends_.remove(id);
            // The acknowledged message row is written before its outbox row goes.
            persister_.flushMessages();
            const bool failed = type == QLatin1String("message_send_failed");
            fireAndForget([](DatabaseService& db, QString id, bool failed) -> QCoro::Task<void> {
                try {
                    // A refused message stays in the outbox, marked failed, so
                    // that it survives a restart and can be resent by hand.
                    if (failed)
                        co_await db.auxiliary().setPendingSendStatus(id, 1);
                    else
                        co_await db.auxiliary().deletePendingMessage(id);
                } catch (const std::exception& e) {
                    logLine(QStringLiteral("[DB]"), QStringLiteral("pending row update failed: ") +
                                                        QString::fromUtf8(e.what()));
                }
            }(db_, id, failed));
        }
    } else if (type == QLatin1String("sync_response")) {
        onSyncResponse(frame);
    }

    if (!routeFrameByType(type, frame)) Q_EMIT generalEvents(frame);
}

void WebSocketService::onNewMessage(const QJsonObject& data) {
    const QJsonValue seqValue = data.value(QStringLiteral("seqId"));
    const QJsonValue convValue = data.value(QStringLiteral("conversationId"));
    if (seqValue.isUndefined() || convValue.isUndefined()) return;
    const QString conversationId = store::scalarText(convValue);
    const qint64 seq = valueInt(seqValue);
    const SeqGap gap = detectSeqGap(conversationId, seq);
    if (gap.hasGap) {
        debugLine(QStringLiteral("[GapDetect]"), QStringLiteral("gap in %1: missing %2-%3")
                                                     .arg(conversationId)
                                                     .arg(gap.fromSeq)
                                                     .arg(gap.toSeq));
        requestSync(conversationId, gap.fromSeq - 1, gap.toSeq);
    }
    queueReadAck(seqValue, convValue);
}

void WebSocketService::requestSync(const QString& conversationId, qint64 afterSeqId,
                                   qint64 upToSeqId) {
    pendingSyncs_[conversationId].append(PendingSync{afterSeqId, upToSeqId});
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("sync")},
                     {QStringLiteral("conversationId"), conversationId},
                     {QStringLiteral("afterSeqId"), afterSeqId}});
}

void WebSocketService::onSyncResponse(const QJsonObject& frame) {
    if (pendingSyncs_.isEmpty()) return;
    QString conversationId = store::scalarText(frame.value(QStringLiteral("conversationId")));
    const QJsonArray items = frame.value(kData).toArray();
    if (conversationId.isEmpty() && !items.isEmpty())
        conversationId =
            store::scalarText(items.first().toObject().value(QStringLiteral("conversationId")));
    auto it = pendingSyncs_.find(conversationId);
    if (it == pendingSyncs_.end()) return;
    qint64 oldest = 0;
    qint64 newest = 0;
    for (const QJsonValue& item : items) {
        const qint64 seq = valueInt(item.toObject().value(QStringLiteral("seqId")));
        newest = qMax(newest, seq);
        oldest = oldest == 0 ? seq : qMin(oldest, seq);
    }
    QList<PendingSync>& requests = it.value();
    if (items.isEmpty()) {
        // Nothing after the number asked for: the oldest request is settled.
        requests.removeFirst();
        if (requests.isEmpty()) pendingSyncs_.erase(it);
        return;
    }
    // Requests can be repeated or answered late after a reconnect, so an
    // answer settles every request whose first missing number it holds.
    QList<PendingSync> unfinished;
    for (qsizetype i = requests.size() - 1; i >= 0; --i) {
        const PendingSync r = requests[i];
        if (r.afterSeqId + 1 < oldest || r.afterSeqId + 1 > newest) continue;
        requests.removeAt(i);
        debugLine(QStringLiteral("[GapDetect]"),
                  QStringLiteral("sync answer for %1: up to %2 of %3-%4")
                      .arg(conversationId)
                      .arg(newest)
                      .arg(r.afterSeqId + 1)
                      .arg(r.upToSeqId));
        // A page that stops short of the gap: the rest is asked for below.
        if (newest < r.upToSeqId) {
            bool known = false;
            for (const PendingSync& u : std::as_const(unfinished))
                known |= u.upToSeqId == r.upToSeqId;
            if (!known) unfinished.append(PendingSync{newest, r.upToSeqId});
        }
    }
    if (requests.isEmpty()) pendingSyncs_.erase(it);
    for (const PendingSync& r : std::as_const(unfinished))
        requestSync(conversationId, r.afterSeqId, r.upToSeqId);
}

bool WebSocketService::routeFrameByType(const QString& type, const QJsonObject& frame) {
    static const QStringList kMessageTypes{
        QStringLiteral("new_message"),          QStringLiteral("message_sent_ack"),
        QStringLiteral("message_send_failed"),  QStringLiteral("message_recalled"),
        QStringLiteral("message_deleted"),      QStringLiteral("message_deleted_local"),
        QStringLiteral("history_response"),     QStringLiteral("batch_history_response"),
        QStringLiteral("sync_response"),        QStringLiteral("conversation_list_response"),
        QStringLiteral("conversation_updated"), QStringLiteral("read_point_updated")};
    static const QStringList kGroupTypes{
        QStringLiteral("search_groups_response"), QStringLiteral("group_members_response"),
        QStringLiteral("group_apply_join_success"), QStringLiteral("message_pinned"),
        QStringLiteral("message_unpinned")};
    static const QStringList kSessionTypes{QStringLiteral("active_sessions_response"),
                                           QStringLiteral("session_terminated"),
                                           QStringLiteral("all_other_sessions_terminated")};
    if (kMessageTypes.contains(type)) {
        Q_EMIT messageEvents(frame);
    } else if (type.startsWith(QLatin1String("group_")) ||
               type.startsWith(QLatin1String("create_group_")) ||
               type.startsWith(QLatin1String("join_requests_")) || kGroupTypes.contains(type)) {
        if (type == QLatin1String("group_members_response")) storeGroupSettingsFromMembers(frame);
        Q_EMIT groupEvents(frame);
    } else if (type.startsWith(QLatin1String("wallet_"))) {
        Q_EMIT walletEvents(frame);
    } else if (kSessionTypes.contains(type)) {
        Q_EMIT sessionEvents(frame);
    } else if (type == QLatin1String("pin_message_success") ||
               type == QLatin1String("unpin_message_success")) {
        Q_EMIT pinEvents(frame);
    } else if (type == QLatin1String("userInfo_response") || type == QLatin1String("userInfo")) {
        Q_EMIT userInfoEvents(frame);
    } else if (type == QLatin1String("profile_updated")) {
        Q_EMIT messageEvents(frame);
    } else {
        return false;
    }
    return true;
}

void WebSocketService::storeGroupSettingsFromMembers(const QJsonObject& frame) {
    const QString conversationId = store::scalarText(frame.value(QStringLiteral("conversationId")));
    if (conversationId.isEmpty()) return;
    store::Conversation values;
    values.id = conversationId;
    if (frame.contains(QStringLiteral("muteAll")))
        values.muteAll = frame.value(QStringLiteral("muteAll")).toBool(false);
    if (frame.contains(QStringLiteral("blockLinks")))
        values.blockLinks = frame.value(QStringLiteral("blockLinks")).toBool(false);
    if (!values.muteAll && !values.blockLinks) return;
    fireAndForget([](DatabaseService& db, store::Conversation values) -> QCoro::Task<void> {
        try {
            co_await db.conversations().updateConversation(values);
        } catch (const std::exception& e) {
            logLine(QStringLiteral("[DB]"),
                    QStringLiteral("group settings update failed: ") + QString::fromUtf8(e.what()));
        }
    }(db_, values));
}

QCoro::Task<void> WebSocketService::persistSocketEventSafely(QString type, QJsonObject frame) {
    try {
        co_await persister_.persist(type, frame);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"), QStringLiteral("persist error type=") + type +
                                            QStringLiteral(": ") + QString::fromUtf8(e.what()) +
                                            QLatin1Char('\n'));
    }
}

void WebSocketService::onFriendAccepted(const QJsonObject& data) {
    fireAndForget(refreshFriendsAndNotify());
    Q_EMIT friendEvents(data);
    const QJsonObject listRequest{{QStringLiteral("type"), QStringLiteral("conversation_list")},
                                  {QStringLiteral("limit"), 20}};
    if (authenticated_) send(listRequest);
    QTimer::singleShot(Clock::current().delayMs(kFriendRefreshDelayMs), this, [this, listRequest] {
        fireAndForget(refreshFriendsAndNotify());
        if (authenticated_) send(listRequest);
    });
}

QCoro::Task<void> WebSocketService::refreshFriendsAndNotify() {
    QPointer<WebSocketService> self(this);
    co_await friends_->refreshFriendList();
    if (self) notifyContactsChanged();
}

QCoro::Task<void> WebSocketService::removeDeletedFriend(QString friendId, QString conversationId) {
    QPointer<WebSocketService> self(this);
    DatabaseService& db = db_;  // outlives the service; `this` may not
    try {
        if (!friendId.isEmpty()) {
            QStringList ids;
            ids.append(friendId);
            co_await db.auxiliary().deleteFriends(ids);
            if (!self) co_return;
        }
        if (!conversationId.isEmpty()) {
            co_await db.messages().deleteConversationMessages(conversationId);
            if (!self) co_return;
            co_await db.conversations().deleteConversation(conversationId);
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("friend removal failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self) co_return;
    co_await refreshFriendsAndNotify();
}

}  // namespace zelvora
