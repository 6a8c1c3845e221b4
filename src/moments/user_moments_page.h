#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

#include "moments/moments_feed_page.h"

class QLabel;
class QPushButton;

namespace zelvora::moments {

class MomentService;

// What a user's moments page reads: the service, the preferences (the
// viewer's "userId" and "displayName") and the session's sync layer (the
// signed-in user's map). The last two may be absent.
struct UserMomentsContext {
    MomentService* service = nullptr;
    Preferences* prefs = nullptr;
    sync::SyncService* sync = nullptr;
};

// The context of the signed-in session, set by the app at start-up so the
// pages opened from other folders find it.
void setUserMomentsContextSource(std::function<UserMomentsContext()> source);
[[nodiscard]] UserMomentsContext currentUserMomentsContext();

// One user's posts under their cover, name and avatar, page by page on the
// feed's virtualised list; likes and comments change at once and are sent.
class UserMomentsPage : public QWidget, public MomentsListHost {
    Q_OBJECT
public:
    static constexpr int kCoverHeight = 220;
    static constexpr int kCoverFadeMs = 500;
    static constexpr int kAvatarSize = 60;

    UserMomentsPage(QString userId, QString displayName, QString avatarUrl,
                    UserMomentsContext context = currentUserMomentsContext(),
                    QWidget* parent = nullptr);
    ~UserMomentsPage() override;

    // MomentsListHost
    const QList<Moment>& moments() const override { return moments_; }
    QString myUserId() const override { return myUserId_; }
    bool isExpanded(const QString& id) const override { return expanded_.contains(id); }
    void setExpanded(const QString& id, bool expanded) override;
    MomentItemCallbacks callbacksFor(const Moment& m) override;
    bool takeEntrance(int index, const QString& id) override;

    [[nodiscard]] QString userId() const { return userId_; }
    [[nodiscard]] QString displayName() const { return displayName_; }
    [[nodiscard]] QString avatarUrl() const { return avatarUrl_; }
    [[nodiscard]] QString myDisplayName() const { return myDisplayName_; }
    [[nodiscard]] std::optional<QString> coverUrl() const { return coverUrl_; }
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] int page() const { return page_; }
    [[nodiscard]] int runningRequests() const { return running_; }
    [[nodiscard]] bool showsEmptyText() const;
    [[nodiscard]] ui::RefreshController* refreshController() const;
    [[nodiscard]] MomentsFeedView* listView() const { return view_; }
    [[nodiscard]] QPushButton* backButton() const { return back_; }

    QCoro::Task<void> initUserMomentsPage();
    QCoro::Task<void> loadUserMomentsCover();
    QCoro::Task<void> refreshUserMoments();
    QCoro::Task<void> loadMoreUserMoments();
    QCoro::Task<void> toggleUserMomentLike(QString momentId);
    void openUserMomentCommentBar(const QString& momentId,
                                  std::optional<MomentComment> replyTo = {});
    void addUserMomentComment(const QString& momentId, const QString& content,
                              std::optional<MomentComment> replyTo);
    QCoro::Task<void> deleteUserMomentComment(QString momentId, MomentComment comment);

Q_SIGNALS:
    void momentsChanged();
    void coverChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showMoments(QList<Moment> moments);
    int indexOf(const QString& id) const;
    void replaceMoment(const QString& id, const std::function<Moment(const Moment&)>& change);
    void openUser(const QString& userId);

    UserMomentsContext ctx_;
    QString userId_;
    QString displayName_;
    QString avatarUrl_;
    QList<Moment> moments_;
    bool isLoading_ = true;
    int page_ = 0;
    QString myUserId_;
    QString myDisplayName_;
    std::optional<QString> coverUrl_;
    int running_ = 0;
    QSet<QString> expanded_;
    QSet<QString> entered_;

    QPushButton* back_ = nullptr;
    class UserMomentsHeader* header_ = nullptr;
    MomentsFeedView* view_ = nullptr;
    ui::PullToRefreshList* list_ = nullptr;
};

}  // namespace zelvora::moments
