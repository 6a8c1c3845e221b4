/*
 * Keeps feed posts in moments_cache through jobs handed to the database worker, with the calling
 * coroutine waiting for each to finish. Saving flattens loose maps into text, JSON and integer
 * columns and fills in defaults for absent keys. Loading selects whole table rows, so its names
 * are the columns, such as created_at, and not the camelCase keys that saving takes.
 */
#include "store/moments_cache_dao.h"

#include <QSqlQuery>

#include "platform/clock.h"
#include "store/database_worker.h"
#include "store/sql_util.h"
#include "store/value_coercion.h"

namespace zelvora {

using store::StoreConnection;

namespace {

QVariant textOrNullLoose(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QVariant(QMetaType::fromType<QString>());
    return store::toStringOrEmpty(value);
}

QString jsonListOf(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QStringLiteral("[]");
    return store::jsonText(value);
}

}  // namespace

QCoro::Task<void> MomentsCacheDao::saveMoments(QVariantList moments, bool clearFirst) {
    // An empty list with clearFirst still goes on and leaves the cache empty; without clearFirst
    // there is nothing to write and the worker is not used.
    if (moments.isEmpty() && !clearFirst) co_return;
    // Read once before the job, so all rows of one call share the same cached_at.
    const qint64 now = Clock::current().nowMs();
    auto task = worker_.run<void>([moments, clearFirst, now](StoreConnection& c) {
        QSqlDatabase& db = c.ensureOpen();
        // The clear and the new page commit together: a failed write leaves
        // the previous cache rather than an empty one.
        store::Transaction tx(db);
        if (clearFirst) store::execSql(db, QStringLiteral("DELETE FROM moments_cache"));
        // A stored row that clashes on a unique key is replaced whole, so none of its old values
        // survive.
        QSqlQuery statement = store::prepare(
            db, QStringLiteral("INSERT OR REPLACE INTO moments_cache (id, user_id, "
                               "user_display_name, user_avatar_url, content, medias_json, "
                               "likes_json, comments_json, visibility_type, created_at, cached_at) "
                               "VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
        for (const QVariant& element : moments) {
            const QVariantMap m = element.toMap();
            // A missing key gives an invalid QVariant, which counts as null, so such a moment is
            // stored as PUBLIC.
            const QVariant visibility = m.value(QStringLiteral("visibilityType"));
            store::execBound(statement,
                             {store::toStringOrEmpty(m.value(QStringLiteral("id"))),
                              store::toStringOrEmpty(m.value(QStringLiteral("userId"))),
                              textOrNullLoose(m.value(QStringLiteral("userDisplayName"))),
                              textOrNullLoose(m.value(QStringLiteral("userAvatarUrl"))),
                              store::toStringOrEmpty(m.value(QStringLiteral("content"))),
                              jsonListOf(m.value(QStringLiteral("medias"))),
                              jsonListOf(m.value(QStringLiteral("likes"))),
                              jsonListOf(m.value(QStringLiteral("comments"))),
                              visibility.isNull() ? QStringLiteral("PUBLIC")
                                                  : store::toStringOrEmpty(visibility),
                              store::toIntOr(m.value(QStringLiteral("createdAt"))), now});
        }
        tx.commit();
    });
    co_await task;
}

QCoro::Task<QList<QVariantMap>> MomentsCacheDao::loadCachedMoments() {
    auto task = worker_.run<QList<QVariantMap>>([](StoreConnection& c) {
        // Saving does not trim the table, so the limit applies here: of 45 stored rows, the 30
        // with the highest created_at come back.
        QSqlQuery query = store::execSql(
            c.ensureOpen(),
            QStringLiteral("SELECT * FROM moments_cache ORDER BY created_at DESC LIMIT ?"),
            {kLoadLimit});
        return store::readRows(query);
    });
    co_return co_await task;
}

}  // namespace zelvora
