#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace zelvora {

// One account that has signed in on this computer, offered again on the
// login page.
struct SavedAccount {
    QString userId;
    QString username;
    QString displayName;
    std::optional<QString> avatarUrl;
    QDateTime lastLoginAt;  // local time

    QJsonObject toJson() const;
    // Empty result when a key is missing or of the wrong type; `error` says why.
    static std::optional<SavedAccount> fromJson(const QJsonObject& o, QString* error = nullptr);

    // Local time as ISO-8601 without a zone, with milliseconds.
    static QString formatTime(const QDateTime& t);
    static QDateTime parseTime(const QString& text);

    bool operator==(const SavedAccount&) const = default;
};

}  // namespace zelvora
