#pragma once

#include <QJsonDocument>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace zelvora {

// A failure to write one of the account files; reaches the caller.
class AccountFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A small JSON file shared by every running instance. Writes replace the file
// atomically, and each read-modify-write holds a lock file beside it, so two
// instances changing it at once never lose each other's change.
class SharedJsonFile {
public:
    explicit SharedJsonFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    // The parsed document; nullopt when the file is missing or blank.
    // Throws AccountFileError when the text is not JSON.
    std::optional<QJsonDocument> read() const;

    // Runs `change` on the current document (nullopt when missing, blank or
    // unreadable) under the lock; when it returns a document, that is written.
    // Throws AccountFileError when the lock or the write fails.
    void update(
        const std::function<std::optional<QJsonDocument>(std::optional<QJsonDocument>)>& change);

    // Removes the file under the lock.
    void remove();

private:
    void write(const QJsonDocument& doc);
    QString path_;
};

}  // namespace zelvora
