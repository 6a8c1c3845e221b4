#pragma once

namespace zelvora::moments {

// Registers what the moments feed needs of the layers below at start-up: the
// "moment_deleted" frame row of the sync layer.
void installMoments();

}  // namespace zelvora::moments
