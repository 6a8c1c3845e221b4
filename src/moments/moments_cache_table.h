#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <tl/expected.hpp>

#include "moments/moment_records.h"

namespace zelvora {
class DatabaseService;
}

namespace zelvora::moments {

// The feed's posts in the user's local store, for an instant first screen.
class MomentsCacheTable {
public:
    static constexpr int kLoadLimit = 30;

    explicit MomentsCacheTable(DatabaseService& db) : db_(db) {}

    // One row per post (replaced by id); with `clearFirst` the old rows go in
    // the same transaction. An empty list without `clearFirst` writes nothing.
    QCoro::Task<void> saveCachedMoments(QList<Moment> moments, bool clearFirst = false);
    // The newest kLoadLimit posts, newest first. A store failure or one row
    // that does not read fails the whole read.
    QCoro::Task<tl::expected<QList<Moment>, QString>> loadCachedMoments();

private:
    DatabaseService& db_;
};

}  // namespace zelvora::moments
