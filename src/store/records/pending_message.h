#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zelvora::store {

// One row of the outbox (table pending_messages): a message sent by this
// client and not yet confirmed by the server.
struct PendingMessage {
    static constexpr int kSending = 0;
    static constexpr int kFailed = 1;

    QString clientMessageId;
    QString conversationId;
    QString content;
    int contentType = 0;
    // Set by the store when the row is saved, milliseconds since the epoch.
    qint64 sentAt = 0;
    // Automatic resends after reconnects.
    qint64 retryCount = 0;
    // The text given by the sender (the frame to resend, or the content).
    QString payload;
    // kSending or kFailed.
    int sendStatus = kSending;
    std::optional<QString> senderId;
    std::optional<QString> replyToJson;

    friend bool operator==(const PendingMessage&, const PendingMessage&) = default;
};

}  // namespace zelvora::store
