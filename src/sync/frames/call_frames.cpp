// Call signalling frames, for the call service.
#include "sync/frames/builtin_frames.h"
#include "sync/sync_service.h"

namespace zelvora::sync::frames {

// One handler serves all these types and publishes the whole frame, not just its data, so
// listeners can still read the type. The rows do not join the message batch.
void addCallFrames(FrameTable& table) {
    for (const char* type :
         {"incoming_call", "call_invite_ack", "call_accepted", "call_rejected", "call_cancelled",
          "call_ended", "call_busy", "call_accept_rejected", "call_target_offline"})
        table.add(QLatin1String(type), [](SyncService& sync, const QJsonObject& frame) {
            Q_EMIT sync.callEvents(frame);
        });
}

}  // namespace zelvora::sync::frames
