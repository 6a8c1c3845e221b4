#include <QJsonArray>

#include "dev_server.h"
#include "dev_server_p.h"

namespace zelvora {

bool DevServer::loadSeed(const QJsonObject& seed) {
    auto fail = [this](const QString& why) {
        d->lastError = QStringLiteral("seed: ") + why;
        return false;
    };
    auto idOf = [this](const QJsonValue& name) { return userIdByName(name.toString()); };

    // A database seeded before (its first user exists) is left as it is.
    const QJsonArray users = seed.value("users").toArray();
    if (!users.isEmpty() &&
        !userIdByName(users.at(0).toObject().value("username").toString()).isEmpty())
        return true;
    for (const QJsonValue& v : users) {
        const QJsonObject u = v.toObject();
        const QString name = u.value("username").toString();
        if (name.isEmpty() || u.value("password").toString().isEmpty())
            return fail(QStringLiteral("every user needs a username and a password"));
        if (!userIdByName(name).isEmpty()) continue;  // loading twice keeps the first
        addUser(name, u.value("password").toString(), u.value("displayName").toString(),
                u.value("avatarUrl").toString());
    }
    for (const QJsonValue& v : seed.value("friendships").toArray()) {
        const QJsonArray pair = v.toArray();
        const QString a = idOf(pair.at(0)), b = idOf(pair.at(1));
        if (a.isEmpty() || b.isEmpty())
            return fail(QStringLiteral("friendship names an unknown user"));
        addFriendship(a, b);
    }
    for (const QJsonValue& v : seed.value("friendRequests").toArray()) {
        const QJsonObject r = v.toObject();
        const QString a = idOf(r.value("from")), b = idOf(r.value("to"));
        if (a.isEmpty() || b.isEmpty())
            return fail(QStringLiteral("request names an unknown user"));
        addFriendRequest(a, b, r.value("message").toString());
    }
    // One-to-one conversations of users who are not (yet) friends.
    for (const QJsonValue& v : seed.value("conversations").toArray()) {
        const QJsonArray pair = v.toArray();
        const QString a = idOf(pair.at(0)), b = idOf(pair.at(1));
        if (a.isEmpty() || b.isEmpty() || a == b)
            return fail(QStringLiteral("conversation names an unknown user"));
        addDirectConversation(a, b);
    }
    QHash<QString, QString> groups;
    for (const QJsonValue& v : seed.value("groups").toArray()) {
        const QJsonObject g = v.toObject();
        const QString owner = idOf(g.value("owner"));
        if (owner.isEmpty()) return fail(QStringLiteral("group owner is unknown"));
        QStringList members;
        for (const QJsonValue& m : g.value("members").toArray()) {
            const QString id = idOf(m);
            if (id.isEmpty()) return fail(QStringLiteral("group member is unknown"));
            members.append(id);
        }
        groups.insert(g.value("name").toString(),
                      addGroup(g.value("name").toString(), owner, members));
    }
    for (const QJsonValue& v : seed.value("messages").toArray()) {
        const QJsonObject m = v.toObject();
        const QString from = idOf(m.value("from"));
        QString conversation;
        if (m.contains("group"))
            conversation = groups.value(m.value("group").toString());
        else if (const QString to = idOf(m.value("to")); !to.isEmpty() && !from.isEmpty())
            conversation = addDirectConversation(from, to);
        if (from.isEmpty() || conversation.isEmpty())
            return fail(QStringLiteral("message names an unknown sender or conversation"));
        addMessage(conversation, from, m.value("content").toString(),
                   m.value("contentType").toInt(0));
    }
    return true;
}

}  // namespace zelvora
