#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace zelvora::store {

// One chat message as the server sends it and the messages table keeps it.
// Built from the wire by messageFromWire (wire_reader.h) and from a stored row
// by the message DAO; the DAO writes the stored fields back.
struct Message {
    QString id;
    QString conversationId;
    QString senderId;
    // Plain text, or the JSON text that the content type defines; the wire
    // and the table both call it "content".
    QString content;
    int contentType = 0;
    qint64 seqId = 0;
    bool isRecalled = false;
    // Milliseconds since the epoch; nullopt when the wire did not give it
    // (stored as 0). A stored message always has it.
    std::optional<qint64> createdAt;
    // The quoted message: an object as the wire gives it, or its JSON text as
    // it is stored (and as some senders give it); undefined when there is
    // none. Stored as the text, an object as its compact JSON text.
    QJsonValue replyTo = QJsonValue(QJsonValue::Undefined);

    // Kept by the table only: an upsert never writes them, so history and
    // sync answers never undo the user's deletion or a played voice mark.
    bool isDeleted = false;
    bool voiceListened = false;

    // Carried by the wire only, never stored.
    std::optional<QString> clientMessageId;
    std::optional<QString> senderName;
    std::optional<QString> senderAvatar;
    int senderRole = 0;
    // User ids the message mentions ("all" for everyone); nullopt when the
    // wire gives no list.
    std::optional<QJsonArray> mentions;

    // Kept by the open chat's list of records only: never stored, never read
    // off the wire. nullopt is a key the record does not carry.
    // The sender is the signed-in user.
    bool isMe = false;
    // The label shown with the bubble; a failed send carries none.
    std::optional<QString> time;
    // The client's own unconfirmed messages only.
    std::optional<bool> sendFailed;
    // The highest confirmed sequence number of the list when the message was
    // made or marked failed; places a failed message in the list.
    std::optional<qint64> failedAtMaxSeqId;
    // Upload progress of a media message being sent, 0.0 to 1.0.
    std::optional<double> uploadProgress;

    friend bool operator==(const Message&, const Message&) = default;
};

// What the conversation list shows for the newest kept message.
struct MessagePreview {
    // The content, or the recalled-message text when it was recalled.
    QString content;
    // 0 for a recalled message.
    int contentType = 0;

    friend bool operator==(const MessagePreview&, const MessagePreview&) = default;
};

}  // namespace zelvora::store

// Every member moves by its bytes: lists of messages (an open chat holds
// thousands) grow and insert without moving them one by one.
Q_DECLARE_TYPEINFO(zelvora::store::Message, Q_RELOCATABLE_TYPE);
