#pragma once

namespace zelvora::contacts {

// Adds the rows of the friend frames (requests, acceptances, deletions) to
// the frame-type table. Called once at start-up, before the first session's
// sync layer is built.
void registerContactFrames();

}  // namespace zelvora::contacts
