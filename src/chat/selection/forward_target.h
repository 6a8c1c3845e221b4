#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "store/records/conversation.h"

namespace zelvora::chat {

// The display title of a stored conversation row: a group's remark, else its
// name (an empty one shown empty), else "群聊"; anyone else's peer name
// (also when empty), else "未知会话".
[[nodiscard]] QString conversationTitle(const store::Conversation& row);

// The rows offered as targets: every stored row but the current one, in order.
[[nodiscard]] QList<store::Conversation> forwardTargets(
    const QList<store::Conversation>& rows, const std::optional<QString>& currentConversationId);

// The rows whose peer name contains the query (trimmed, case-blind); all of
// them for an empty query. Only the peer name counts, so a group row without
// one drops out of every non-empty filter.
[[nodiscard]] QList<store::Conversation> filterForwardTargets(const QList<store::Conversation>& all,
                                                              const QString& query);

// The picker's result: the row's stored keys (snake_case), "id" among them.
[[nodiscard]] QJsonObject forwardTargetRow(const store::Conversation& row);

}  // namespace zelvora::chat
