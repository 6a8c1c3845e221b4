/*
 * Hands a local file, or the folder around it, to the desktop after checking that the path names
 * an existing file. One replaceable hook serves both calls.
 */
#include "platform/file_opener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace zelvora {
namespace {
std::function<bool(const QString&)>& fileOpenerHook() {
    static std::function<bool(const QString&)> f;
    return f;
}
}  // namespace

bool openLocalFile(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    // The hook gets the path as the caller wrote it, while the desktop gets an absolute one.
    if (const auto& hook = fileOpenerHook()) return hook(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool showInFolder(const QString& path) {
    // The file itself must exist; a folder's own path is refused.
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    const QString folder = QFileInfo(path).absolutePath();
    if (const auto& hook = fileOpenerHook()) return hook(folder);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void setFileOpener(std::function<bool(const QString& path)> opener) {
    fileOpenerHook() = std::move(opener);
}

}  // namespace zelvora
