#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace zelvora {

class DevServerPrivate;

// At most this many messages answer one "sync"; the client asks again after the
// highest it received while answers come back full.
constexpr int kMaxSyncMessages = 500;

// A message as its sender's "chat_message" stores it: a member of the conversation,
// a friend of the peer when friendship is required, a reply only to a message of
// the same conversation. `message` is the stored server message, else `failure`
// says why nothing was stored (the "reason" of "message_send_failed").
struct StoredMessage {
    QJsonObject message;
    QString failure;
};
StoredMessage storeMessage(DevServerPrivate& server, const QString& senderId,
                           const QString& conversationId, const QString& content, int contentType,
                           const QString& clientMessageId = {}, const QJsonArray& mentions = {},
                           const QString& replyToMessageId = {});
// "new_message" with the message to every socket of every member but `exceptSession`.
void fanOutNewMessage(DevServerPrivate& server, const QJsonObject& message, int exceptSession);

// Marks a message recalled and sends "message_recalled" to every socket of every
// member; false when there is no such message.
bool recallMessage(DevServerPrivate& server, const QString& messageId);
// Deletes a message for everyone and sends "message_deleted" to every socket of
// every member; false when there is no such message.
bool deleteMessageForAll(DevServerPrivate& server, const QString& messageId);

}  // namespace zelvora
