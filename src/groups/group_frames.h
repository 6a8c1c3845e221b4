#pragma once

namespace zelvora::sync {
class FrameTable;
}

namespace zelvora::groups {

// The rows of the group frames: the store's reactions to group changes and
// the groupEvents stream the group pages listen to.
void addGroupFrames(sync::FrameTable& table);

// Adds those rows to the frame-type table. Called once at start-up, before the
// first session's sync layer is built.
void registerGroupFrames();

}  // namespace zelvora::groups
