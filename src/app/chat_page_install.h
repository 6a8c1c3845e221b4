#pragma once

namespace zelvora {
class SessionManager;
}

namespace zelvora::app {

// Makes the chat page what every opener of a conversation gets (through the
// chat-page factory of ui/), and registers the pages the bubbles open.
void installChatPage();

// Call signalling goes through the running session's socket.
void wireCallSignalling(SessionManager& sessions);

}  // namespace zelvora::app
