#include "chat/page/chat_page_extensions.h"
#include "chat/tools/chat_tool_pages.h"

namespace zelvora::chat {

QWidget* createChatHistorySearchPage(sync::SyncService&, const QString&,
                                     QSharedPointer<messaging::ChatConversation>, bool) {
    return createPlaceholderPage(QStringLiteral("查找聊天记录"), {});
}

}  // namespace zelvora::chat
