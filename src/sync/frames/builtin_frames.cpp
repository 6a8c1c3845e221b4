/*
 * Lists the tables that seed the registrations: one, named "session", filled by addSessionFrames.
 */
#include "sync/frames/builtin_frames.h"

namespace zelvora::sync::frames {

QList<std::pair<QString, FrameTables::Filler>> builtinTables() {
    return {{QStringLiteral("session"), addSessionFrames}};
}

}  // namespace zelvora::sync::frames
