/*
 * Sets owner-only modes on folders and files, and writes files under them. writePrivateFile() and
 * openPrivateFile() go through makePrivateFile() first, so the mode is narrowed before their bytes
 * are written.
 */
#include "platform/private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "platform/log.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zelvora {
namespace {

const QString kTag = QStringLiteral("[Files]");
constexpr QFileDevice::Permissions kOwnerDir =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool setMode(const QString& path, bool dir) {
#ifdef Q_OS_UNIX
    // chmod sets the mode exactly; the umask only applies at creation.
    const QByteArray native = QFile::encodeName(path);
    if (::chmod(native.constData(), dir ? 0700 : 0600) == 0) return true;
    return false;
#else
    return QFile::setPermissions(path, dir ? kOwnerDir : kOwnerFile);
#endif
}

}  // namespace

bool makePrivateDir(const QString& path) {
    if (path.isEmpty()) return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // The folders that do not exist yet are ours; the first existing parent
    // (a shared folder such as ~/.local/share) is not touched.
    QStringList created;
    // Climbs from the wanted folder to the first existing parent, putting each missing folder in
    // front so that mkdir gets parents before children. With only /a there, /a/b/c gives /a/b,
    // then /a/b/c.
    for (QString p = clean; !p.isEmpty() && !QFileInfo::exists(p);) {
        created.prepend(p);
        const QString parent = QFileInfo(p).path();
        // A root is its own parent, so without this stop a missing root would keep the loop going
        // for ever.
        if (parent == p) break;
        p = parent;
    }
    for (const QString& p : std::as_const(created)) {
        // mkdir also fails when another process has just made the folder, so a failure counts only
        // if no folder stands there.
        if (!QDir().mkdir(p, kOwnerDir) && !QFileInfo(p).isDir()) {
            logLine(kTag, QStringLiteral("cannot create folder ") + p);
            return false;
        }
        setMode(p, true);
    }
    if (!QFileInfo(clean).isDir()) return false;
    // Also reached for a folder that existed before; a failed mode change is logged but does not
    // alter the answer.
    if (!setMode(clean, true))
        logLine(kTag, QStringLiteral("cannot make folder private: ") + clean);
    return true;
}

bool makePrivateFile(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its content. The mode given here applies only to a
    // file that this call creates, so fchmod below is what narrows an older one.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        logLine(kTag, QStringLiteral("cannot create ") + path);
        return false;
    }
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
#else
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, kOwnerFile)) return false;
    file.close();
    return QFile::setPermissions(path, kOwnerFile);
#endif
}

void restrictFile(const QString& path) {
    if (QFileInfo::exists(path)) setMode(path, false);
}

bool writePrivateFile(const QString& path, const QByteArray& bytes) {
    // A save file takes the mode of the file it replaces: an empty owner-only
    // file stands there first.
    const bool existed = QFileInfo::exists(path);
    if (!makePrivateFile(path)) return false;
    QSaveFile file(path);
    // commit() puts the temporary file in place of the old one; a failure earlier in this chain
    // leaves the old content standing.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) {
        restrictFile(path);
        return true;
    }
    logLine(kTag,
            QStringLiteral("cannot write ") + path + QStringLiteral(": ") + file.errorString());
    // Only the empty file made by this call is removed; one that stood here before still has its
    // content.
    if (!existed) QFile::remove(path);
    return false;
}

bool openPrivateFile(QFile& file) {
    return makePrivateFile(file.fileName()) &&
           file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerFile);
}

}  // namespace zelvora
