// Calls: signalling is not served yet; the client's start-up check is taken quietly.

#include "dev_server_p.h"

namespace zelvora {
namespace {

const DevServerModule module("calls", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("check_pending_call"), [](FrameCall&) {});
});

}  // namespace
}  // namespace zelvora
