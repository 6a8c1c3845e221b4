// libFuzzer entry over the decode-and-dispatch path of the connection service.
#include "ws_frame_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zelvora::fuzz::feedWebSocketMessage(data, size);
    return 0;
}
