#include "platform/send_temp_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>

#include "platform/log.h"
#include "platform/private_files.h"

namespace zelvora::send_temp {
namespace {

const QString kSendTempTag = QStringLiteral("[Files]");
// Enough for a burst of sends in one millisecond; a folder that refuses
// this many names is not usable at all.
constexpr int kNameAttempts = 1000;

QString folderPath() {
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) return {};
    return cache + QStringLiteral("/outgoing");
}

QString canonicalFolder() {
    const QString path = folderPath();
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

}  // namespace

QString folder() {
    const QString path = folderPath();
    if (path.isEmpty() || !makePrivateDir(path)) {
        logLine(kSendTempTag, QStringLiteral("no folder for outgoing files"));
        return {};
    }
    return path;
}

std::optional<QString> create(const QString& prefix, qint64 ms, const QString& suffix,
                              const QByteArray& bytes) {
    const QString dir = folder();
    if (dir.isEmpty()) return std::nullopt;
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const QString path =
            dir + QLatin1Char('/') + prefix + QString::number(ms + attempt) + suffix;
        QFile file(path);
        // O_CREAT | O_EXCL: a name already taken (a file, or a link planted
        // there) is never opened.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            const bool written =
                (bytes.isEmpty() || file.write(bytes) == bytes.size()) && file.flush();
            file.close();
            if (written && file.error() == QFileDevice::NoError) return path;
            logLine(kSendTempTag, QStringLiteral("cannot write ") + path + QStringLiteral(": ") +
                                      file.errorString());
            file.remove();
            return std::nullopt;
        }
        const QFileInfo taken(path);
        if (!taken.exists() && !taken.isSymLink()) {
            logLine(kSendTempTag, QStringLiteral("cannot create ") + path + QStringLiteral(": ") +
                                      file.errorString());
            return std::nullopt;
        }
    }
    logLine(kSendTempTag, QStringLiteral("no free name for ") + prefix + suffix);
    return std::nullopt;
}

bool owns(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    if (info.fileName().isEmpty()) return false;
    const QString home = canonicalFolder();
    if (home.isEmpty()) return false;
    // The containing folder resolved, not the file: a link inside the folder
    // is the folder's own, whatever it points at.
    return QFileInfo(info.absolutePath()).canonicalFilePath() == home;
}

void release(const QString& path) {
    if (!owns(path)) return;
    if (!QFile::remove(path) && QFileInfo(path).isFile())
        logLine(kSendTempTag, QStringLiteral("cannot remove ") + path);
}

int sweep(qint64 nowMs, qint64 maxAgeMs) {
    const QString path = folderPath();
    if (path.isEmpty() || !QFileInfo(path).isDir()) return 0;
    const QDir dir(path);
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        // This folder never holds links: one found there goes at once (the
        // link, never what it points at). Folders are not the app's either.
        const bool stale =
            entry.isSymLink() ||
            (!entry.isDir() && entry.lastModified().toMSecsSinceEpoch() < nowMs - maxAgeMs);
        if (stale && QFile::remove(entry.absoluteFilePath())) ++removed;
    }
    if (removed > 0)
        logLine(kSendTempTag, QStringLiteral("removed %1 leftover outgoing files").arg(removed));
    return removed;
}

void sweepInBackground() {
    QThreadPool::globalInstance()->start([] { sweep(QDateTime::currentMSecsSinceEpoch()); });
}

}  // namespace zelvora::send_temp
