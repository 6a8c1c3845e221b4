#include "moments/moments_cache_table.h"

#include <QVariantList>
#include <exception>

#include "store/database_service.h"
#include "store/moments_cache_dao.h"

namespace zelvora::moments {

QCoro::Task<void> MomentsCacheTable::saveCachedMoments(QList<Moment> moments, bool clearFirst) {
    QVariantList rows;
    rows.reserve(moments.size());
    for (const Moment& m : moments) rows.append(m.toJson().toVariantMap());
    co_await db_.momentsCache().saveMoments(std::move(rows), clearFirst);
}

QCoro::Task<tl::expected<QList<Moment>, QString>> MomentsCacheTable::loadCachedMoments() {
    QList<QVariantMap> rows;
    try {
        rows = co_await db_.momentsCache().loadCachedMoments();
    } catch (const std::exception& e) {
        co_return tl::unexpected(QString::fromUtf8(e.what()));
    }
    QList<Moment> out;
    out.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        auto m = Moment::fromCacheRow(row);
        if (!m) co_return tl::unexpected(m.error());
        out.append(std::move(*m));
    }
    co_return out;
}

}  // namespace zelvora::moments
