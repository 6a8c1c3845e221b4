#pragma once

#include <functional>

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

// Where the group pages find the running session's sync layer (none while
// signed out).
using GroupSessionSource = std::function<sync::SyncService*()>;

// Registers the group frame rows and makes the group chat's header and
// announcement banner open the group settings and announcements pages of
// the running session. Called once at start-up.
void installGroupPages(GroupSessionSource currentSync);

}  // namespace zelvora::groups
