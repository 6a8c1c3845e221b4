#pragma once

namespace zelvora {
class SessionManager;
namespace sync {
class FrameTable;
}
}  // namespace zelvora

namespace zelvora::rtc {
class RtcWarmUp;
}

namespace zelvora::calls {

// The call rows of the frame table.
void addCallFrames(sync::FrameTable& table);
// Registers those rows with the sync layer's tables.
void registerCallFrames();
// Registers the call frames and ties the call service to each session: its
// socket sends the frames, its call-event stream feeds the service, and a
// session that ends first ends the call.
void installCalls(SessionManager& sessions);
// A signed-in user may call: the room engine is readied while the session
// is up, and whatever of that still runs stops when it goes.
void tieRtcWarmUp(SessionManager& sessions, rtc::RtcWarmUp& warmUp);

}  // namespace zelvora::calls
