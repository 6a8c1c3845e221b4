#pragma once

#include <QAudioDevice>
#include <optional>

namespace zelvora {

// The device sound is played on, or none when the machine has no output.
// Players are made only with one: without a device the media backend
// searches every sink it knows, and some of those (a JACK client) can block
// the calling thread for good, so a caller without a device plays nothing.
[[nodiscard]] std::optional<QAudioDevice> playbackOutputDevice();

}  // namespace zelvora
