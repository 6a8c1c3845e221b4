// Moments posts, likes, comments and the per-user moments settings.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "dev_server_p.h"

namespace zelvora {

namespace {

// Stores moments with their likes and comments, decides who may see them, and keeps each user's
// range, cover, unread mark and badge. canSeeMoment is the gate: timelines, likes, new comments
// and the unread count of friends' posts go through it, while moment builds the JSON without
// asking who is looking. Lists walk the post ids newest first, drop what the viewer may not see
// and only then count pages. The settings share one row per user, and each setter changes just its
// own column.
constexpr qint64 kMomentsDayMs = 24LL * 60 * 60 * 1000;

// Anything other than an array or object becomes empty text, which devMomentJsonValue reads back
// as null. An empty array is still written as [] and so stays an array.
QString devMomentJsonText(const QJsonValue& v) {
    if (v.isArray())
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return {};
}

// Empty and unparsable text both give null, so callers need no separate error path.
QJsonValue devMomentJsonValue(const QString& text) {
    if (text.isEmpty()) return QJsonValue(QJsonValue::Null);
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isArray()) return doc.array();
    if (doc.isObject()) return doc.object();
    return QJsonValue(QJsonValue::Null);
}

// How far back a range lets others look; -1: everything.
qint64 devMomentRangeMs(const QString& range) {
    // Zero moves the cutoff in canSeeMoment up to the present moment, so older posts are closed to
    // others. It must stay distinct from -1, which lifts the limit.
    if (range == QLatin1String("none")) return 0;
    if (range == QLatin1String("3days")) return 3 * kMomentsDayMs;
    if (range == QLatin1String("7days")) return 7 * kMomentsDayMs;
    // This is 2,592,000,000 ms, more than a 32-bit int can hold, which is why the day constant is
    // 64-bit.
    if (range == QLatin1String("30days")) return 30 * kMomentsDayMs;
    // Both "all", the default of momentsRange, and any unknown text end up here, as
    // setMomentsRange stores its text unchecked.
    return -1;
}

}  // namespace

// Visibility is brought down to two exact spellings, because canSeeMoment compares with "PRIVATE"
// literally: "private" is stored as PRIVATE, while any other word, or none, becomes PUBLIC.
// Returns the new id, which is random and says nothing about order.
QString DevStore::addMoment(const QString& userId, const QString& content, const QJsonArray& medias,
                            const QJsonValue& location, const QString& visibility,
                            qint64 createdAt) {
    const QString id = QStringLiteral("mom_") + randomHex(8);
    run(QStringLiteral("INSERT INTO moments(id, user_id, content, medias, location, visibility,"
                       " created_at) VALUES(?, ?, ?, ?, ?, ?, ?)"),
        {id, userId, content, devMomentJsonText(medias), devMomentJsonText(location),
         visibility.toUpper() == QLatin1String("PRIVATE") ? QStringLiteral("PRIVATE")
                                                          : QStringLiteral("PUBLIC"),
         createdAt > 0 ? createdAt : stamp()});
    return id;
}

// Returns an empty string for an unknown moment; deleteMoment relies on that.
QString DevStore::momentAuthor(const QString& momentId) const {
    Rows q = run(QStringLiteral("SELECT user_id FROM moments WHERE id = ?"), {momentId});
    return q.next() ? q.value(0).toString() : QString();
}

// Makes no visibility check, so a caller acting for a viewer must ask canSeeMoment first, as
// timeline and userMoments do. Display names are looked up at read time and follow later renames.
std::optional<QJsonObject> DevStore::moment(const QString& momentId) const {
    Rows q = run(QStringLiteral("SELECT id, user_id, content, medias, location, visibility,"
                                " created_at FROM moments WHERE id = ?"),
                 {momentId});
    if (!q.next()) return std::nullopt;
    const QString author = q.value(1).toString();
    // This local hides the method of the same name, so the later lookups have to be written
    // this->user.
    const QJsonObject user = this->user(author);
    QJsonObject m{{"id", q.value(0).toString()},
                  {"userId", author},
                  {"userAvatarUrl", user.value("avatarUrl").toString()},
                  {"userDisplayName", user.value("displayName").toString()},
                  {"content", q.value(2).toString()},
                  {"location", devMomentJsonValue(q.value(4).toString())},
                  {"visibilityType", q.value(5).toString()},
                  {"createdAt", q.value(6).toLongLong()}};
    const QJsonValue medias = devMomentJsonValue(q.value(3).toString());
    // Clients get an array even when the stored text is empty or unreadable.
    m.insert("medias", medias.isArray() ? medias : QJsonArray());
    QJsonArray likes;
    // Ids are random, so as the second sort key they only keep entries with equal times in a fixed
    // order.
    Rows l = run(QStringLiteral("SELECT id, user_id, created_at FROM moment_likes"
                                " WHERE moment_id = ? ORDER BY created_at, id"),
                 {momentId});
    while (l.next())
        likes.append(QJsonObject{
            {"id", l.value(0).toString()},
            {"userId", l.value(1).toString()},
            {"userDisplayName", this->user(l.value(1).toString()).value("displayName").toString()},
            {"createdAt", l.value(2).toLongLong()}});
    m.insert("likes", likes);
    QJsonArray comments;
    Rows c = run(QStringLiteral("SELECT id, user_id, reply_to, content, created_at FROM"
                                " moment_comments WHERE moment_id = ? ORDER BY created_at, id"),
                 {momentId});
    while (c.next()) {
        const QString replyTo = c.value(2).toString();
        // Both reply fields start as null and are filled only when the comment answers somebody,
        // so the keys are present either way.
        QJsonObject comment{
            {"id", c.value(0).toString()},
            {"userId", c.value(1).toString()},
            {"userDisplayName", this->user(c.value(1).toString()).value("displayName").toString()},
            {"replyToUserId", QJsonValue(QJsonValue::Null)},
            {"replyToUserDisplayName", QJsonValue(QJsonValue::Null)},
            {"content", c.value(3).toString()},
            {"createdAt", c.value(4).toLongLong()}};
        if (!replyTo.isEmpty()) {
            comment.insert("replyToUserId", replyTo);
            comment.insert("replyToUserDisplayName",
                           this->user(replyTo).value("displayName").toString());
        }
        comments.append(comment);
    }
    m.insert("comments", comments);
    return m;
}

// An unknown moment can't be seen, which lets callers use this as their existence check too.
bool DevStore::canSeeMoment(const QString& viewerId, const QString& momentId) const {
    Rows q = run(QStringLiteral("SELECT user_id, visibility, created_at FROM moments WHERE id = ?"),
                 {momentId});
    if (!q.next()) return false;
    const QString author = q.value(0).toString();
    // This must come before the other tests, so that authors keep sight of their own private posts
    // and of those older than their range.
    if (author == viewerId) return true;
    if (q.value(1).toString() == QLatin1String("PRIVATE")) return false;
    if (!areFriends(viewerId, author)) return false;
    // The two relation checks run in opposite directions: first what the author set towards the
    // viewer, then what the viewer set towards the author. Either one hides the post.
    if (momentsRelation(author, viewerId).hideMyMoments) return false;
    if (momentsRelation(viewerId, author).hideHisMoments) return false;
    const qint64 range = devMomentRangeMs(momentsRange(author));
    if (range < 0) return true;
    // The window rolls with the clock and ignores calendar days. With "3days" the cutoff lies
    // 259,200,000 ms back, so a post from two days ago passes and one from four days ago does not.
    return q.value(2).toLongLong() >= QDateTime::currentMSecsSinceEpoch() - range;
}

// Visibility is tested while walking the rows and not in SQL, so skip and size count visible posts
// only and hidden ones leave no gaps in a page. A negative page is treated as the first.
QJsonArray DevStore::timeline(const QString& viewerId, int page, int size, bool* hasMore) const {
    QStringList authors = friendIds(viewerId);
    // Adds the viewer's own posts, and also keeps the IN list from being empty for a user without
    // friends.
    authors.append(viewerId);
    QVariantList binds;
    QStringList marks;
    // One placeholder per author, so three authors give "?,?,?" and the ids themselves are bound,
    // not pasted into the SQL.
    for (const QString& a : authors) {
        binds.append(a);
        marks.append(QStringLiteral("?"));
    }
    Rows q = run(QStringLiteral("SELECT id FROM moments WHERE user_id IN (") +
                     marks.join(QLatin1Char(',')) +
                     QStringLiteral(") ORDER BY created_at DESC, id DESC"),
                 binds);
    const qint64 skip = qint64(std::max(page, 0)) * size;
    qint64 seen = 0;
    QJsonArray out;
    if (hasMore) *hasMore = false;
    while (q.next()) {
        const QString id = q.value(0).toString();
        if (!canSeeMoment(viewerId, id)) continue;
        if (seen++ < skip) continue;
        // Reached only when a further visible post exists after a full page. For page 1 of size
        // 10, ten visible posts are skipped, the next ten are returned, and the 21st sets hasMore.
        if (out.size() == size) {
            if (hasMore) *hasMore = true;
            break;
        }
        if (auto m = moment(id)) out.append(*m);
    }
    return out;
}

// Pages over one author with the same rules as timeline, but stops as soon as the page is full and
// doesn't tell whether more follows.
QJsonArray DevStore::userMoments(const QString& viewerId, const QString& authorId, int page,
                                 int size) const {
    Rows q = run(QStringLiteral("SELECT id FROM moments WHERE user_id = ?"
                                " ORDER BY created_at DESC, id DESC"),
                 {authorId});
    const qint64 skip = qint64(std::max(page, 0)) * size;
    qint64 seen = 0;
    QJsonArray out;
    while (q.next() && out.size() < size) {
        const QString id = q.value(0).toString();
        if (!canSeeMoment(viewerId, id)) continue;
        if (seen++ < skip) continue;
        if (auto m = moment(id)) out.append(*m);
    }
    return out;
}

// True means that the user may act on this moment, not that something changed: a repeated like or
// an unlike without a like also returns true.
bool DevStore::likeMoment(const QString& userId, const QString& momentId, bool like) {
    if (!canSeeMoment(userId, momentId)) return false;
    if (like)
        run(QStringLiteral("INSERT OR IGNORE INTO moment_likes(id, moment_id, user_id, created_at)"
                           " VALUES(?, ?, ?, ?)"),
            {QString(QStringLiteral("lk_") + randomHex(8)), momentId, userId, stamp()});
    else
        run(QStringLiteral("DELETE FROM moment_likes WHERE moment_id = ? AND user_id = ?"),
            {momentId, userId});
    return true;
}

// Returns an empty id when the user can't see the moment. An empty replyToUserId marks a plain
// comment, and moment then reports null for both reply fields.
QString DevStore::addMomentComment(const QString& userId, const QString& momentId,
                                   const QString& content, const QString& replyToUserId) {
    if (!canSeeMoment(userId, momentId)) return {};
    const QString id = QStringLiteral("cm_") + randomHex(8);
    run(QStringLiteral("INSERT INTO moment_comments(id, moment_id, user_id, reply_to, content,"
                       " created_at) VALUES(?, ?, ?, ?, ?, ?)"),
        {id, momentId, userId, replyToUserId, content, stamp()});
    return id;
}

bool DevStore::deleteMomentComment(const QString& userId, const QString& commentId) {
    Rows q = run(QStringLiteral("SELECT c.user_id, m.user_id FROM moment_comments c JOIN moments m"
                                " ON m.id = c.moment_id WHERE c.id = ?"),
                 {commentId});
    if (!q.next()) return false;
    // Two people may remove a comment: the one who wrote it and the author of the post it stands
    // under.
    if (q.value(0).toString() != userId && q.value(1).toString() != userId) return false;
    run(QStringLiteral("DELETE FROM moment_comments WHERE id = ?"), {commentId});
    return true;
}

bool DevStore::deleteMoment(const QString& userId, const QString& momentId) {
    // An unknown moment has an empty author, which doesn't match a real user id, so the call
    // returns false.
    if (momentId.isEmpty() || momentAuthor(momentId) != userId) return false;
    // Likes and comments go together with their post, so that no rows stay behind pointing at a
    // moment that is gone.
    Transaction tx(*this);
    run(QStringLiteral("DELETE FROM moments WHERE id = ?"), {momentId});
    run(QStringLiteral("DELETE FROM moment_likes WHERE moment_id = ?"), {momentId});
    run(QStringLiteral("DELETE FROM moment_comments WHERE moment_id = ?"), {momentId});
    return true;
}

// Adds up three things newer than the last clearing: friends' posts the user can see, and other
// people's likes and comments on the user's own posts. Two visible posts, one like and four
// comments give 7. A user without a settings row counts from time 0.
qint64 DevStore::momentsUnread(const QString& userId) const {
    Rows s =
        run(QStringLiteral("SELECT cleared_at FROM moments_settings WHERE user_id = ?"), {userId});
    const qint64 since = s.next() ? s.value(0).toLongLong() : 0;
    qint64 count = 0;
    for (const QString& f : friendIds(userId)) {
        Rows q = run(QStringLiteral("SELECT id FROM moments WHERE user_id = ? AND created_at > ?"),
                     {f, since});
        // Each post is checked on its own, since a friend's private, hidden or out-of-range posts
        // must not raise a count the user can't explain from the timeline.
        while (q.next())
            if (canSeeMoment(userId, q.value(0).toString())) ++count;
    }
    Rows likes = run(QStringLiteral("SELECT COUNT(*) FROM moment_likes l JOIN moments m ON"
                                    " m.id = l.moment_id WHERE m.user_id = ? AND l.user_id <> ?"
                                    " AND l.created_at > ?"),
                     {userId, userId, since});
    if (likes.next()) count += likes.value(0).toLongLong();
    Rows comments = run(QStringLiteral("SELECT COUNT(*) FROM moment_comments c JOIN moments m ON"
                                       " m.id = c.moment_id WHERE m.user_id = ? AND"
                                       " c.user_id <> ? AND c.created_at > ?"),
                        {userId, userId, since});
    if (comments.next()) count += comments.value(0).toLongLong();
    return count;
}

// Takes the first entry of a one-post timeline, so the user's own posts count too. Returns 0 when
// nothing is visible.
qint64 DevStore::momentsLatest(const QString& userId) const {
    bool more = false;
    const QJsonArray newest = timeline(userId, 0, 1, &more);
    return newest.isEmpty() ? 0 : newest.first().toObject().value("createdAt").toInteger();
}

void DevStore::clearMomentsUnread(const QString& userId) {
    // The upsert touches only cleared_at. INSERT OR REPLACE would rebuild the row and lose the
    // range and cover kept in it.
    run(QStringLiteral("INSERT INTO moments_settings(user_id, cleared_at) VALUES(?, ?)"
                       " ON CONFLICT(user_id) DO UPDATE SET cleared_at = excluded.cleared_at"),
        {userId, stamp()});
}

void DevStore::setMomentsRange(const QString& userId, const QString& range) {
    run(QStringLiteral("INSERT INTO moments_settings(user_id, range) VALUES(?, ?)"
                       " ON CONFLICT(user_id) DO UPDATE SET range = excluded.range"),
        {userId, range});
}

QString DevStore::momentsRange(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT range FROM moments_settings WHERE user_id = ?"), {userId});
    const QString range = q.next() ? q.value(0).toString() : QString();
    // A row may exist without a range, since clearing the unread mark or setting a cover also
    // creates one; both cases read as "all".
    return range.isEmpty() ? QStringLiteral("all") : range;
}

void DevStore::setMomentsCover(const QString& userId, const QString& url) {
    run(QStringLiteral("INSERT INTO moments_settings(user_id, cover) VALUES(?, ?)"
                       " ON CONFLICT(user_id) DO UPDATE SET cover = excluded.cover"),
        {userId, url});
}

QString DevStore::momentsCover(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT cover FROM moments_settings WHERE user_id = ?"), {userId});
    return q.next() ? q.value(0).toString() : QString();
}

// ---- moments badge -------------------------------------------------------------------

void DevStore::setMomentsBadge(const QString& userId, const MomentsBadge& badge) {
    // Replacing the whole row is fine here, because each call supplies both values.
    run(QStringLiteral("INSERT OR REPLACE INTO moments_badges(user_id, latest_timestamp,"
                       " unread_count) VALUES(?, ?, ?)"),
        {userId, badge.latestTimestamp, badge.unreadCount});
}

// Tells a user without a stored badge from one whose badge holds zeros, which momentsBadge alone
// may not show.
bool DevStore::hasMomentsBadge(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT 1 FROM moments_badges WHERE user_id = ?"), {userId});
    return q.next();
}

DevStore::MomentsBadge DevStore::momentsBadge(const QString& userId) const {
    Rows q = run(QStringLiteral("SELECT latest_timestamp, unread_count FROM moments_badges"
                                " WHERE user_id = ?"),
                 {userId});
    if (!q.next()) return {};
    return {q.value(0).toLongLong(), q.value(1).toLongLong()};
}

}  // namespace zelvora
