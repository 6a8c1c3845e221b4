#pragma once

namespace zelvora::app {

// Makes the chat page what every opener of a conversation gets (through the
// chat-page factory of ui/), and registers the pages the bubbles open.
void installChatPage();

}  // namespace zelvora::app
