/*
 * Creates the gallery page behind a function that returns a plain QWidget, so its caller needs no
 * knowledge of the page's class.
 */
#include "chat/gallery/media_gallery_page.h"
#include "chat/tools/chat_tool_pages.h"

namespace zelvora::chat {

QWidget* createMediaGalleryPage(sync::SyncService& sync, const QString& conversationId,
                                const QString& title,
                                QSharedPointer<messaging::ChatConversation> conversation) {
    return new MediaGalleryPage(sync, conversationId, title, std::move(conversation));
}

}  // namespace zelvora::chat
