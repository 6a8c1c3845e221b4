#pragma once

#include <QAbstractScrollArea>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "moments/moment_records.h"
#include "moments/moments_list_page.h"

class QLabel;
class QAbstractButton;
class QPushButton;

namespace zelvora {
class DatabaseService;
class Preferences;
namespace sync {
class SyncService;
}
namespace ui {
class PullToRefreshList;
class RefreshController;
class NetworkImage;
}  // namespace ui
}  // namespace zelvora

namespace zelvora::moments {

class MomentService;
class MomentsFeedPage;

// What the feed reads and writes: the service, the user's store (cache and
// remarks), the preferences and the session's sync layer (the signed-in
// user's map and deleted posts). Any of the last three may be absent.
struct MomentsFeedContext {
    MomentService* service = nullptr;
    DatabaseService* db = nullptr;
    Preferences* prefs = nullptr;
    sync::SyncService* sync = nullptr;
};

// The publish page the camera control opens (registered by the publishing
// feature); none: the control is hidden. `dialog` says whether it shows as a
// dialog (wide windows); the page calls `onPublished` after a post went out,
// and the feed then reloads its first page.
using PublishPageFactory = std::function<QWidget*(bool dialog, std::function<void()> onPublished)>;
void setPublishPageFactory(PublishPageFactory factory);
const PublishPageFactory& publishPageFactory();

// "朋友圈": the user's cover, then the timeline page by page with the cached
// posts first, pull-to-refresh and load-more; likes, comments, deletions and
// the cover change happen at once in the list and reload when refused.
class MomentsFeedPage : public MomentsListPage {
    Q_OBJECT
public:
    static constexpr int kCoverFadeMs = 500;
    static constexpr int kCoverChecks = 10;
    static constexpr int kCoverCheckPauseMs = 200;
    static constexpr int kCoverQuality = 85;

    explicit MomentsFeedPage(MomentsFeedContext context, bool embedded, QWidget* parent = nullptr);
    ~MomentsFeedPage() override;

    QString myAvatarUrl() const { return myAvatarUrl_; }
    bool isRefreshing() const { return isRefreshing_; }
    bool isUploadingCover() const { return isUploadingCover_; }
    bool embedded() const { return embedded_; }
    QAbstractButton* cameraButton() const { return camera_; }
    QAbstractButton* backButton() const { return back_; }
    QPushButton* coverButton() const { return coverButton_; }
    // Whether the first load (cache, then page 0) has finished.
    bool firstLoadDone() const { return firstLoadDone_; }

    QCoro::Task<void> loadMyMomentsHeader();
    QCoro::Task<void> loadMomentsFeed();
    QCoro::Task<void> refreshMomentsFeed();
    QCoro::Task<void> loadMoreMoments();
    QCoro::Task<void> toggleFeedLike(QString momentId);
    QCoro::Task<void> deleteFeedComment(QString momentId, MomentComment comment);
    QCoro::Task<void> deleteFeedMoment(QString momentId);
    QCoro::Task<void> changeMomentsCover();
    void openCommentSheet(const QString& momentId, std::optional<MomentComment> replyTo = {});
    void appendLocalComment(const QString& momentId, const QString& content,
                            std::optional<MomentComment> replyTo);
    void openPublishFromFeed();
    void onMomentDeleted(const QString& momentId);
    void onCurrentUserChanged();

    // The cover's address with a cache-buster: the resized URL of the bare
    // address first, then "t=<ms>" joined with "&" or "?".
    [[nodiscard]] static QString bustedCoverUrl(const QString& url, qint64 nowMs);

protected:
    void resizeEvent(QResizeEvent* e) override;
    QCoro::Task<void> reloadFirstPage() override { return refreshMomentsFeed(); }
    QCoro::Task<void> loadNextPage() override { return loadMoreMoments(); }
    QCoro::Task<void> likeTapped(QString momentId) override { return toggleFeedLike(momentId); }
    void commentTapped(const QString& momentId, std::optional<MomentComment> replyTo) override {
        openCommentSheet(momentId, std::move(replyTo));
    }
    QCoro::Task<void> commentDeleteConfirmed(QString momentId, MomentComment comment) override {
        return deleteFeedComment(momentId, comment);
    }
    std::function<void()> deletePostAction(const QString& momentId) override;

private:
    void startCacheSave(QList<Moment> moments, bool clearFirst);

    MomentsFeedContext ctx_;
    bool embedded_;
    QString myAvatarUrl_;
    bool isUploadingCover_ = false;
    bool isRefreshing_ = false;
    bool firstLoadDone_ = false;

    QAbstractButton* back_ = nullptr;
    QAbstractButton* camera_ = nullptr;
    class MomentsCover* cover_ = nullptr;
    QPushButton* coverButton_ = nullptr;
    QMetaObject::Connection deletedConnection_;
    QMetaObject::Connection userConnection_;
};

}  // namespace zelvora::moments
