#pragma once

#include <QString>
#include <QVariantMap>

namespace zelvora::chat {

// A group's display title: its remark, else its name, else "群聊".
[[nodiscard]] QString groupTitle(const QVariantMap& conversation);
// The header's title: a group's title with its member count in brackets;
// for others the first remark or name key present (even when empty), else
// "Chat".
[[nodiscard]] QString conversationTitle(const QVariantMap& conversation, bool isGroup,
                                        int memberCount);
// "已选 n 条", or "请选择消息" while nothing is selected.
[[nodiscard]] QString selectionTitle(int selectedCount);
// The peer a one-to-one title tap opens: "peerId", else "peerUserId", else
// "peer_user_id"; empty when none is carried.
[[nodiscard]] QString headerPeerId(const QVariantMap& conversation);

}  // namespace zelvora::chat
