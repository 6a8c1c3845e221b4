// Group administration state: names and avatars, per-member remarks, saved
// flags and nicknames, leaving and disbanding, announcements and join requests.

#include <QJsonDocument>
#include <QUuid>

#include "dev_store.h"

namespace zelvora {

// Keeps the state behind running a group: its name and picture, each member's own settings for it,
// who joins and leaves, and the invite codes that lead to it. Most methods are a single statement,
// and many report through the affected row count or an empty result whether there was anything to
// act on. A join request starts with status 0 and is decided once; recording the decision does not
// add the member, which is a separate step. Lookups limited to type 1 ignore conversations of
// other kinds. A role of -1 stands for someone who is not a member.
int DevStore::memberRole(const QString& conversationId, const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT role FROM members WHERE conversation_id = ? AND"
                                " user_id = ?"),
                 {conversationId, userId});
    return q.next() ? q.value(0).toInt() : -1;
}

// Empty when the id is unknown or belongs to a conversation that is not a group.
QString DevStore::groupOwner(const QString& conversationId) const {
    Rows q = run(QStringLiteral("SELECT owner_id FROM conversations WHERE id = ? AND type = 1"),
                 {conversationId});
    return q.next() ? q.value(0).toString() : QString();
}

// info_updated_at moves in the same statement as the name, so the change and its time can't come
// apart. setGroupAvatar does the same.
bool DevStore::setGroupName(const QString& conversationId, const QString& name) {
    return run(QStringLiteral("UPDATE conversations SET name = ?, info_updated_at = ? WHERE id = ?"
                              " AND type = 1"),
               {name, stamp(), conversationId})
               .numRowsAffected() > 0;
}

bool DevStore::setGroupAvatar(const QString& conversationId, const QString& url) {
    return run(QStringLiteral("UPDATE conversations SET avatar = ?, info_updated_at = ?"
                              " WHERE id = ? AND type = 1"),
               {url, stamp(), conversationId})
               .numRowsAffected() > 0;
}

// The remark is a QVariant so that a null can clear it; groupMemberFields then sends JSON null
// rather than an empty text. For someone who is not a member no row matches and nothing happens.
void DevStore::setGroupMemberRemark(const QString& conversationId, const QString& userId,
                                    const QVariant& remark) {
    run(QStringLiteral("UPDATE members SET group_remark = ? WHERE conversation_id = ? AND"
                       " user_id = ?"),
        {remark, conversationId, userId});
}

void DevStore::setGroupSavedToContacts(const QString& conversationId, const QString& userId,
                                       bool saved) {
    run(QStringLiteral("UPDATE members SET saved_to_contacts = ? WHERE conversation_id = ? AND"
                       " user_id = ?"),
        {saved ? 1 : 0, conversationId, userId});
}

// A null nickname removes it, and memberList then leaves out the key. An empty string is a
// different value and would be sent as a nickname.
void DevStore::setGroupMemberNickname(const QString& conversationId, const QString& userId,
                                      const QVariant& nickname) {
    run(QStringLiteral("UPDATE members SET nickname = ? WHERE conversation_id = ? AND"
                       " user_id = ?"),
        {nickname, conversationId, userId});
}

QJsonObject DevStore::groupMemberFields(const QString& conversationId,
                                        const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT group_remark, saved_to_contacts FROM members WHERE"
                                " conversation_id = ? AND user_id = ?"),
                 {conversationId, userId});
    // An empty object marks a non-member, while a member without any settings still gets both
    // keys.
    if (!q.next()) return {};
    return QJsonObject{{"groupRemark", q.value(0).isNull() ? QJsonValue(QJsonValue::Null)
                                                           : QJsonValue(q.value(0).toString())},
                       {"savedToContacts", q.value(1).toInt() != 0}};
}

// Deletes the member row alone and leaves the conversation's owner_id as it is. False means the
// user was not a member.
bool DevStore::removeMember(const QString& conversationId, const QString& userId) {
    return run(QStringLiteral("DELETE FROM members WHERE conversation_id = ? AND user_id = ?"),
               {conversationId, userId})
               .numRowsAffected() > 0;
}

// The caller must pass a group's id: the type is checked in the last statement only, after the
// members and join requests have been deleted by conversation id.
void DevStore::deleteGroup(const QString& conversationId) {
    const Transaction transaction(*this);
    run(QStringLiteral("DELETE FROM members WHERE conversation_id = ?"), {conversationId});
    run(QStringLiteral("DELETE FROM group_join_requests WHERE conversation_id = ?"),
        {conversationId});
    run(QStringLiteral("DELETE FROM conversations WHERE id = ? AND type = 1"), {conversationId});
}

QString DevStore::groupAnnouncementText(const QString& conversationId) const {
    Rows q = run(QStringLiteral("SELECT announcement FROM conversations WHERE id = ? AND"
                                " type = 1"),
                 {conversationId});
    return q.next() ? q.value(0).toString() : QString();
}

// The announcement column holds either a JSON array of records or plain text, and the parse
// decides which. "Meeting at 5" is not JSON and becomes one record, while text made of spaces
// alone gives an empty list.
QJsonArray DevStore::groupAnnouncementList(const QString& conversationId) const {
    const QString text = groupAnnouncementText(conversationId);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isArray()) return doc.array();
    if (text.trimmed().isEmpty()) return {};
    // A plain announcement of older data becomes the list's one record.
    return QJsonArray{QJsonObject{{"id", "legacy"},
                                  {"content", text},
                                  {"publisherId", QJsonValue::Null},
                                  {"publisherName", QJsonValue::Null},
                                  {"publisherAvatar", QJsonValue::Null},
                                  {"publishedAt", 0}}};
}

QString DevStore::addJoinRequest(const QString& conversationId, const QString& userId,
                                 const QString& message) {
    // Id128 yields 32 hex digits without dashes, of which the first 12 are kept, so an id is 14
    // characters long with its prefix.
    const QString id = QStringLiteral("jr") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    // Status 0 marks the request as waiting, the value that the pending lookups and
    // decideJoinRequest test for. A request already waiting is not looked for here;
    // pendingJoinRequestOf answers that beforehand.
    run(QStringLiteral("INSERT INTO group_join_requests(id, conversation_id, user_id, message,"
                       " status, created_at) VALUES(?, ?, ?, ?, 0, ?)"),
        {id, conversationId, userId, message, stamp()});
    return id;
}

QJsonArray DevStore::pendingJoinRequests(const QString& conversationId) const {
    // Oldest request first. The LEFT JOIN keeps a request whose user has no row any more, with an
    // empty name and picture.
    Rows q = run(QStringLiteral("SELECT r.id, r.user_id, u.display_name, u.avatar_url, r.message,"
                                " r.status, r.created_at FROM group_join_requests r LEFT JOIN"
                                " users u ON u.id = r.user_id WHERE r.conversation_id = ? AND"
                                " r.status = 0 ORDER BY r.created_at, r.id"),
                 {conversationId});
    QJsonArray out;
    while (q.next()) {
        out.append(QJsonObject{{"requestId", q.value(0).toString()},
                               {"conversationId", conversationId},
                               {"applicantId", q.value(1).toString()},
                               {"applicantName", q.value(2).toString()},
                               {"applicantAvatar", q.value(3).toString()},
                               {"message", q.value(4).toString()},
                               {"status", q.value(5).toInt()},
                               {"createdAt", q.value(6).toLongLong()}});
    }
    return out;
}

// ---- membership ------------------------------------------------------------------
QStringList DevStore::addMembers(const QString& conversationId, const QStringList& userIds) {
    // Collects just the users really inserted, in the order given, so the caller can announce the
    // new members and no others.
    QStringList added;
    if (conversationType(conversationId) != 1) return added;
    // One time is taken for the whole batch. Members added together share joined_at, and
    // memberList then orders them by user id.
    const qint64 now = stamp();
    const Transaction transaction(*this);
    for (const QString& u : userIds) {
        // Skips empty ids, repeats within the call, unknown users and present members. With u2
        // already in the group, the input u1, u1, u2 adds u1 once.
        if (u.isEmpty() || added.contains(u) || user(u).isEmpty() || isMember(conversationId, u))
            continue;
        run(QStringLiteral("INSERT INTO members(conversation_id, user_id, role, joined_at)"
                           " VALUES(?, ?, 0, ?)"),
            {conversationId, u, now});
        added.append(u);
    }
    return added;
}

// Finds a request in whatever state it is, so the caller has to look at the status to know whether
// it is still open.
std::optional<QJsonObject> DevStore::joinRequest(const QString& requestId) const {
    Rows q = run(QStringLiteral("SELECT conversation_id, user_id, status FROM group_join_requests"
                                " WHERE id = ?"),
                 {requestId});
    if (!q.next()) return std::nullopt;
    return QJsonObject{{"conversationId", q.value(0).toString()},
                       {"userId", q.value(1).toString()},
                       {"status", q.value(2).toInt()}};
}

// The status = 0 condition makes the first decision final: a second call matches no row and
// returns false. Callers should add the member only after a true result, or two decisions could
// both act.
bool DevStore::decideJoinRequest(const QString& requestId, int status) {
    Rows q = run(QStringLiteral("UPDATE group_join_requests SET status = ? WHERE id = ? AND"
                                " status = 0"),
                 {status, requestId});
    return q.numRowsAffected() > 0;
}

QString DevStore::pendingJoinRequestOf(const QString& conversationId, const QString& userId) const {
    // If several requests are waiting, the oldest is returned.
    Rows q = run(QStringLiteral("SELECT id FROM group_join_requests WHERE conversation_id = ? AND"
                                " user_id = ? AND status = 0 ORDER BY created_at LIMIT 1"),
                 {conversationId, userId});
    return q.next() ? q.value(0).toString() : QString();
}

// The time set here takes precedence in memberLastActive, even over a newer message.
void DevStore::setMemberLastActive(const QString& conversationId, const QString& userId,
                                   qint64 ms) {
    run(QStringLiteral("INSERT OR REPLACE INTO member_activity(conversation_id, user_id, at)"
                       " VALUES(?, ?, ?)"),
        {conversationId, userId, ms});
}

// Three sources are tried in order: the time set explicitly, the member's newest message here,
// then the time of joining. With nothing set, messages at 100 and 250 and a join at 50, the result
// is 250; without messages it is 50.
qint64 DevStore::memberLastActive(const QString& conversationId, const QString& userId,
                                  qint64 joinedAt) const {
    Rows set = run(QStringLiteral("SELECT at FROM member_activity WHERE conversation_id = ? AND"
                                  " user_id = ?"),
                   {conversationId, userId});
    if (set.next()) return set.value(0).toLongLong();
    Rows q = run(QStringLiteral("SELECT MAX(created_at) FROM messages WHERE conversation_id = ? AND"
                                " sender_id = ?"),
                 {conversationId, userId});
    // MAX over no messages still returns one row, holding NULL, so next() alone would report 0 for
    // a member who never wrote.
    if (q.next() && !q.value(0).isNull()) return q.value(0).toLongLong();
    return joinedAt;
}

void DevStore::addGroupInviteCode(const QString& code, const QString& conversationId,
                                  const QString& generatorId, qint64 expiresAt) {
    run(QStringLiteral("INSERT OR REPLACE INTO group_invite_codes(code, conversation_id,"
                       " generator_id, expires_at) VALUES(?, ?, ?, ?)"),
        {code, conversationId, generatorId, expiresAt});
}

std::optional<QJsonObject> DevStore::groupInviteCode(const QString& code) const {
    Rows q = run(QStringLiteral("SELECT conversation_id, generator_id, expires_at FROM"
                                " group_invite_codes WHERE code = ?"),
                 {code});
    if (!q.next()) return std::nullopt;
    // The expiry is passed on without being compared with the current time, so an expired code is
    // still found and the caller has to check it.
    return QJsonObject{{"conversationId", q.value(0).toString()},
                       {"generatorId", q.value(1).toString()},
                       {"expiresAt", q.value(2).toLongLong()}};
}

}  // namespace zelvora
