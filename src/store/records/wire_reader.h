#pragma once

// The one place that reads messages, conversations and group members off the
// wire. Keys are camelCase; where older senders use snake_case the camelCase
// key wins when it is present and not null. Values are coerced as the store
// keeps them (whole numbers from text or reals, flags from true or a non-zero
// integer).

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include "store/records/conversation.h"
#include "store/records/group_member.h"
#include "store/records/message.h"

namespace zelvora::store {

// Never fails; a message without an id has an empty id (and is never stored).
[[nodiscard]] Message messageFromWire(const QJsonObject& object);
// The objects of `array`; other elements are skipped.
[[nodiscard]] QList<Message> messagesFromWire(const QJsonArray& array);

// A conversation record carrying exactly the keys the object has. An object
// without an "id" (or with an empty one) gives a record with an empty id and
// nothing else: such a record is never stored, so its other keys are not read.
// Throws DatabaseError, naming the key, when a text field holds another kind.
[[nodiscard]] Conversation conversationFromWire(const QJsonObject& object);
// One record per element, in order; an element that is not an object gives a
// record with an empty id. Throws as above.
[[nodiscard]] QList<Conversation> conversationsFromWire(const QJsonArray& array);

// Throws DatabaseError when "displayName", "avatarUrl" or "myNickname" is
// neither text nor null. `conversationId` is left empty.
[[nodiscard]] GroupMember groupMemberFromWire(const QJsonObject& object);
// The objects of `array`; other elements are skipped. Throws as above.
[[nodiscard]] QList<GroupMember> groupMembersFromWire(const QJsonArray& array);

}  // namespace zelvora::store
