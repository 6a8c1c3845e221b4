#include "sync/frames/builtin_frames.h"

namespace zelvora::sync::frames {

QList<std::pair<QString, FrameTables::Filler>> builtinTables() {
    return {{QStringLiteral("session"), addSessionFrames},
            {QStringLiteral("meetings"), addMeetingFrames}};
}

}  // namespace zelvora::sync::frames
