/*
 * Reads and rewrites a JSON file that several processes share. Changes and removal hold a lock
 * file beside it throughout, while a plain read takes no lock and relies on writes replacing the
 * file in one step. Failures to lock or save are thrown as AccountFileError.
 */
#include "account/shared_json_file.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include "platform/private_files.h"

namespace zelvora {
namespace {

constexpr int kLockWaitMs = 5000;

class FileLock {
public:
    explicit FileLock(const QString& path) : lock_(path + QStringLiteral(".lock")) {
        // A lock file older than ten seconds counts as left behind and can be taken over, so a
        // change has to finish well within that time.
        lock_.setStaleLockTime(10000);
        // The folder must exist before the lock file can be created in it.
        if (!makePrivateDir(QFileInfo(path).absolutePath()))
            throw AccountFileError("cannot create folder of " + path.toStdString());
        if (!lock_.tryLock(kLockWaitMs))
            throw AccountFileError("cannot lock " + path.toStdString());
    }

private:
    QLockFile lock_;
};

}  // namespace

std::optional<QJsonDocument> SharedJsonFile::read() const {
    QFile f(path_);
    if (!f.exists()) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) throw AccountFileError(f.errorString().toStdString());
    const QByteArray text = f.readAll();
    // An empty file, such as one created but not yet filled, counts as missing and not as
    // malformed.
    if (text.trimmed().isEmpty()) return std::nullopt;
    QJsonParseError err{};
    QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError)
        throw AccountFileError(err.errorString().toStdString());
    return doc;
}

void SharedJsonFile::update(
    const std::function<std::optional<QJsonDocument>(std::optional<QJsonDocument>)>& change) {
    FileLock lock(path_);
    std::optional<QJsonDocument> current;
    try {
        current = read();
    } catch (const AccountFileError&) {
        current.reset();  // a malformed file is replaced by the next write
    }
    // Returning nullopt from the callback leaves the file untouched.
    if (auto next = change(std::move(current))) write(*next);
}

void SharedJsonFile::remove() {
    FileLock lock(path_);
    QFile::remove(path_);
}

void SharedJsonFile::write(const QJsonDocument& doc) {
    // Owner-only before the first write: the save keeps the mode of the file
    // it replaces.
    if (!QFileInfo::exists(path_) && !makePrivateFile(path_))
        throw AccountFileError("cannot create " + path_.toStdString());
    restrictFile(path_);
    QSaveFile f(path_);
    if (!f.open(QIODevice::WriteOnly)) throw AccountFileError(f.errorString().toStdString());
    f.write(doc.toJson(QJsonDocument::Compact));
    // A failed write above also makes commit return false, and the old file then stays as it was.
    if (!f.commit()) throw AccountFileError(f.errorString().toStdString());
}

}  // namespace zelvora
