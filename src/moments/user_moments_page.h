#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>

#include "moments/moments_feed_page.h"
#include "moments/moments_list_page.h"

class QLabel;
class QAbstractButton;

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
class UserMomentsPage : public MomentsListPage {
    Q_OBJECT
public:
    static constexpr int kCoverHeight = 220;
    static constexpr int kCoverFadeMs = 500;
    static constexpr int kAvatarSize = 60;

    UserMomentsPage(QString userId, QString displayName, QString avatarUrl,
                    UserMomentsContext context = currentUserMomentsContext(),
                    QWidget* parent = nullptr);
    ~UserMomentsPage() override;

    [[nodiscard]] QString userId() const { return userId_; }
    [[nodiscard]] QString displayName() const { return displayName_; }
    [[nodiscard]] QString avatarUrl() const { return avatarUrl_; }
    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool showsEmptyText() const;
    [[nodiscard]] QAbstractButton* backButton() const { return back_; }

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

protected:
    void resizeEvent(QResizeEvent* e) override;
    QCoro::Task<void> reloadFirstPage() override { return refreshUserMoments(); }
    QCoro::Task<void> loadNextPage() override { return loadMoreUserMoments(); }
    QCoro::Task<void> likeTapped(QString momentId) override {
        return toggleUserMomentLike(momentId);
    }
    void commentTapped(const QString& momentId, std::optional<MomentComment> replyTo) override {
        openUserMomentCommentBar(momentId, std::move(replyTo));
    }
    QCoro::Task<void> commentDeleteConfirmed(QString momentId, MomentComment comment) override {
        return deleteUserMomentComment(momentId, comment);
    }
    void momentsReplaced() override;

private:
    UserMomentsContext ctx_;
    QString userId_;
    QString displayName_;
    QString avatarUrl_;
    bool isLoading_ = true;

    QAbstractButton* back_ = nullptr;
    class UserMomentsHeader* header_ = nullptr;
};

}  // namespace zelvora::moments
