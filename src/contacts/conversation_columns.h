#pragma once

#include <QJsonObject>

#include "store/records/conversation.h"

namespace zelvora::contacts {

// A stored conversation as its row's columns (snake_case keys, flags as 0
// and 1, NULL as JSON null): what the group list hands to the chat page.
[[nodiscard]] QJsonObject conversationColumns(const store::Conversation& c);

}  // namespace zelvora::contacts
