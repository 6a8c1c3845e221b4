/*
 * Registers a factory that asks for the current store whenever a page is wanted, so a page gets
 * the store in use at that moment.
 */
#include "chat/search/message_search_install.h"

#include "chat/search/message_search_page.h"
#include "conversations/linked_pages.h"

namespace zelvora::chat {

void installMessageSearch(std::function<DatabaseService*()> currentStore) {
    conversations::setMessageSearchPageFactory(
        [currentStore = std::move(currentStore)]() -> QWidget* {
            DatabaseService* db = currentStore ? currentStore() : nullptr;
            // No store means no page, and the factory returns null.
            return db ? new MessageSearchPage(*db) : nullptr;
        });
}

}  // namespace zelvora::chat
