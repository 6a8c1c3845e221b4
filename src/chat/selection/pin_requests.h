#pragma once

#include <QJsonObject>
#include <QString>

namespace zelvora::messaging {
class ChatMessageState;
}

namespace zelvora::chat {

// {"type": "pin_message" | "unpin_message", "conversationId", "messageId"}.
[[nodiscard]] QJsonObject pinFrame(bool pin, const QString& conversationId,
                                   const QString& messageId);

// Who may pin and unpin in the open chat (the list's rule, chat/list/row_rules.h).
[[nodiscard]] bool canPinMessages(const messaging::ChatMessageState& state);

// Sends the pin request for a message of the open chat; false when nothing
// went out: the chat has no conversation id yet, or the message is still
// unconfirmed (the server does not know its id). The list changes only with
// the server's event.
bool sendPinMessage(messaging::ChatMessageState& state, const QString& messageId);
// The unpin request; false without a conversation id.
bool sendUnpinMessage(messaging::ChatMessageState& state, const QString& messageId);

}  // namespace zelvora::chat
