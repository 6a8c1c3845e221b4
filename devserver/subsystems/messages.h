#pragma once

#include <QString>

namespace zelvora {

class DevServerPrivate;

// At most this many messages answer one "sync"; the client asks again after the
// highest it received while answers come back full.
constexpr int kMaxSyncMessages = 500;

// Marks a message recalled and sends "message_recalled" to every socket of every
// member; false when there is no such message.
bool recallMessage(DevServerPrivate& server, const QString& messageId);
// Deletes a message for everyone and sends "message_deleted" to every socket of
// every member; false when there is no such message.
bool deleteMessageForAll(DevServerPrivate& server, const QString& messageId);

}  // namespace zelvora
