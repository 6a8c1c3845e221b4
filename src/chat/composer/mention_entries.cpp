/*
 * Builds the mention list in one pass: the optional "everyone" entry, then the members in a
 * settled order, then the filter by query. Matching finds the query anywhere in the name, so "ob"
 * finds "Bob".
 */
#include "chat/composer/mention_entries.h"

#include <QSet>

namespace zelvora::chat {

QString mentionAllName() {
    return QStringLiteral("所有人");
}

QList<MentionEntry> mentionEntries(const messaging::MemberCache& members, const QStringList& order,
                                   const QString& myUserId, const QString& query,
                                   bool mayMentionAll) {
    QList<MentionEntry> out;
    const QString q = query.toLower();
    if (mayMentionAll && (q.isEmpty() || mentionAllName().contains(q)))
        out.append({QString::fromLatin1(kMentionAllId), mentionAllName(), {}, true});

    QStringList ids;
    ids.reserve(members.size());
    // Guards against an id listed twice in the order, and tells the next loop which members are
    // still to be added.
    QSet<QString> seen;
    for (const QString& id : order)
        if (members.contains(id) && !seen.contains(id)) {
            ids.append(id);
            seen.insert(id);
        }
    for (auto it = members.constBegin(); it != members.constEnd(); ++it)
        if (!seen.contains(it.key())) ids.append(it.key());

    for (const QString& key : std::as_const(ids)) {
        const messaging::ChatMember& m = members[key];
        if (m.userId == myUserId) continue;
        // An empty nickname is no nickname: the server sends "" for members
        // who set none, and the name would vanish.
        const QString name = messaging::memberDisplayName(&m).value_or(QString());
        // A member without a name is listed for an empty query but matches no other.
        if (!q.isEmpty() && !name.toLower().contains(q)) continue;
        out.append({m.userId, name, m.avatarUrl.value_or(QString()), false});
    }
    return out;
}

}  // namespace zelvora::chat
