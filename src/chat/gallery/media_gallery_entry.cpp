#include "chat/page/chat_page_extensions.h"
#include "chat/tools/chat_tool_pages.h"

namespace zelvora::chat {

QWidget* createMediaGalleryPage(sync::SyncService&, const QString&, const QString& title,
                                QSharedPointer<messaging::ChatConversation>) {
    return createPlaceholderPage(title, {});
}

}  // namespace zelvora::chat
