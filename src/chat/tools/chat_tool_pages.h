#pragma once

#include <QSharedPointer>
#include <QString>

class QWidget;

namespace zelvora {
namespace sync {
class SyncService;
}
namespace messaging {
class ChatConversation;
}
}  // namespace zelvora

namespace zelvora::chat {

// The pages a chat's settings open for one conversation. Each is built by its
// own folder (gallery/, search/); presentation belongs to the caller.
// `conversation` is the map object the open chat page holds.

// "图片与视频": the conversation's stored pictures and videos.
[[nodiscard]] QWidget* createMediaGalleryPage(sync::SyncService& sync,
                                              const QString& conversationId, const QString& title,
                                              QSharedPointer<messaging::ChatConversation> conversation);

// "查找聊天记录": keyword search over the conversation's stored messages.
[[nodiscard]] QWidget* createChatHistorySearchPage(
    sync::SyncService& sync, const QString& conversationId,
    QSharedPointer<messaging::ChatConversation> conversation, bool inDetailPane);

}  // namespace zelvora::chat
