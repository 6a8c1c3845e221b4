#pragma once

#include <QCoroTask>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

namespace zelvora {

class DatabaseWorker;

// The newest feed posts, for an instant first screen of the moments feed.
// A moment is given in its map form: "id", "userId", "userDisplayName",
// "userAvatarUrl", "content", "visibilityType", "createdAt", "medias",
// "likes", "comments".
class MomentsCacheDao {
public:
    static constexpr int kLoadLimit = 30;

    explicit MomentsCacheDao(DatabaseWorker& worker) : worker_(worker) {}

    // With clearFirst the old posts are removed in the same transaction.
    QCoro::Task<void> saveMoments(QVariantList moments, bool clearFirst = false);
    // Rows of moments_cache, newest first, at most kLoadLimit.
    QCoro::Task<QList<QVariantMap>> loadCachedMoments();

private:
    DatabaseWorker& worker_;
};

}  // namespace zelvora
