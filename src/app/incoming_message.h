#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "store/records/conversation.h"

namespace zelvora {

namespace sync {
class SyncService;
}

// The fields of a "new_message" frame's "data" that the announcers read.
struct IncomingMessage {
    QString conversationId;
    QString senderId;  // "" when absent
    std::optional<QString> senderName;
    std::optional<QString> senderAvatar;
    int contentType = 0;
    QString content;  // "" when absent
    QJsonObject data;

    // The message of a "new_message" frame with a "data" map whose
    // "conversationId" is a non-empty text; nothing otherwise.
    [[nodiscard]] static std::optional<IncomingMessage> fromFrame(const QJsonObject& frame);
    // The same fields of a "data" map whose conversation id is known.
    [[nodiscard]] static IncomingMessage fromData(const QString& conversationId,
                                                  const QJsonObject& data);
};

// Whether a new message is for announcing at all: somebody else sent it (an
// absent sender while no user is known counts as the user's own) and its
// conversation is not the one open.
[[nodiscard]] bool isAnnounceable(const IncomingMessage& message, const sync::SyncService& sync);

// A conversation whose row says "muted" (stored as 1, or received as true).
[[nodiscard]] bool isMutedRow(const std::optional<store::Conversation>& row);

// A message to announce with its conversation's row, as the announcers read
// them before each chooses its title.
struct AnnouncedMessage {
    IncomingMessage message;
    std::optional<store::Conversation> row;  // absent when the store has none
    int type = 0;                            // the conversation's type; 0 without a row
};

// Reads the row of a message's conversation for announcing the message.
// Nothing when the session has ended, the conversation is muted or the
// session's store closed under the lookup (logged under `tag`).
[[nodiscard]] QCoro::Task<std::optional<AnnouncedMessage>> lookUpAnnounced(
    QPointer<sync::SyncService> sync, QString conversationId, QJsonObject data, QString tag);

// The sender name with surrounding white space removed, or "" when none.
[[nodiscard]] QString trimmedSenderName(const IncomingMessage& message);

// For a group: the trimmed sender name, ": " and the preview when there is a
// name; otherwise (and for every other type) the preview alone.
[[nodiscard]] QString announcedText(int conversationType, const IncomingMessage& message,
                                    const QString& preview);

}  // namespace zelvora
