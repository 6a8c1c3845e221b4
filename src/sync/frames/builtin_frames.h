#pragma once

#include <QList>
#include <QString>
#include <utility>

#include "sync/frame_table.h"

// The rows of the subsystems whose folders do not exist yet live here, one
// file per subsystem; each file moves to its subsystem's folder with it and
// is registered from there.
namespace zelvora::sync::frames {

void addSessionFrames(FrameTable& table);

// The tables above by name, in registration order.
QList<std::pair<QString, FrameTables::Filler>> builtinTables();

}  // namespace zelvora::sync::frames
