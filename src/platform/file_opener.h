#pragma once

#include <QString>
#include <functional>

namespace zelvora {

// Hands a local file to the system's default application for its type.
// False when there is no such file or the system refused it.
bool openLocalFile(const QString& path);
// Opens the folder holding a local file in the system's file manager.
// False when there is no such file or the system refused it.
bool showInFolder(const QString& path);
// Replaces the system hand-off of both (tests record what would be opened);
// nullptr restores it.
void setFileOpener(std::function<bool(const QString& path)> opener);

}  // namespace zelvora
