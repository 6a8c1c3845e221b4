/*
 * Creates the search page for one conversation on the sync service's store and returns it as a
 * plain QWidget; it has no parent yet, so the caller must take ownership.
 */
#include "chat/search/chat_history_search_page.h"
#include "chat/tools/chat_tool_pages.h"
#include "sync/sync_service.h"

namespace zelvora::chat {

QWidget* createChatHistorySearchPage(sync::SyncService& sync, const QString& conversationId,
                                     QSharedPointer<messaging::ChatConversation> conversation,
                                     bool inDetailPane) {
    return new ChatHistorySearchPage(sync.db(), conversationId, std::move(conversation),
                                     inDetailPane);
}

}  // namespace zelvora::chat
