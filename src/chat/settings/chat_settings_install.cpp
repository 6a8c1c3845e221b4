/*
 * Registers a factory that builds the settings page from an open chat, or returns null when the
 * chat has no sync service.
 */
#include "chat/settings/chat_settings_install.h"

#include <QPointer>

#include "chat/page/chat_page.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/settings/chat_settings_page.h"

namespace zelvora::chat {

void installChatSettings() {
    chatPageExtensions().chatSettings = [](ChatPage& page) -> QWidget* {
        sync::SyncService* sync = page.syncService();
        if (!sync) return nullptr;
        QPointer<ChatPage> chat(&page);
        return new ChatSettingsPage(
            *sync, page.conversation(),
            [chat](const QString& conversationId) {
                // A history clear may finish after the chat page is gone; the call is then
                // skipped.
                if (chat) chat->onHistoryCleared(conversationId);
            },
            page.desktopHeader());
    };
}

}  // namespace zelvora::chat
