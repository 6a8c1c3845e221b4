#pragma once

#include <QString>

namespace zelvora {

// Checks once per process that the media playback backend the video views
// use is installed. False, with the reason in `error`, when it is missing.
bool initMediaRuntime(QString* error);

}  // namespace zelvora
