/*
 * Builds the pin and unpin frames and sends them through the open chat's state. Both send
 * functions first check that there is a conversation id and a message id; pinning also looks the
 * message up in the loaded list to find the id the server knows. Their true result means only that
 * a frame was handed to sendFrame, not that the server accepted it.
 */
#include "chat/selection/pin_requests.h"

#include "chat/list/row_rules.h"
#include "messaging/chat_message_state.h"
#include "messaging/message_record.h"

namespace zelvora::chat {

QJsonObject pinFrame(bool pin, const QString& conversationId, const QString& messageId) {
    return QJsonObject{{QStringLiteral("type"),
                        pin ? QStringLiteral("pin_message") : QStringLiteral("unpin_message")},
                       {QStringLiteral("conversationId"), conversationId},
                       {QStringLiteral("messageId"), messageId}};
}

bool canPinMessages(const messaging::ChatMessageState& state) {
    const QVariant type = state.conversation()->value(QStringLiteral("type"));
    // Calls the overload taking a type and an admin flag; a missing or null type counts as 0.
    return canPinMessages(type.isValid() && !type.isNull() ? type.toInt() : 0, state.isAdmin());
}

bool sendPinMessage(messaging::ChatMessageState& state, const QString& messageId) {
    const std::optional<QString> conversationId = state.conversationId();
    if (!conversationId || conversationId->isEmpty() || messageId.isEmpty()) return false;
    for (const store::Message& m : state.messages()) {
        if (m.id != messageId && m.clientMessageId.value_or(QString()) != messageId) continue;
        // An unconfirmed record's id is its client id, unknown to the server.
        if (messaging::isPending(m)) return false;
        // Sends the record's own id even if the caller gave its client id: asked for "c1" on a
        // record now confirmed as "m9", the frame carries "m9".
        state.sendFrame(pinFrame(true, *conversationId, m.id));
        return true;
    }
    // A message that is not in the loaded list is still pinned, under the id as given.
    state.sendFrame(pinFrame(true, *conversationId, messageId));
    return true;
}

bool sendUnpinMessage(messaging::ChatMessageState& state, const QString& messageId) {
    const std::optional<QString> conversationId = state.conversationId();
    if (!conversationId || conversationId->isEmpty() || messageId.isEmpty()) return false;
    state.sendFrame(pinFrame(false, *conversationId, messageId));
    return true;
}

}  // namespace zelvora::chat
