#pragma once

namespace zelvora::messaging {

// Adds the rows of the message and conversation frames to the frame-type
// table. Called once at start-up, before the first session's sync layer is
// built (each takes the tables registered by then).
void registerMessageFrames();

}  // namespace zelvora::messaging
