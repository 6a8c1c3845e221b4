#include <QJsonArray>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include "dev_server_p.h"

namespace zelvora {

namespace {
constexpr qint64 kMaxFrameBytes = 1024 * 1024;
constexpr int kMaxBatchItems = 200;

bool isInteger(const QJsonValue& v) {
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}
}  // namespace

void DevServerPrivate::onUpgrade(QTcpSocket* socket, const QString& path) {
    auto refuse = [socket](const HttpReply& reply) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                          httpReason(reply.status) + "\r\n";
        bool typed = false;
        for (const auto& [name, value] : reply.headers) {
            head += name + ": " + value + "\r\n";
            typed = typed || name.toLower() == "content-type";
        }
        if (!typed) head += "Content-Type: application/json; charset=utf-8\r\n";
        head += "Content-Length: " + QByteArray::number(reply.body.size()) +
                "\r\nConnection: close\r\n\r\n";
        socket->write(head + reply.body);
        socket->disconnectFromHost();
    };
    if (path != QLatin1String("/websocket")) {
        refuse(apiError(404, QStringLiteral("接口不存在")));
        return;
    }
    // Only faults armed for this path reach the handshake; faults for every path stay
    // with the REST and object routes.
    if (const std::optional<HttpFault> fault = takeHttpFault(path, true)) {
        switch (fault->kind) {
            case HttpFault::Stall:
                return;  // the handshake is never answered
            case HttpFault::Drop:
                socket->abort();
                return;
            case HttpFault::Fail:
                refuse(faultReply(*fault));
                return;
        }
    }
    if (const int delay = requestDelayFor(path, true); delay > 0) {
        QTimer::singleShot(delay, this, [this, guard = QPointer<QTcpSocket>(socket)] {
            if (guard && guard->state() == QAbstractSocket::ConnectedState)
                wsServer.handleConnection(guard);
        });
        return;
    }
    wsServer.handleConnection(socket);
}

void DevServerPrivate::onWsConnection() {
    while (QWebSocket* socket = wsServer.nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(16 * kMaxFrameBytes);
        const int id = nextSessionId++;
        WsSession session;
        session.id = id;
        session.socket = socket;
        sessions.insert(id, session);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, id](const QString& text) { onMessage(id, text.toUtf8(), false); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, id](const QByteArray& bytes) { onMessage(id, bytes, true); });
        connect(socket, &QWebSocket::disconnected, this, [this, id, socket] {
            if (sessions.remove(id) > 0) Q_EMIT q->sessionClosed(id);
            socket->deleteLater();
        });
    }
}

QList<int> DevServerPrivate::sessionIdsOf(const QString& userId) const {
    QList<int> out;
    for (const WsSession& s : sessions)
        if (!userId.isEmpty() && s.userId == userId) out.append(s.id);
    return out;
}

void DevServerPrivate::closeSession(int sessionId, bool abort) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    QPointer<QWebSocket> socket = it->socket;
    sessions.erase(it);
    Q_EMIT q->sessionClosed(sessionId);
    if (!socket) return;
    if (abort)
        socket->abort();
    else
        socket->close();
    socket->deleteLater();
}

void DevServerPrivate::send(int sessionId, const QJsonObject& frame) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    if (recording) frames.append({sessionId, it->userId, false, frame});
    it->outbox.append(frame);
    if (it->flushScheduled) return;
    it->flushScheduled = true;
    // Frames produced in one turn leave together (as one "batch" when the client takes them).
    QTimer::singleShot(frameDelayFor(sessionId), this, [this, sessionId] { flush(sessionId); });
}

void DevServerPrivate::flush(int sessionId) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    it->flushScheduled = false;
    const QList<QJsonObject> out = std::exchange(it->outbox, {});
    if (!it->socket || out.isEmpty()) return;
    if (out.size() > 1 && it->supportsBatch) {
        for (qsizetype i = 0; i < out.size(); i += kMaxBatchItems) {
            QJsonArray list;
            for (qsizetype j = i; j < std::min(out.size(), i + kMaxBatchItems); ++j)
                list.append(out[j]);
            sendFrame(it->socket, QJsonObject{{"type", "batch"}, {"messages", list}}, it->framing);
        }
        return;
    }
    for (const QJsonObject& f : out) sendFrame(it->socket, f, it->framing);
}

void DevServerPrivate::sendError(int sessionId, const QString& message, const QJsonObject& extra) {
    QJsonObject frame = extra;
    frame.insert("type", "error");
    frame.insert("message", message);
    send(sessionId, frame);
}

void DevServerPrivate::fanOut(const QString& conversationId, const QJsonObject& frame,
                              int exceptSession, const QString& exceptUser) {
    for (const QString& member : store.members(conversationId)) {
        if (member == exceptUser) continue;
        for (int id : sessionIdsOf(member))
            if (id != exceptSession) send(id, frame);
    }
}

void DevServerPrivate::onMessage(int sessionId, const QByteArray& payload, bool binary) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    if (payload.size() > kMaxFrameBytes) {
        sendError(sessionId, QStringLiteral("消息过大，已拒绝"));
        return;
    }
    QString error;
    const std::optional<QJsonObject> frame =
        binary ? decodeIncomingBinary(payload, &error)
               : decodeIncomingText(QString::fromUtf8(payload), &error);
    if (!frame) {
        sendError(sessionId, QStringLiteral("无法解析的帧 (") + error + ')');
        return;
    }
    if (recording) frames.append({sessionId, it->userId, true, *frame});
    Q_EMIT q->frameReceived(sessionId, *frame);
    if (isStalled(sessionId)) return;
    handleFrame(sessionId, *frame);
}

void DevServerPrivate::handleFrame(int sessionId, const QJsonObject& frame) {
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    WsSession& session = *it;
    const QJsonValue typeValue = frame.value("type");
    if (!typeValue.isString()) {
        sendError(sessionId, QStringLiteral("帧缺少文本类型的 type 字段"));
        return;
    }
    const QString type = typeValue.toString();
    if (type == QLatin1String("ping")) {
        send(sessionId, QJsonObject{{"type", "pong"}});
        return;
    }
    if (type == QLatin1String("auth")) {
        handleAuth(session, frame);
        return;
    }
    if (session.userId.isEmpty()) {
        sendError(sessionId, QStringLiteral("请先登录"),
                  QJsonObject{{"data", QJsonObject{{"frameType", type}}}});
        return;
    }
    const QString& me = session.userId;
    const QString conversationId = frame.value("conversationId").toString();
    auto requireMember = [&]() {
        if (!frame.value("conversationId").isString() || conversationId.isEmpty()) {
            sendError(sessionId, QStringLiteral("缺少会话 ID"),
                      QJsonObject{{"data", QJsonObject{{"frameType", type}}}});
            return false;
        }
        if (!store.isMember(conversationId, me)) {
            sendError(sessionId, QStringLiteral("你不在该会话中"),
                      QJsonObject{{"conversationId", conversationId}});
            return false;
        }
        return true;
    };

    if (type == QLatin1String("getUserInfo")) {
        send(sessionId, QJsonObject{{"type", "userInfo"}, {"data", store.user(me)}});
    } else if (type == QLatin1String("conversation_list")) {
        const int limit = std::clamp(int(frame.value("limit").toInteger(100)), 1, 200);
        bool hasMore = false;
        const QJsonArray list =
            store.conversationsFor(me, limit, frame.value("beforeTimestamp").toInteger(0),
                                   frame.value("afterTimestamp").toInteger(0), &hasMore);
        send(sessionId,
             QJsonObject{
                 {"type", "conversation_list_response"}, {"data", list}, {"hasMore", hasMore}});
    } else if (type == QLatin1String("chat_message")) {
        handleChatMessage(session, frame);
    } else if (type == QLatin1String("message_ack") || type == QLatin1String("batch_ack") ||
               type == QLatin1String("check_pending_call")) {
        // Recorded above; nothing to answer.
    } else if (type == QLatin1String("update_read_point")) {
        if (!requireMember()) return;
        if (!isInteger(frame.value("seqId"))) {
            sendError(sessionId, QStringLiteral("seqId 必须是整数"));
            return;
        }
        handleReadPoint(session, conversationId, frame.value("seqId").toInteger());
    } else if (type == QLatin1String("batch_update_read_points")) {
        if (!frame.value("points").isArray()) {
            sendError(sessionId, QStringLiteral("points 必须是列表"));
            return;
        }
        for (const QJsonValue& v : frame.value("points").toArray()) {
            const QJsonObject p = v.toObject();
            const QString conv = p.value("conversationId").toString();
            if (isInteger(p.value("seqId")) && store.isMember(conv, me))
                handleReadPoint(session, conv, p.value("seqId").toInteger());
        }
    } else if (type == QLatin1String("sync")) {
        if (!requireMember()) return;
        send(sessionId, QJsonObject{{"type", "sync_response"},
                                    {"conversationId", conversationId},
                                    {"data", store.messagesAfter(
                                                 conversationId,
                                                 frame.value("afterSeqId").toInteger(0), 500)}});
    } else if (type == QLatin1String("get_history")) {
        if (!requireMember()) return;
        const int limit = std::clamp(int(frame.value("limit").toInteger(30)), 1, 200);
        send(sessionId,
             QJsonObject{{"type", "history_response"},
                         {"conversationId", conversationId},
                         {"data", store.history(conversationId, limit,
                                                frame.value("beforeSeqId").toInteger(0))}});
    } else if (type == QLatin1String("batch_get_history")) {
        const int limit = std::clamp(int(frame.value("limit").toInteger(20)), 1, 200);
        QJsonObject data;
        const QJsonArray ids = frame.value("conversationIds").toArray();
        for (qsizetype i = 0; i < std::min<qsizetype>(ids.size(), 50); ++i) {
            const QString conv = ids.at(i).toString();
            if (store.isMember(conv, me)) data.insert(conv, store.history(conv, limit, 0));
        }
        send(sessionId, QJsonObject{{"type", "batch_history_response"}, {"data", data}});
    } else if (type == QLatin1String("typing_status")) {
        if (!requireMember()) return;
        fanOut(
            conversationId,
            QJsonObject{{"type", "typing_status"},
                        {"data", QJsonObject{{"conversationId", conversationId}, {"userId", me}}}},
            sessionId, me);
    } else if (type == QLatin1String("presence_query")) {
        const QString target = frame.value("targetUserId").toString();
        send(sessionId,
             QJsonObject{{"type", "presence_response"},
                         {"data", QJsonObject{{"userId", target},
                                              {"online", !sessionIdsOf(target).isEmpty()}}}});
    } else if (type == QLatin1String("set_conversation_mute") ||
               type == QLatin1String("set_conversation_pin") ||
               type == QLatin1String("set_conversation_peer_remark")) {
        if (!requireMember()) return;
        if (type.endsWith(QLatin1String("mute")))
            store.setMemberFlag(conversationId, me, "muted", frame.value("muted").toBool() ? 1 : 0);
        else if (type.endsWith(QLatin1String("pin")))
            store.setMemberFlag(conversationId, me, "pinned",
                                frame.value("pinned").toBool() ? 1 : 0);
        else
            store.setMemberFlag(conversationId, me, "peer_remark",
                                frame.value("remark").isString()
                                    ? QVariant(frame.value("remark").toString().trimmed())
                                    : QVariant());
        const QJsonObject updated = store.conversation(conversationId, me);
        for (int id : sessionIdsOf(me))
            send(id, QJsonObject{{"type", "conversation_updated"}, {"data", updated}});
    } else if (type == QLatin1String("pin_message") || type == QLatin1String("unpin_message")) {
        if (!requireMember()) return;
        const QString messageId = frame.value("messageId").toString();
        const std::optional<QJsonObject> m = store.messageById(messageId);
        if (!m || m->value("conversationId").toString() != conversationId) {
            sendError(sessionId, QStringLiteral("消息不存在"),
                      QJsonObject{{"messageId", messageId}});
            return;
        }
        const bool pin = type == QLatin1String("pin_message");
        store.setPinned(conversationId, messageId, me, pin);
        const QJsonArray all = store.pinnedMessages(conversationId);
        send(sessionId, QJsonObject{{"type", pin ? "pin_message_success" : "unpin_message_success"},
                                    {"conversationId", conversationId},
                                    {"messageId", messageId},
                                    {"allPinned", all}});
        fanOut(conversationId,
               QJsonObject{{"type", pin ? "message_pinned" : "message_unpinned"},
                           {"data", QJsonObject{{"conversationId", conversationId},
                                                {"messageId", messageId},
                                                {"allPinned", all}}}},
               sessionId);
    } else if (type == QLatin1String("message_forward")) {
        const QString messageId = frame.value("messageId").toString();
        const QString target = frame.value("toConversationId").toString();
        const std::optional<QJsonObject> m = store.messageById(messageId);
        if (!m || !store.isMember(m->value("conversationId").toString(), me)) {
            sendError(sessionId, QStringLiteral("消息不存在"),
                      QJsonObject{{"messageId", messageId}});
            return;
        }
        if (!store.isMember(target, me)) {
            sendError(sessionId, QStringLiteral("你不在该会话中"),
                      QJsonObject{{"conversationId", target}});
            return;
        }
        const QJsonObject copy = store.insertMessage(target, me, m->value("content").toString(),
                                                     m->value("contentType").toInt(), {}, {}, {});
        fanOut(target, QJsonObject{{"type", "new_message"}, {"data", copy}}, -1);
    } else if (type == QLatin1String("get_group_members")) {
        if (!requireMember()) return;
        send(sessionId, QJsonObject{{"type", "group_members_response"},
                                    {"conversationId", conversationId},
                                    {"muteAll", false},
                                    {"blockLinks", false},
                                    {"mutedMembers", QJsonArray()},
                                    {"data", store.memberList(conversationId)}});
    } else if (type == QLatin1String("message_delete")) {
        const QString messageId = frame.value("messageId").toString();
        const std::optional<QJsonObject> m = store.messageById(messageId);
        if (!m || !store.isMember(m->value("conversationId").toString(), me)) {
            sendError(sessionId, QStringLiteral("消息不存在"),
                      QJsonObject{{"messageId", messageId}});
            return;
        }
        send(sessionId, QJsonObject{{"type", "message_delete_success"},
                                    {"messageId", messageId},
                                    {"data", QJsonObject{{"messageId", messageId}}}});
    } else {
        sendError(sessionId, QStringLiteral("不支持的帧类型"),
                  QJsonObject{{"data", QJsonObject{{"frameType", type}}}});
    }
}

void DevServerPrivate::handleAuth(WsSession& session, const QJsonObject& frame) {
    const int sessionId = session.id;
    const QString userId = store.userForToken(frame.value("token").toString());
    if (userId.isEmpty()) {
        if (recording)
            frames.append({sessionId,
                           {},
                           false,
                           QJsonObject{{"type", "auth_failed"},
                                       {"message", QStringLiteral("登录已过期，请重新登录")}}});
        // Written at once so the close cannot overtake it.
        if (session.socket) {
            sendFrame(session.socket,
                      QJsonObject{{"type", "auth_failed"},
                                  {"message", QStringLiteral("登录已过期，请重新登录")}},
                      session.framing);
            session.socket->flush();
        }
        closeSession(sessionId, false);
        return;
    }
    const QString deviceId = frame.value("deviceId").toString();
    // The same account on the same device: the older socket gives way.
    for (int other : sessionIdsOf(userId)) {
        if (other == sessionId || sessions.value(other).deviceId != deviceId) continue;
        const QJsonObject offline{{"type", "force_offline"},
                                  {"message", QStringLiteral("您的账号在其他设备上登录")}};
        if (recording) frames.append({other, userId, false, offline});
        auto it = sessions.find(other);
        if (it != sessions.end() && it->socket) {
            flush(other);
            sendFrame(it->socket, offline, it->framing);
            it->socket->flush();
        }
        closeSession(other, false);
    }
    auto it = sessions.find(sessionId);
    if (it == sessions.end()) return;
    it->userId = userId;
    it->deviceId = deviceId;
    it->supportsBatch = frame.value("supportsBatch").toBool();
    const SessionFraming framing =
        negotiateFraming(offerProtobuf ? frame.value("protocol").toString() : QString());
    // The answer still travels in the framing the client used for "auth".
    send(sessionId, QJsonObject{{"type", "auth_success"},
                                {"nodeId", "dev-local"},
                                {"negotiatedProtocol", framingName(framing)},
                                {"data", QJsonObject{{"userId", userId}}}});
    flush(sessionId);
    it = sessions.find(sessionId);
    if (it != sessions.end()) it->framing = framing;
    Q_EMIT q->sessionAuthenticated(sessionId, userId);
}

void DevServerPrivate::handleChatMessage(WsSession& session, const QJsonObject& frame) {
    const int sessionId = session.id;
    const QString me = session.userId;
    const QJsonValue clientIdValue = frame.value("clientMessageId");
    const QString clientId = clientIdValue.toString();
    const QString conversationId = frame.value("conversationId").toString();
    auto failed = [&](const QString& reason) {
        send(sessionId, QJsonObject{{"type", "message_send_failed"},
                                    {"data", QJsonObject{{"clientMessageId", clientId},
                                                         {"conversationId", conversationId},
                                                         {"reason", reason}}}});
    };
    auto badField = [&](const QString& message) {
        sendError(sessionId, message, QJsonObject{{"clientMessageId", clientId}});
    };
    if (!clientIdValue.isUndefined() && !clientIdValue.isString())
        return badField(QStringLiteral("clientMessageId 必须是文本"));
    if (!frame.value("conversationId").isString() || conversationId.isEmpty())
        return badField(QStringLiteral("缺少会话 ID"));
    if (!frame.value("content").isString()) return badField(QStringLiteral("content 必须是文本"));
    const QJsonValue contentType = frame.value("contentType");
    if (!contentType.isUndefined() && !isInteger(contentType))
        return badField(QStringLiteral("contentType 必须是整数"));
    const QJsonValue mentions = frame.value("mentions");
    if (!mentions.isUndefined() && !mentions.isArray())
        return badField(QStringLiteral("mentions 必须是列表"));

    for (auto it = chatFaults.begin(); it != chatFaults.end(); ++it) {
        if (it->remaining <= 0 || (!it->userId.isEmpty() && it->userId != me)) continue;
        const ChatFault fault = *it;
        if (--it->remaining == 0) chatFaults.erase(it);
        if (fault.asError)
            badField(fault.text);
        else
            failed(fault.text);
        return;
    }

    // A repeat of a stored message is answered with the original, to the sender only.
    if (const std::optional<QJsonObject> existing = store.messageByClientId(me, clientId)) {
        if (!withholdAllAcks && !withholdAckUsers.contains(me))
            send(sessionId, QJsonObject{{"type", "message_sent_ack"}, {"data", *existing}});
        return;
    }
    if (!store.isMember(conversationId, me)) return failed(QStringLiteral("你不在该会话中"));
    if (requireFriendship && store.conversationType(conversationId) == 0) {
        const QString peer = store.peerOf(conversationId, me);
        if (!store.areFriends(me, peer) || !store.areFriends(peer, me))
            return failed(QStringLiteral("对方已将你删除，你们还不是好友"));
    }
    QString replyTo = frame.value("replyToMessageId").toString();
    if (!replyTo.isEmpty()) {
        const std::optional<QJsonObject> target = store.messageById(replyTo);
        if (!target || target->value("conversationId").toString() != conversationId)
            replyTo.clear();
    }
    const QJsonObject message =
        store.insertMessage(conversationId, me, frame.value("content").toString(),
                            int(contentType.toInteger(0)), clientId, mentions.toArray(), replyTo);
    if (message.isEmpty()) return failed(QStringLiteral("消息保存失败"));
    if (!withholdAllAcks && !withholdAckUsers.contains(me))
        send(sessionId, QJsonObject{{"type", "message_sent_ack"}, {"data", message}});
    fanOut(conversationId, QJsonObject{{"type", "new_message"}, {"data", message}}, sessionId);
}

void DevServerPrivate::handleReadPoint(WsSession& session, const QString& conversationId,
                                       qint64 seqId) {
    bool raised = false;
    const qint64 value = store.raiseReadPoint(conversationId, session.userId, seqId, &raised);
    if (!raised) return;
    fanOut(conversationId,
           QJsonObject{{"type", "read_point_updated"},
                       {"userId", session.userId},
                       {"conversationId", conversationId},
                       {"readSeqId", value}},
           session.id, session.userId);
}

}  // namespace zelvora
