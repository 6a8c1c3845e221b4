#pragma once

#include <QString>
#include <QVariantMap>

#include "messaging/chat_member.h"
#include "store/records/message.h"

namespace zelvora::chat {

// The composer's own one-line summary of a quoted message ("[图片]", ...;
// the text itself for text and the types without a label).
[[nodiscard]] QString messageSummary(const store::Message& record);

// Who the reply preview names: the record's sender name, else the member's
// nickname or display name, else "你" for the user's own message, else the
// conversation's remark or name, the sender name, the sender id.
[[nodiscard]] QString replySenderName(const store::Message& record,
                                      const messaging::MemberCache& members,
                                      const QString& myUserId, const QVariantMap& conversation);

// Whether the user may mention everyone: a group whose map names the user
// its owner ("ownerId", "owner_id") or lists the user in "adminIds" /
// "admin_ids".
[[nodiscard]] bool canMentionAll(bool isGroup, const QVariantMap& conversation,
                                 const QString& myUserId);

}  // namespace zelvora::chat
