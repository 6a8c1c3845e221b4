/*
 * Keeps the latest known name and picture per person and signals when they change. observeFrame
 * and readFriends turn frames and stored friend rows into PersonChange values, and record merges
 * these into faces_, which displayName and avatarUrl read. storedFriends_ separately holds the
 * friend rows as last read, so that a reread can tell a changed row from one that merely differs
 * from a push. The first sight of a friend row is taken in silently; later differences are
 * announced.
 */
#include "sync/people.h"

#include <QJsonArray>
#include <QPointer>
#include <QVariantMap>
#include <exception>

#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/change_feed.h"
#include "store/database_service.h"

namespace zelvora::sync {
namespace {

// Ids may come as JSON numbers; they become decimal text so that 42 and "42" name the same person.
QString idText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return {};
}

// A value of another type counts as not carried, while an empty string is a value and can replace
// a known one.
std::optional<QString> textIn(const QJsonObject& o, const char* key) {
    const auto it = o.constFind(QLatin1String(key));
    if (it == o.constEnd() || !it->isString()) return std::nullopt;
    return it->toString();
}

std::optional<QString> textIn(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QLatin1String(key));
    if (v.typeId() != QMetaType::QString) return std::nullopt;
    return v.toString();
}

}  // namespace

People::People(DatabaseService& db, QObject* parent) : QObject(parent), db_(db) {
    qRegisterMetaType<PersonChange>();
    // A friend sync that writes other values than the stored ones is a
    // change to announce.
    connect(&db_.changeFeed(), &store::ChangeFeed::friendsChanged, this,
            [this] { [[maybe_unused]] auto read = readFriends(); });
}

void People::learnStoredFriends() {
    // The task is not awaited: readFriends runs on by itself and catches store errors.
    [[maybe_unused]] auto read = readFriends();
}

std::optional<QString> People::displayName(const QString& userId) const {
    const auto it = faces_.constFind(userId);
    // An unknown person and one whose name was not told both give nullopt.
    return it == faces_.constEnd() ? std::nullopt : it->displayName;
}

std::optional<QString> People::avatarUrl(const QString& userId) const {
    const auto it = faces_.constFind(userId);
    return it == faces_.constEnd() ? std::nullopt : it->avatarUrl;
}

void People::announce(const PersonChange& change) {
    record(change, true);
}

void People::observe(const PersonChange& change) {
    record(change, false);
}

void People::record(const PersonChange& change, bool announced) {
    // A change with no id or with neither field stops here, before the lookup below would insert
    // an empty entry for it.
    if (change.userId.isEmpty() || (!change.displayName && !change.avatarUrl)) return;
    Face& face = faces_[change.userId];
    PersonChange out{change.userId, std::nullopt, std::nullopt};
    if (change.displayName && face.displayName != change.displayName) {
        // With "Ann" known, observing "Anna" puts the name in the signal; with no name known,
        // observing "Ann" just stores it.
        if (announced || face.displayName) out.displayName = change.displayName;
        face.displayName = change.displayName;
    }
    if (change.avatarUrl && face.avatarUrl != change.avatarUrl) {
        if (announced || face.avatarUrl) out.avatarUrl = change.avatarUrl;
        face.avatarUrl = change.avatarUrl;
    }
    if (announced) {
        // An announcement is the whole news even where it repeats a value.
        out.displayName = change.displayName;
        out.avatarUrl = change.avatarUrl;
    }
    // Sent after face is updated, so a listener that rereads the person gets the new values. face
    // is not used afterwards, since a slot calling back in may insert into faces_ and invalidate
    // the reference.
    if (out.displayName || out.avatarUrl) Q_EMIT personChanged(out);
}

void People::observeFrame(const QJsonObject& frame) {
    const QString type = frame.value(QLatin1String("type")).toString();
    const QJsonValue dataValue = frame.value(QLatin1String("data"));
    // Data that is no object gives an empty one; the id is then empty and record drops the change.
    const QJsonObject data = dataValue.toObject();
    if (type == QLatin1String("profile_updated")) {
        announce({idText(data.value(QLatin1String("userId"))), textIn(data, "displayName"),
                  textIn(data, "avatarUrl")});
    } else if (type == QLatin1String("conversation_updated")) {
        // A one-to-one conversation's peer fields describe the peer.
        observe({idText(data.value(QLatin1String("peerUserId"))), textIn(data, "peerUserName"),
                 textIn(data, "peerUserAvatar")});
    } else if (type == QLatin1String("conversation_list_response") && dataValue.isArray()) {
        for (const QJsonValue& c : dataValue.toArray()) {
            const QJsonObject row = c.toObject();
            observe({idText(row.value(QLatin1String("peerUserId"))), textIn(row, "peerUserName"),
                     textIn(row, "peerUserAvatar")});
        }
    } else if (type == QLatin1String("group_members_response")) {
        observeMembers(dataValue);
    } else if (type == QLatin1String("group_member_joined")) {
        observeMembers(data.value(QLatin1String("newMembers")));
    }
}

void People::observeMembers(const QJsonValue& list) {
    if (!list.isArray()) return;
    for (const QJsonValue& m : list.toArray()) {
        const QJsonObject member = m.toObject();
        observe({idText(member.value(QLatin1String("userId"))), textIn(member, "displayName"),
                 textIn(member, "avatarUrl")});
    }
}

QCoro::Task<void> People::readFriends() {
    QPointer<People> self(this);
    QVariantList friends;
    try {
        friends = co_await db_.auxiliary().getFriends();
    } catch (const std::exception& e) {
        // A failed read leaves faces_ and storedFriends_ as they were.
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("friends read failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self) co_return;
    for (const QVariant& item : std::as_const(friends)) {
        const QVariantMap f = item.toMap();
        QString id = textIn(f, "userId").value_or(QString());
        // textIn takes strings only; an id held as a number is converted here.
        if (id.isEmpty()) id = f.value(QStringLiteral("userId")).toString();
        if (id.isEmpty()) continue;
        const PersonChange row{id, textIn(f, "displayName"), textIn(f, "avatarUrl")};
        // Measured against the table's own earlier values: a push newer than
        // the table is not undone by a reread of an unchanged row.
        const auto before = storedFriends_.constFind(id);
        if (before == storedFriends_.constEnd()) {
            // A first sight only fills what no fresher source has told.
            Face& face = faces_[id];
            if (!face.displayName) face.displayName = row.displayName;
            if (!face.avatarUrl) face.avatarUrl = row.avatarUrl;
        } else if (before->displayName != row.displayName || before->avatarUrl != row.avatarUrl) {
            // If the table goes from "Ann" to "Annie", the name is announced even over a pushed
            // one. A field the row no longer carries passes as nullopt, so its known value stays.
            record({id, before->displayName != row.displayName ? row.displayName : std::nullopt,
                    before->avatarUrl != row.avatarUrl ? row.avatarUrl : std::nullopt},
                   true);
        }
        // Stored after the comparison, because inserting may invalidate the iterator before.
        storedFriends_.insert(id, Face{row.displayName, row.avatarUrl});
    }
}

}  // namespace zelvora::sync
