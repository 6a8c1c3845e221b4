#pragma once

namespace zelvora::chat {

// Adds the rows of the frames the open chat listens to (typing, presence,
// pin answers) to the frame-type table. Called once at start-up, before the
// first session's sync layer is built.
void registerChatFrames();

}  // namespace zelvora::chat
