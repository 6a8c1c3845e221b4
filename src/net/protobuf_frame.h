#pragma once

// Binary WebSocket framing for the network layer; the codec lives beside the
// message set so the devserver can share it.
#include "proto/envelope_codec.h"
