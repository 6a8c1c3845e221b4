#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace zelvora::store {

// The connection state of the store: the current user, the file it names and
// the cached open connection. Used from one thread only (the database
// thread); the connection belongs to that thread.
class StoreConnection {
public:
    // `connectionPrefix` keeps connection names of several stores apart.
    StoreConnection(QString directory, QString connectionPrefix);
    ~StoreConnection();
    StoreConnection(const StoreConnection&) = delete;
    StoreConnection& operator=(const StoreConnection&) = delete;

    // The cached connection, opened on first use; throws DatabaseError when
    // the file cannot be opened, created or upgraded (nothing is cached then).
    QSqlDatabase& ensureOpen();
    // Nothing when `userId` is current and open; else closes and opens the
    // user's file.
    void switchUser(const QString& userId);
    // Empties the friends table (and forgets its sync version), closes, and
    // forgets the user; true when a file was open (and its friends emptied).
    bool closeForLogout();
    // Closes without touching any table (shutdown).
    void close();

    bool isOpen() const { return db_.has_value(); }
    QString currentUserId() const { return userId_; }
    QString currentPath() const;
    QString directory() const { return directory_; }

    static QString fileNameFor(const QString& userId);

private:
    QSqlDatabase open(const QString& path);
    // The schema version of an existing file, read over a read-only
    // connection; 0 for a missing or unreadable file.
    int readVersion(const QString& path);

    QString directory_;
    QString prefix_;
    QString userId_;
    QString connectionName_;
    std::optional<QSqlDatabase> db_;
};

}  // namespace zelvora::store
