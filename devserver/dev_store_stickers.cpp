// Favourite stickers: a set of picture addresses per user.

#include <QJsonArray>

#include "dev_server_p.h"

namespace zelvora {

namespace {
QJsonObject stickerJson(const QString& id, const QString& url, qint64 sortOrder, qint64 createdAt) {
    return QJsonObject{
        {"id", id}, {"originalUrl", url}, {"sortOrder", sortOrder}, {"createdAt", createdAt}};
}
}  // namespace

// Adding is idempotent per user and address: a second call with the same url returns the stored
// row with its first id, order and time, and inserts nothing.
QJsonObject DevStore::addSticker(const QString& userId, const QString& url) {
    Rows existing = run(QStringLiteral("SELECT id, sort_order, created_at FROM stickers"
                                       " WHERE user_id = ? AND original_url = ?"),
                        {userId, url});
    if (existing.next())
        return stickerJson(existing.value(0).toString(), url, existing.value(1).toLongLong(),
                           existing.value(2).toLongLong());
    // With no stickers COALESCE turns the NULL maximum into 0, so the first one gets 1; a user
    // whose highest order is 5 gets 6 next, which stickers() lists first.
    Rows top =
        run(QStringLiteral("SELECT COALESCE(MAX(sort_order), 0) FROM stickers WHERE user_id = ?"),
            {userId});
    const qint64 sortOrder = (top.next() ? top.value(0).toLongLong() : 0) + 1;
    const QString id = QStringLiteral("stk_") + randomHex(8);
    const qint64 createdAt = stamp();
    run(QStringLiteral("INSERT INTO stickers(id, user_id, original_url, sort_order, created_at)"
                       " VALUES(?, ?, ?, ?, ?)"),
        {id, userId, url, sortOrder, createdAt});
    return stickerJson(id, url, sortOrder, createdAt);
}

// Pages count from 0. One row more than the page is requested, only to learn whether another page
// exists: page 2 with limit 20 asks for 21 rows from offset 40.
QJsonArray DevStore::stickers(const QString& userId, int page, int limit, bool* hasMore) const {
    Rows q = run(QStringLiteral("SELECT id, original_url, sort_order, created_at FROM stickers"
                                " WHERE user_id = ? ORDER BY sort_order DESC, created_at DESC"
                                " LIMIT ? OFFSET ?"),
                 {userId, limit + 1, qint64(page) * limit});
    QJsonArray out;
    while (q.next()) {
        // Reaching this point with a full page means the extra row arrived; it is reported through
        // hasMore and not returned.
        if (out.size() == limit) {
            if (hasMore) *hasMore = true;
            return out;
        }
        out.append(stickerJson(q.value(0).toString(), q.value(1).toString(),
                               q.value(2).toLongLong(), q.value(3).toLongLong()));
    }
    if (hasMore) *hasMore = false;
    return out;
}

// The id must belong to this user in both statements, so naming another user's sticker returns
// false and deletes nothing.
bool DevStore::removeSticker(const QString& userId, const QString& stickerId) {
    Rows q = run(QStringLiteral("SELECT 1 FROM stickers WHERE id = ? AND user_id = ?"),
                 {stickerId, userId});
    if (!q.next()) return false;
    run(QStringLiteral("DELETE FROM stickers WHERE id = ? AND user_id = ?"), {stickerId, userId});
    return true;
}

}  // namespace zelvora
