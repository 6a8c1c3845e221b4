#pragma once

#include <QCoroTask>
#include <QEasingCurve>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include "moments/moments_feed_view.h"

class QVariantAnimation;

namespace zelvora::ui {
class NetworkImage;
class PullToRefreshList;
class RefreshController;
}  // namespace zelvora::ui

namespace zelvora::moments {

class MomentService;

// A cover picture that cross-fades in when a new one has loaded.
class FadingCover : public QObject {
    Q_OBJECT
public:
    // Repaints `owner` while fading over `ms`.
    FadingCover(QWidget* owner, int ms, const QEasingCurve& curve = QEasingCurve());
    ui::NetworkImage* image() const { return image_; }
    // Loads `url` resized to fit `fit` into `box` (logical pixels), or clears
    // the picture when there is none; repaints the owner.
    void show(const std::optional<QString>& url, QSize fit, QSize box);
    // The opacity to paint the picture with now.
    [[nodiscard]] double opacity() const;

private:
    ui::NetworkImage* image_;
    QVariantAnimation* fade_;
};

// What the feed and a user's moments page share: the post list on the
// feed's virtualised view with pull-to-refresh, the card state kept per post,
// the signed-in user's id and name, and the at-once edits of likes and
// comments with their requests. Each page says what its cards may do and
// what a refusal brings.
class MomentsListPage : public QWidget, public MomentsListHost {
    Q_OBJECT
public:
    ~MomentsListPage() override;

    // MomentsListHost
    const QList<Moment>& moments() const override { return moments_; }
    QString myUserId() const override { return myUserId_; }
    bool isExpanded(const QString& id) const override { return expanded_.contains(id); }
    void setExpanded(const QString& id, bool expanded) override;
    MomentItemCallbacks callbacksFor(const Moment& m) override;
    // Whether row `index` still owes its entrance (first six, once each).
    bool takeEntrance(int index, const QString& id) override;

    [[nodiscard]] QString myDisplayName() const { return myDisplayName_; }
    [[nodiscard]] std::optional<QString> coverUrl() const { return coverUrl_; }
    [[nodiscard]] int page() const { return page_; }
    [[nodiscard]] int runningRequests() const { return running_; }
    [[nodiscard]] ui::RefreshController* refreshController() const;
    [[nodiscard]] MomentsFeedView* listView() const { return view_; }

Q_SIGNALS:
    void momentsChanged();
    void coverChanged();

protected:
    MomentsListPage(MomentService* service, QWidget* parent);

    // The list under `header`, pull-down and pull-up wired to the page's loads.
    ui::PullToRefreshList* buildList(QWidget* header);
    virtual QCoro::Task<void> reloadFirstPage() = 0;
    virtual QCoro::Task<void> loadNextPage() = 0;
    // What the cards raise.
    virtual QCoro::Task<void> likeTapped(QString momentId) = 0;
    virtual void commentTapped(const QString& momentId, std::optional<MomentComment> replyTo) = 0;
    virtual QCoro::Task<void> commentDeleteConfirmed(QString momentId, MomentComment comment) = 0;
    // The card's delete control for an own post; none by default.
    virtual std::function<void()> deletePostAction(const QString&) { return {}; }
    // The list was replaced.
    virtual void momentsReplaced() {}

    void showMoments(QList<Moment> moments);
    int indexOf(const QString& id) const;
    void replaceMoment(const QString& id, const std::function<Moment(const Moment&)>& change);
    // The user's home page for `userId`; nothing for oneself.
    void openUser(const QString& userId);

    // Toggles the own like at once and sends it: the server's answer, or none
    // when the post is gone or the page closed meanwhile.
    QCoro::Task<std::optional<bool>> sendOwnLikeToggle(QString momentId);
    // The comment bar for the post; what it sends shows at once.
    void openCommentBarFor(const QString& momentId, std::optional<MomentComment> replyTo);
    void addLocalComment(const QString& momentId, const QString& content,
                         std::optional<MomentComment> replyTo);
    // Removes the comment at once and asks the server: its answer, or none
    // when the page closed meanwhile.
    QCoro::Task<std::optional<bool>> sendCommentRemoval(QString momentId, MomentComment comment);

    MomentService* service_;
    QList<Moment> moments_;
    int page_ = 0;
    QString myUserId_;
    QString myDisplayName_;
    std::optional<QString> coverUrl_;
    int running_ = 0;
    MomentsFeedView* view_ = nullptr;
    ui::PullToRefreshList* list_ = nullptr;

private:
    QSet<QString> expanded_;
    QSet<QString> entered_;
};

}  // namespace zelvora::moments
