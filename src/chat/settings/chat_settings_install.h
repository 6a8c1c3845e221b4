#pragma once

namespace zelvora::chat {

// Makes the chat header's settings button open ChatSettingsPage for chats
// that are not groups. Called once at start-up.
void installChatSettings();

}  // namespace zelvora::chat
