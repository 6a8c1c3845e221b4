#include "store/store_connection.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include "platform/private_files.h"
#include "store/database_error.h"
#include "store/schema.h"
#include "store/sql_util.h"

namespace zelvora::store {

namespace {

bool isPlainId(const QString& id) {
    for (const QChar c : id) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') ||
                        (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

StoreConnection::StoreConnection(QString directory, QString connectionPrefix)
    : directory_(std::move(directory)), prefix_(std::move(connectionPrefix)) {}

StoreConnection::~StoreConnection() {
    close();
}

QString StoreConnection::fileNameFor(const QString& userId) {
    if (userId.isEmpty()) return QStringLiteral("zelvora_v2.db");
    QString part;
    if (isPlainId(userId)) {
        part = userId;
    } else {
        // "~" never occurs in a plain id, so an encoded name cannot collide
        // with one; very long ids are hashed to keep the name short.
        const QByteArray hex = userId.toUtf8().toHex();
        part = hex.size() <= 160
                   ? QStringLiteral("~") + QString::fromLatin1(hex)
                   : QStringLiteral("~h") +
                         QString::fromLatin1(
                             QCryptographicHash::hash(userId.toUtf8(), QCryptographicHash::Sha256)
                                 .toHex());
    }
    return QStringLiteral("zelvora_") + part + QStringLiteral("_v2.db");
}

QString StoreConnection::currentPath() const {
    return QDir(directory_).filePath(fileNameFor(userId_));
}

int StoreConnection::readVersion(const QString& path) {
    // Only a file that is there is read; a new file is created read-write.
    if (!QFileInfo(path).isFile()) return 0;
    const QString name = prefix_ + QStringLiteral(":probe:") + path;
    int version = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        // A file this connection cannot read is left to the read-write open,
        // which reports it.
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
                version = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

QSqlDatabase StoreConnection::open(const QString& path) {
    if (!makePrivateDir(directory_))
        throw DatabaseError(QStringLiteral("cannot create the database folder ") + directory_);
    // A read-write connection to a newer file would fold its write-ahead log
    // into it when it closes: such a file is refused after a read-only look.
    const int version = readVersion(path);
    if (version > kSchemaVersion) throw newerFileError(version);
    // Created owner-only before SQLite opens it: its journal files take the
    // mode of the database file. Files of older versions are narrowed too.
    if (version == 0 && !QFileInfo::exists(path) && !makePrivateFile(path))
        throw DatabaseError(QStringLiteral("cannot create ") + path);
    for (const char* suffix : {"", "-wal", "-shm"}) restrictFile(path + QLatin1String(suffix));
    const QString name = prefix_ + QStringLiteral(":") + path;
    QSqlDatabase db = QSqlDatabase::contains(name)
                          ? QSqlDatabase::database(name, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // Waits out short write locks held by another process on the same file.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open()) {
        const QString error = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw DatabaseError(QStringLiteral("cannot open ") + path + QStringLiteral(": ") + error);
    }
    try {
        prepareDatabase(db);
    } catch (...) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        throw;
    }
    for (const char* suffix : {"-wal", "-shm"}) restrictFile(path + QLatin1String(suffix));
    connectionName_ = name;
    return db;
}

QSqlDatabase& StoreConnection::ensureOpen() {
    if (!db_) db_ = open(currentPath());
    return *db_;
}

void StoreConnection::close() {
    if (!db_) return;
    db_->close();
    db_.reset();
    QSqlDatabase::removeDatabase(connectionName_);
    connectionName_.clear();
}

void StoreConnection::switchUser(const QString& userId) {
    if (userId == userId_ && db_) return;
    close();
    userId_ = userId;
    ensureOpen();
}

bool StoreConnection::closeForLogout() {
    const bool wasOpen = db_.has_value();
    if (wasOpen) {
        execSql(*db_, QStringLiteral("DELETE FROM friends"));
        // The version says which friends the table holds: with the rows gone, the
        // next sign-in must sync from the start, or it finds "no changes".
        execSql(*db_, QStringLiteral("DELETE FROM sync_state WHERE key = 'friend_sync_version'"));
        close();
    }
    userId_.clear();
    return wasOpen;
}

}  // namespace zelvora::store
