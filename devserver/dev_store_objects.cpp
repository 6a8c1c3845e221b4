// Object storage (bytes in memory or in files beside the database) and the
// multipart uploads that fill it.

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "dev_store.h"

namespace zelvora {

// ---- objects ------------------------------------------------------------------------

// Object bytes stay out of SQLite (large blobs there cost several copies): in memory
// for an in-memory store, else one file per object beside the database.
QString DevStore::objectFile(const QString& key) const {
    // Keys may contain slashes, as the part keys do, so the file is named by the key's SHA-1: 40
    // hex digits, flat in one directory. The same key leads to the same file, so storing again
    // overwrites it.
    return objectDir_ + '/' +
           QString::fromLatin1(
               QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex());
}

// The double quotes belong to the tag, as HTTP entity tags require them, and are stored and
// returned with it. Equal bytes give equal tags.
QByteArray entityTag(const QByteArray& data) {
    return '"' + QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex() + '"';
}

// Appends the waiting parts to data in list order. Clearing the list afterwards makes a second
// call do nothing instead of adding the bytes twice.
void DevStore::joinParts(StoredObject& object) {
    if (object.parts.isEmpty()) return;
    // The full size is reserved first, so that appending doesn't move the growing buffer again and
    // again.
    qsizetype total = object.data.size();
    for (const QByteArray& part : object.parts) total += part.size();
    object.data.reserve(total);
    for (const QByteArray& part : std::as_const(object.parts)) object.data.append(part);
    object.parts.clear();
}

bool DevStore::putObject(const QString& key, const QByteArray& contentType, const QByteArray& data,
                         QByteArray* etag) {
    const QByteArray tag = entityTag(data);
    if (etag) *etag = tag;
    // An empty objectDir_ selects the memory store here and in the other object methods.
    if (objectDir_.isEmpty()) {
        memoryObjects_.insert(key, {contentType, data, tag, {}});
        return true;
    }
    QSaveFile file(objectFile(key));
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier object
    // intact. The row is written after that and so doesn't announce bytes that never reached the
    // disk.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        lastError_ = QStringLiteral("cannot write an object file");
        return false;
    }
    run(QStringLiteral("INSERT OR REPLACE INTO objects(key, content_type, file, etag)"
                       " VALUES(?, ?, ?, ?)"),
        {key, QString::fromLatin1(contentType), objectFile(key), QString::fromLatin1(tag)});
    return true;
}

std::optional<QByteArray> DevStore::object(const QString& key, QByteArray* contentType,
                                           QByteArray* etag) const {
    if (objectDir_.isEmpty()) {
        const auto it = memoryObjects_.find(key);
        if (it == memoryObjects_.end()) return std::nullopt;
        // Joins the stored entry itself, not a copy, so only the first read after a multipart
        // upload pays for it.
        joinParts(*it);
        if (contentType) *contentType = it->contentType;
        if (etag) {
            if (it->etag.isEmpty()) it->etag = entityTag(it->data);
            *etag = it->etag;
        }
        return it->data;
    }
    Rows q = run(QStringLiteral("SELECT content_type, etag FROM objects WHERE key = ?"), {key});
    if (!q.next()) return std::nullopt;
    QFile file(objectFile(key));
    // A row whose file can't be opened is reported like an unknown key.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    if (contentType) *contentType = q.value(0).toString().toLatin1();
    QByteArray data = file.readAll();
    if (etag) {
        *etag = q.value(1).toString().toLatin1();
        // An empty tag comes from putObjectFromParts. It is computed from the bytes just read and
        // saved, so later calls needn't hash the object again.
        if (etag->isEmpty()) {
            *etag = entityTag(data);
            run(QStringLiteral("UPDATE objects SET etag = ? WHERE key = ?"),
                {QString::fromLatin1(*etag), key});
        }
    }
    return data;
}

std::optional<qint64> DevStore::objectSize(const QString& key, QByteArray* etag) const {
    if (objectDir_.isEmpty()) {
        const auto it = memoryObjects_.find(key);
        if (it == memoryObjects_.end()) return std::nullopt;
        // The tag needs the joined bytes; a caller who asks only for the size avoids both joining
        // and hashing.
        if (etag) {
            joinParts(*it);
            if (it->etag.isEmpty()) it->etag = entityTag(it->data);
            *etag = it->etag;
        }
        qint64 size = it->data.size();
        // Before joining, the bytes still sit in the parts: parts of 5, 5 and 2 MB give 12 MB with
        // data empty. After joining, this loop adds nothing.
        for (const QByteArray& part : it->parts) size += part.size();
        return size;
    }
    Rows q = run(QStringLiteral("SELECT etag FROM objects WHERE key = ?"), {key});
    if (!q.next()) return std::nullopt;
    const QFileInfo info(objectFile(key));
    if (!info.exists()) return std::nullopt;
    if (etag) {
        *etag = q.value(0).toString().toLatin1();
        if (etag->isEmpty()) object(key, nullptr, etag);  // an older row: tagged on first read
    }
    return info.size();
}

// The order of partKeys is the order of the bytes in the result. The parts themselves are left in
// place; removeUpload clears them.
bool DevStore::putObjectFromParts(const QString& key, const QByteArray& contentType,
                                  const QStringList& partKeys) {
    if (objectDir_.isEmpty()) {
        // Joined and tagged on first read: copying and hashing the whole here
        // would keep the client waiting for its "complete" about as long as
        // its parts took.
        StoredObject whole{contentType, {}, {}, {}};
        for (const QString& part : partKeys) {
            // This is a copy of the entry, but QByteArray shares its bytes until one side changes,
            // so collecting parts stays cheap.
            StoredObject piece = memoryObjects_.value(part);
            joinParts(piece);
            whole.parts.append(piece.data);
        }
        memoryObjects_.insert(key, whole);
        return true;
    }
    QSaveFile out(objectFile(key));
    if (!out.open(QIODevice::WriteOnly)) {
        lastError_ = QStringLiteral("cannot write an object file");
        return false;
    }
    // Parts pass through one buffer of 1 MiB, so memory use doesn't grow with the size of the
    // object.
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    for (const QString& part : partKeys) {
        QFile in(objectFile(part));
        if (!in.open(QIODevice::ReadOnly)) {
            lastError_ = QStringLiteral("cannot read an object file");
            return false;  // QSaveFile discards what was written
        }
        for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;) {
            if (out.write(buffer.constData(), n) != n) {
                lastError_ = QStringLiteral("cannot write an object file");
                return false;
            }
        }
    }
    if (!out.commit()) {
        lastError_ = QStringLiteral("cannot write an object file");
        return false;
    }
    // Tagged on first read, as the memory store does.
    run(QStringLiteral("INSERT OR REPLACE INTO objects(key, content_type, file, etag)"
                       " VALUES(?, ?, ?, ?)"),
        {key, QString::fromLatin1(contentType), objectFile(key), QString()});
    return true;
}

// Removing a key that isn't stored does nothing, which removeUpload counts on for parts that never
// arrived.
void DevStore::removeObject(const QString& key) {
    if (objectDir_.isEmpty()) {
        memoryObjects_.remove(key);
        return;
    }
    run(QStringLiteral("DELETE FROM objects WHERE key = ?"), {key});
    QFile::remove(objectFile(key));
}

void DevStore::createUpload(const QString& uploadId, const Upload& upload) {
    run(QStringLiteral("INSERT INTO uploads(upload_id, key, user_id, content_type, part_count,"
                       " file_size) VALUES(?, ?, ?, ?, ?, ?)"),
        {uploadId, upload.key, upload.userId, upload.contentType, upload.partCount,
         upload.fileSize});
}

std::optional<DevStore::Upload> DevStore::upload(const QString& uploadId) const {
    Rows q = run(QStringLiteral("SELECT key, user_id, content_type, part_count, file_size FROM"
                                " uploads WHERE upload_id = ?"),
                 {uploadId});
    if (!q.next()) return std::nullopt;
    Upload u;
    u.key = q.value(0).toString();
    u.userId = q.value(1).toString();
    u.contentType = q.value(2).toString();
    u.partCount = q.value(3).toInt();
    // A size stored as NULL becomes -1, which keeps it apart from a real size of 0.
    u.fileSize = q.value(4).isNull() ? -1 : q.value(4).toLongLong();
    return u;
}

void DevStore::removeUpload(const QString& uploadId) {
    // The record has to be read before it is deleted, because its partCount says how many part
    // keys to remove.
    const std::optional<Upload> u = upload(uploadId);
    if (!u) return;
    run(QStringLiteral("DELETE FROM uploads WHERE upload_id = ?"), {uploadId});
    // Parts are numbered from 1: upload "u1" with partCount 3 removes parts/u1/1, parts/u1/2 and
    // parts/u1/3. The object joined from them has its own key and stays.
    for (int i = 1; i <= u->partCount; ++i)
        removeObject(QStringLiteral("parts/") + uploadId + '/' + QString::number(i));
}

}  // namespace zelvora
