#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <optional>

namespace zelvora {
class DatabaseService;
}

namespace zelvora::sync {

// A person's public name and picture as one source gave them; a field the
// source did not carry is nullopt.
struct PersonChange {
    QString userId;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
};

// The session's latest names and pictures of other people, gathered from
// every source that carries them: pushed profile changes, the friend list
// sync, conversation updates and group member lists. Every view that shows a
// person listens to personChanged and re-reads that person, so a new name
// or picture reaches list rows, headers, bubbles and member grids alike.
class People : public QObject {
    Q_OBJECT
public:
    explicit People(DatabaseService& db, QObject* parent = nullptr);

    [[nodiscard]] std::optional<QString> displayName(const QString& userId) const;
    [[nodiscard]] std::optional<QString> avatarUrl(const QString& userId) const;

    // A change the server announced: always published.
    void announce(const PersonChange& change);
    // What a source happened to carry: published only where it differs from
    // a value known before (a first sight is no change).
    void observe(const PersonChange& change);
    // Reads the stored friends once the user's store is open: what was known
    // before this session, so that a later sync's other values are news.
    void learnStoredFriends();
    // The people a frame carries (profile changes, conversation updates,
    // member lists); other frames are passed by.
    void observeFrame(const QJsonObject& frame);

Q_SIGNALS:
    void personChanged(const zelvora::sync::PersonChange& change);

private:
    struct Face {
        std::optional<QString> displayName;
        std::optional<QString> avatarUrl;
    };
    void record(const PersonChange& change, bool announced);
    void observeMembers(const QJsonValue& list);
    QCoro::Task<void> readFriends();

    DatabaseService& db_;
    QHash<QString, Face> faces_;
    // The friends table as last read.
    QHash<QString, Face> storedFriends_;
};

}  // namespace zelvora::sync

Q_DECLARE_METATYPE(zelvora::sync::PersonChange)
