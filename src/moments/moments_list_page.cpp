/*
 * Holds the state and edits shared by pages that list posts, plus a cover picture that fades in. A
 * page builds its list first, because the later steps use the view made there; loaded posts then
 * replace the list and the view is laid out again. Taps on a card come back through callbacks into
 * the derived page, which can use the helpers here to change the local list first and then await
 * the server. Those helpers return the server's answer without undoing the local edit, so handling
 * a refusal is left to the caller.
 */
#include "moments/moments_list_page.h"

#include <QVariantAnimation>

#include "moments/moment_list_edits.h"
#include "moments/moment_service.h"
#include "net/media_utils.h"
#include "platform/clock.h"
#include "render/page_factories.h"
#include "ui/network_image.h"
#include "ui/presentation.h"
#include "ui/widgets/pull_to_refresh_list.h"

namespace zelvora::moments {

FadingCover::FadingCover(QWidget* owner, int ms, const QEasingCurve& curve)
    : QObject(owner), image_(new ui::NetworkImage(this)), fade_(new QVariantAnimation(this)) {
    fade_->setDuration(ms);
    fade_->setEasingCurve(curve);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    // A cleared picture also has a null pixmap and starts no fade. Stopping first matters because
    // starting a running animation does nothing; this way a second picture fades from 0 again.
    connect(image_, &ui::NetworkImage::changed, this, [this] {
        if (image_->pixmap().isNull()) return;
        fade_->stop();
        fade_->start();
    });
    connect(fade_, &QVariantAnimation::valueChanged, owner, qOverload<>(&QWidget::update));
}

// The cast relies on the constructor having made the owner widget this object's parent, so the
// object must not be reparented to a non-widget.
void FadingCover::show(const std::optional<QString>& url, QSize fit, QSize box) {
    auto* owner = static_cast<QWidget*>(parent());
    if (url)
        image_->setSource(fittedImageUrl(*url, fit.width(), fit.height()), box,
                          owner->devicePixelRatioF());
    else
        image_->clear();
    owner->update();
}

// Outside a running fade the picture is fully opaque, also before the first fade.
double FadingCover::opacity() const {
    return fade_->state() == QAbstractAnimation::Running ? fade_->currentValue().toDouble() : 1.0;
}

MomentsListPage::MomentsListPage(MomentService* service, QWidget* parent)
    : QWidget(parent), service_(service ? service : &MomentService::instance()) {}

MomentsListPage::~MomentsListPage() = default;

// Must run before posts are shown or changed, since view_ and list_ are null until then. Dropping
// the returned task does not cancel the load: QCoro tasks start at once and run on.
ui::PullToRefreshList* MomentsListPage::buildList(QWidget* header) {
    view_ = new MomentsFeedView(this, header);
    list_ = new ui::PullToRefreshList(view_, nullptr, this);
    connect(list_->controller(), &ui::RefreshController::refreshRequested, this,
            [this] { [[maybe_unused]] auto refreshing = reloadFirstPage(); });
    connect(list_->controller(), &ui::RefreshController::loadMoreRequested, this,
            [this] { [[maybe_unused]] auto loading = loadNextPage(); });
    return list_;
}

ui::RefreshController* MomentsListPage::refreshController() const {
    return list_->controller();
}

void MomentsListPage::setExpanded(const QString& id, bool expanded) {
    if (expanded)
        expanded_.insert(id);
    else
        expanded_.remove(id);
}

// A true answer also uses up the entrance, so ask only when about to animate. A refusal records
// nothing: a post first seen at index 6, or while the page is hidden, can still animate later.
bool MomentsListPage::takeEntrance(int index, const QString& id) {
    if (index > 5 || entered_.contains(id) || !isVisible()) return false;
    entered_.insert(id);
    return true;
}

int MomentsListPage::indexOf(const QString& id) const {
    return momentIndexOf(moments_, id);
}

// The hook and the view both read moments_, so it is assigned first. Expanded and entered ids
// survive the replacement.
void MomentsListPage::showMoments(QList<Moment> moments) {
    moments_ = std::move(moments);
    momentsReplaced();
    view_->reload();
    Q_EMIT momentsChanged();
}

void MomentsListPage::replaceMoment(const QString& id,
                                    const std::function<Moment(const Moment&)>& change) {
    // Looked up by id at the time of the edit, as an index kept from earlier may point to another
    // post after a reload.
    const int i = indexOf(id);
    if (i < 0) return;  // gone meanwhile: nothing to change
    moments_[i] = change(moments_.at(i));
    view_->invalidate(id);
    Q_EMIT momentsChanged();
}

void MomentsListPage::openUser(const QString& userId) {
    if (userId.isEmpty() || (!myUserId_.isEmpty() && userId == myUserId_)) return;
    if (const auto& factory =
            render::installedPage(&render::PageFactories::userHome, "userHome", this))
        if (QWidget* page = factory(userId)) presentAdaptive(this, page);
}

// The callbacks hold the id by value and the page through a QPointer, so they stay valid when the
// list is replaced or the page is destroyed.
MomentItemCallbacks MomentsListPage::callbacksFor(const Moment& m) {
    MomentItemCallbacks c;
    const QString id = m.id;
    QPointer<MomentsListPage> self(this);
    c.onLike = [self, id] {
        if (self) [[maybe_unused]]
            auto t = self->likeTapped(id);
    };
    c.onComment = [self, id] {
        if (self) self->commentTapped(id, std::nullopt);
    };
    // While the own id is still empty no post counts as own, even one whose userId is empty too.
    const bool own = !myUserId_.isEmpty() && m.userId == myUserId_;
    if (own)
        c.onDelete = deletePostAction(id);
    else
        c.onAvatarTap = [self, uid = m.userId] {
            if (self) self->openUser(uid);
        };
    c.onDeleteComment = [self, id](const MomentComment& comment) {
        if (self) [[maybe_unused]]
            auto t = self->commentDeleteConfirmed(id, comment);
    };
    c.onReply = [self, id](const MomentComment& comment) {
        if (self) self->commentTapped(id, comment);
    };
    c.onUserTap = [self](const QString& userId) {
        if (self) self->openUser(userId);
    };
    return c;
}

QCoro::Task<std::optional<bool>> MomentsListPage::sendOwnLikeToggle(QString momentId) {
    const int i = indexOf(momentId);
    if (i < 0) co_return std::nullopt;
    QPointer<MomentsListPage> self(this);
    // Read before the local edit, which flips it: a liked post shows as unliked at once, yet must
    // still send the unlike request.
    const bool liked = isLikedBy(moments_.at(i), myUserId_);
    const QString me = myUserId_;
    const QString name = myDisplayName_;
    replaceMoment(momentId, [&](const Moment& m) {
        return withOwnLikeToggled(m, me, name, Clock::current().nowMs());
    });
    ++running_;
    const bool ok =
        liked ? co_await service_->unlikeMoment(momentId) : co_await service_->likeMoment(momentId);
    // The page may have been destroyed during the await, so no member may be touched before this
    // check.
    if (!self) co_return std::nullopt;
    --running_;
    co_return ok;
}

void MomentsListPage::openCommentBarFor(const QString& momentId,
                                        std::optional<MomentComment> replyTo) {
    const int i = indexOf(momentId);
    if (i < 0) return;
    QPointer<MomentsListPage> self(this);
    const QString id = momentId;
    openMomentCommentBar(this, service_, moments_.at(i), replyTo,
                         [self, id, replyTo](QString content) {
                             if (self) self->addLocalComment(id, content, replyTo);
                         });
}

void MomentsListPage::addLocalComment(const QString& momentId, const QString& content,
                                      std::optional<MomentComment> replyTo) {
    const qint64 now = Clock::current().nowMs();
    replaceMoment(momentId, [&](const Moment& m) {
        return withLocalComment(m, myUserId_, myDisplayName_, content, replyTo, now);
    });
}

// Unlike the like toggle, this sends the request even if the post has left the list; only the
// local edit is skipped then.
QCoro::Task<std::optional<bool>> MomentsListPage::sendCommentRemoval(QString momentId,
                                                                     MomentComment comment) {
    QPointer<MomentsListPage> self(this);
    replaceMoment(momentId, [&](const Moment& m) { return withoutComment(m, comment.id); });
    ++running_;
    const bool ok = co_await service_->deleteComment(comment.id);
    if (!self) co_return std::nullopt;
    --running_;
    co_return ok;
}

}  // namespace zelvora::moments
