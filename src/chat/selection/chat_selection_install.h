#pragma once

namespace zelvora::chat {

// Fills the chat page's slots with the pinned bar, the multi-select bar, the
// forward target picker and the report dialog. Called once at start-up.
void installChatSelection();

}  // namespace zelvora::chat
