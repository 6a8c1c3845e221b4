#pragma once

#include <QAbstractScrollArea>
#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "moments/moment_item.h"
#include "moments/moment_records.h"

class QLabel;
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

// What the post list asks of the page that holds the posts (the feed, a
// user's moments page).
class MomentsListHost {
public:
    virtual ~MomentsListHost() = default;
    virtual const QList<Moment>& moments() const = 0;
    virtual QString myUserId() const = 0;
    virtual bool isExpanded(const QString& id) const = 0;
    virtual void setExpanded(const QString& id, bool expanded) = 0;
    virtual MomentItemCallbacks callbacksFor(const Moment& m) = 0;
    // Whether row `index` still owes its entrance animation.
    virtual bool takeEntrance(int index, const QString& id) = 0;
};

// The virtualised list of the feed: the cover on top, then one row per post
// drawn by a small pool of recycled cards placed over the visible rows.
class MomentsFeedView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxListWidth = 600;
    static constexpr int kEstimatedRowHeight = 260;

    explicit MomentsFeedView(MomentsListHost* page, QWidget* header);
    ~MomentsFeedView() override;
    // The rows changed: lay them out again (heights are kept per post).
    void reload();
    void invalidate(const QString& momentId);
    int contentWidth() const;
    int poolSize() const { return int(pool_.size()); }
    // The card showing row `index`, if it is on screen.
    MomentItem* itemAt(int index) const;
    int rowTop(int index) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* e) override;
    // Tab walks the posts in list order, also those not on screen yet.
    bool focusNextPrevChild(bool next) override;

private:
    // The row whose card holds `w`, or -1.
    int rowOf(const QWidget* w) const;
    // Scrolls row `index` (or the next one with a stop) into view and focuses
    // its first (or last) stop.
    bool focusRow(int index, bool first);
    // Scrolls the focused post (or control) into view.
    void followFocus(QWidget* now);
    void layoutRows();
    // Puts cards over the visible rows. `refresh`: the posts may have changed,
    // so cards already in place are rebuilt and measured again; a scroll only
    // moves them and builds the cards of rows that came into view.
    void placeItems(bool refresh);
    QString heightKey(const Moment& m, int width) const;

    MomentsListHost* page_;
    QWidget* header_;
    QList<MomentItem*> pool_;
    QHash<int, MomentItem*> shown_;
    QHash<QString, int> heights_;
    QList<int> tops_;
    int total_ = 0;
    bool placing_ = false;
    QMetaObject::Connection focusHook_;
};

// "朋友圈": the user's cover, then the timeline page by page with the cached
// posts first, pull-to-refresh and load-more; likes, comments, deletions and
// the cover change happen at once in the list and reload when refused.
class MomentsFeedPage : public QWidget, public MomentsListHost {
    Q_OBJECT
public:
    static constexpr int kCoverFadeMs = 500;
    static constexpr int kCoverChecks = 10;
    static constexpr int kCoverCheckPauseMs = 200;
    static constexpr int kCoverQuality = 85;

    explicit MomentsFeedPage(MomentsFeedContext context, bool embedded, QWidget* parent = nullptr);
    ~MomentsFeedPage() override;

    const QList<Moment>& moments() const { return moments_; }
    int page() const { return page_; }
    QString myUserId() const { return myUserId_; }
    QString myDisplayName() const { return myDisplayName_; }
    QString myAvatarUrl() const { return myAvatarUrl_; }
    std::optional<QString> coverUrl() const { return coverUrl_; }
    bool isRefreshing() const { return isRefreshing_; }
    bool isUploadingCover() const { return isUploadingCover_; }
    bool embedded() const { return embedded_; }
    ui::RefreshController* refreshController() const;
    MomentsFeedView* listView() const { return view_; }
    QPushButton* cameraButton() const { return camera_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* coverButton() const { return coverButton_; }
    // Whether the first load (cache, then page 0) has finished.
    bool firstLoadDone() const { return firstLoadDone_; }
    int runningRequests() const { return running_; }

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

    // Card state kept per post, so it survives recycling.
    bool isExpanded(const QString& id) const { return expanded_.contains(id); }
    void setExpanded(const QString& id, bool expanded);
    MomentItemCallbacks callbacksFor(const Moment& m);
    // Whether row `index` still owes its entrance (first six, once each).
    bool takeEntrance(int index, const QString& id);

    // The cover's address with a cache-buster: the resized URL of the bare
    // address first, then "t=<ms>" joined with "&" or "?".
    [[nodiscard]] static QString bustedCoverUrl(const QString& url, qint64 nowMs);

Q_SIGNALS:
    void momentsChanged();
    void coverChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showMoments(QList<Moment> moments);
    int indexOf(const QString& id) const;
    void replaceMoment(const QString& id, const std::function<Moment(const Moment&)>& change);
    void startCacheSave(QList<Moment> moments, bool clearFirst);
    void applyPageAnswer(const MomentPage& page, bool merge);
    void layoutColumn();

    MomentsFeedContext ctx_;
    bool embedded_;
    QList<Moment> moments_;
    int page_ = 0;
    QString myUserId_;
    QString myDisplayName_;
    QString myAvatarUrl_;
    std::optional<QString> coverUrl_;
    bool isUploadingCover_ = false;
    bool isRefreshing_ = false;
    bool firstLoadDone_ = false;
    int running_ = 0;
    QSet<QString> expanded_;
    QSet<QString> entered_;

    QPushButton* back_ = nullptr;
    QPushButton* camera_ = nullptr;
    QWidget* column_ = nullptr;
    class MomentsCover* cover_ = nullptr;
    QPushButton* coverButton_ = nullptr;
    MomentsFeedView* view_ = nullptr;
    ui::PullToRefreshList* list_ = nullptr;
    QMetaObject::Connection deletedConnection_;
    QMetaObject::Connection userConnection_;
};

}  // namespace zelvora::moments
