/*
 * Turns Qt's null default output device into an empty optional, asking afresh on every call.
 */
#include "platform/audio_output.h"

#include <QMediaDevices>

namespace zelvora {

std::optional<QAudioDevice> playbackOutputDevice() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return std::nullopt;
    return device;
}

}  // namespace zelvora
