// The group member list, group settings, announcements and member roles.

#include <QJsonDocument>

#include "dev_store.h"

namespace zelvora {

// Reads and changes what belongs to a group as a whole: its members, its settings and who holds
// which role. Settings live as columns of the conversation row, and one table maps each wire key
// to its column and kind, so that a change is checked, compared with the current state and written
// from the same description. The muted members are stored among those settings, which is why the
// member list has to read them before it can mark anyone as muted. Roles are kept on the member
// rows while the owner is also named on the conversation, and a handover must update both.
QJsonArray DevStore::memberList(const QString& conversationId) const {
    const QJsonArray muted = groupSettings(conversationId).value("mutedMembers").toArray();
    Rows q =
        run(QStringLiteral("SELECT m.user_id, u.display_name, u.avatar_url, m.nickname, m.role,"
                           " m.joined_at FROM members m LEFT JOIN users u ON u.id = m.user_id"
                           " WHERE m.conversation_id = ? ORDER BY m.role DESC, m.joined_at,"
                           " m.user_id"),
            {conversationId});
    QJsonArray out;
    while (q.next()) {
        QJsonObject member{{"userId", q.value(0).toString()},
                           {"displayName", q.value(1).toString()},
                           {"avatarUrl", q.value(2).toString()},
                           {"role", q.value(4).toInt()},
                           {"isMuted", muted.contains(q.value(0).toString())},
                           {"lastActiveAt", memberLastActive(conversationId, q.value(0).toString(),
                                                             q.value(5).toLongLong())}};
        // No nickname set: the key is left out, so readers fall back to the name.
        if (!q.value(3).isNull()) member.insert("myNickname", q.value(3).toString());
        out.append(member);
    }
    return out;
}

// ---- group state ---------------------------------------------------------------------

namespace {
// Wire key, column, kind: 'b' bool stored 0/1, 'i' int, 'l' list of user ids as JSON text.
struct SettingColumn {
    const char* key;
    const char* column;
    char kind;
};
// These are the keys setGroupSettings accepts; the announcement is missing because it has its own
// setter. A new entry also needs its column in groupSettings, since new values are compared with
// what that returns.
const SettingColumn kSettings[] = {
    {"muteAll", "mute_all", 'b'},           {"blockLinks", "block_links", 'b'},
    {"mutedMembers", "muted_members", 'l'}, {"addFriendMode", "add_friend_mode", 'i'},
    {"joinMode", "join_mode", 'i'},         {"historyVisible", "history_visible", 'b'},
};

// JSON numbers are doubles here, so 3 and 3.0 both pass. For 3.5, toInteger falls back to 0, the
// comparison fails and the value is refused.
bool isWholeNumber(const QJsonValue& v) {
    return v.isDouble() && v.toDouble() == double(v.toInteger());
}
}  // namespace

// An empty object means that no group has this id, as a found group yields all its keys.
// setGroupSettings relies on this.
QJsonObject DevStore::groupSettings(const QString& conversationId) const {
    Rows q = run(QStringLiteral("SELECT mute_all, block_links, muted_members, add_friend_mode,"
                                " join_mode, history_visible, announcement FROM conversations"
                                " WHERE id = ? AND type = 1"),
                 {conversationId});
    if (!q.next()) return {};
    return QJsonObject{
        {"muteAll", q.value(0).toInt() != 0},
        {"blockLinks", q.value(1).toInt() != 0},
        {"mutedMembers", QJsonDocument::fromJson(q.value(2).toByteArray()).array()},
        {"addFriendMode", q.value(3).toInt()},
        {"joinMode", q.value(4).toInt()},
        {"historyVisible", q.value(5).toInt() != 0},
        {"announcement", q.value(6).toString()},
    };
}

std::optional<QJsonObject> DevStore::setGroupSettings(const QString& conversationId,
                                                      const QJsonObject& settings) {
    // Serves as the existence check and as the baseline that new values are compared with.
    const QJsonObject current = groupSettings(conversationId);
    if (current.isEmpty()) return std::nullopt;
    // Every key is checked before anything is written.
    QList<QPair<const SettingColumn*, QJsonValue>> writes;
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const SettingColumn* column = nullptr;
        for (const SettingColumn& c : kSettings)
            if (it.key() == QLatin1String(c.key)) column = &c;
        // One unknown key refuses the whole request, including its valid keys.
        if (!column) return std::nullopt;
        const QJsonValue v = *it;
        const bool fits = column->kind == 'b'   ? v.isBool()
                          : column->kind == 'i' ? isWholeNumber(v)
                                                : v.isArray();
        if (!fits) return std::nullopt;
        if (column->kind == 'l') {
            for (const QJsonValue& id : v.toArray())
                if (!id.isString()) return std::nullopt;
        }
        // Values that are already set are dropped. With muteAll already true and joinMode 0, a
        // request for muteAll true and joinMode 1 writes and returns joinMode alone. Lists compare
        // by order too, so the same ids in another order count as a change.
        if (current.value(it.key()) != v) writes.append({column, v});
    }
    // Stays empty when nothing differed, which is a success and distinct from the nullopt of a
    // refused request.
    QJsonObject changed;
    for (const auto& [column, v] : writes) {
        const QVariant stored =
            column->kind == 'b'   ? QVariant(v.toBool() ? 1 : 0)
            : column->kind == 'i' ? QVariant(v.toInteger())
                                  : QVariant(QString::fromUtf8(
                                        QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)));
        // SQL placeholders can't stand for column names, so the name is joined into the text. It
        // comes from kSettings, never from the request's key; the value is bound.
        run(QStringLiteral("UPDATE conversations SET ") + QLatin1String(column->column) +
                QStringLiteral(" = ? WHERE id = ?"),
            {stored, conversationId});
        changed.insert(QLatin1String(column->key), v);
    }
    return changed;
}

// False means that no group has this id. Writing the same text again still returns true, because
// the row is matched.
bool DevStore::setGroupAnnouncement(const QString& conversationId, const QString& text) {
    return run(QStringLiteral("UPDATE conversations SET announcement = ? WHERE id = ? AND"
                              " type = 1"),
               {text, conversationId})
               .numRowsAffected() > 0;
}

bool DevStore::setMemberRole(const QString& conversationId, const QString& userId, int role) {
    // Role 2 is the owner, 1 an admin and 0 an ordinary member. The target must already belong to
    // the group.
    if (role < 0 || role > 2 || conversationType(conversationId) != 1 ||
        !isMember(conversationId, userId))
        return false;
    Rows owner =
        run(QStringLiteral("SELECT owner_id FROM conversations WHERE id = ?"), {conversationId});
    const QString ownerId = owner.next() ? owner.value(0).toString() : QString();
    // Asking for role 2 for the present owner succeeds without a write; a lower role is refused,
    // since it would leave the group without an owner.
    if (userId == ownerId) return role == 2;  // a group keeps its owner until handed over
    const Transaction transaction(*this);
    if (role == 2) {
        // Handing the group over: the previous owner becomes an ordinary member.
        run(QStringLiteral("UPDATE members SET role = 0 WHERE conversation_id = ? AND"
                           " user_id = ?"),
            {conversationId, ownerId});
        // owner_id and the member's role 2 say the same thing in two tables and must move
        // together. If A owns the group and B gets role 2, A drops to 0, owner_id becomes B, and
        // the update below gives B the 2.
        run(QStringLiteral("UPDATE conversations SET owner_id = ? WHERE id = ?"),
            {userId, conversationId});
    }
    run(QStringLiteral("UPDATE members SET role = ? WHERE conversation_id = ? AND user_id = ?"),
        {role, conversationId, userId});
    return true;
}

// The owner has role 2 and is therefore not in this list.
QJsonArray DevStore::adminIds(const QString& conversationId) const {
    Rows q = run(QStringLiteral("SELECT user_id FROM members WHERE conversation_id = ? AND"
                                " role = 1 ORDER BY joined_at, user_id"),
                 {conversationId});
    QJsonArray out;
    while (q.next()) out.append(q.value(0).toString());
    return out;
}

}  // namespace zelvora
