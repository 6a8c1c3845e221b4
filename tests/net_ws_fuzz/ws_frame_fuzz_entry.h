#pragma once

#include <cstddef>
#include <cstdint>

namespace zelvora::fuzz {

// Feeds one incoming WebSocket message to a connection service wired to a
// real store: the first byte picks text (even) or binary (odd), the rest is
// the payload. Needs a Qt application object (made on first use if missing).
void feedWebSocketMessage(const uint8_t* data, size_t size);

// Number of frames the service has handed to its streams so far.
long long framesPublished();

}  // namespace zelvora::fuzz
