#pragma once

#include <functional>

namespace zelvora {
class DatabaseService;
}

namespace zelvora::chat {

// Puts the search over all stored messages behind the chat list's search
// control. `currentStore` gives the signed-in user's store, or nullptr when
// signed out (the placeholder then stands in). Called once at start-up.
void installMessageSearch(std::function<DatabaseService*()> currentStore);

}  // namespace zelvora::chat
