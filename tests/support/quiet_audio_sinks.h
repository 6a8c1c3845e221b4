#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace zelvora::test {

// GStreamer's automatic audio sink tries JACK (directly or through OpenAL)
// when no sound server runs, and opening a JACK client waits without end on
// a lock left in /dev/shm by any process killed inside it (tests kill
// processes on purpose). Test programs, benches and their children skip
// both sinks.
inline void skipBlockingAudioSinks() {
    QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
    if (ranks.contains("jackaudiosink")) return;
    if (!ranks.isEmpty()) ranks += ',';
    ranks += "jackaudiosink:NONE,jackaudiosrc:NONE,openalsink:NONE,openalsrc:NONE";
    qputenv("GST_PLUGIN_FEATURE_RANK", ranks);
}

}  // namespace zelvora::test
