// The profile fields a user edits in "/api/user/update".

#include "dev_store.h"

namespace zelvora {

// Returns true only when at least one column was written. An unknown user and a change whose
// values all equal the stored ones both give false, so callers can't tell those two apart.
bool DevStore::updateProfile(const QString& userId, const ProfileChange& change) {
    bool changed = false;
    const QJsonObject before = user(userId);
    if (before.isEmpty()) return false;
    Transaction transaction(*this);
    // The column name is joined into the SQL because a placeholder can only stand for a value; it
    // must therefore stay a literal from the calls below. A value equal to the stored one is
    // skipped and leaves `changed` alone.
    const auto set = [&](const char* column, const char* key, const QVariant& value) {
        if (before.value(QLatin1String(key)).toVariant() == value) return;
        run(QStringLiteral("UPDATE users SET ") + QLatin1String(column) +
                QStringLiteral(" = ? WHERE id = ?"),
            {value, userId});
        changed = true;
    };
    if (change.displayName) set("display_name", "displayName", *change.displayName);
    if (change.gender) set("gender", "gender", *change.gender);
    if (change.bio) set("bio", "bio", *change.bio);
    if (change.avatarUrl) set("avatar_url", "avatarUrl", *change.avatarUrl);
    return changed;
}

// Friends come first in their own order, then other members of shared conversations by id.
QStringList DevStore::acquaintances(const QString& userId) const {
    QStringList out = friendIds(userId);
    Rows q = run(QStringLiteral("SELECT DISTINCT other.user_id FROM members mine JOIN members other"
                                " ON other.conversation_id = mine.conversation_id"
                                " WHERE mine.user_id = ? AND other.user_id != ?"
                                " ORDER BY other.user_id"),
                 {userId, userId});
    while (q.next())
        if (const QString id = q.value(0).toString(); !out.contains(id)) out.append(id);
    // The query already leaves the user out, so this matters only for what friendIds() returned.
    out.removeAll(userId);
    return out;
}

}  // namespace zelvora
