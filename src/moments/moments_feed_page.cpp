#include "moments/moments_feed_page.h"

#include <QApplication>
#include <QCoroTimer>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <chrono>
#include <optional>

#include "moments/moment_comment_bar.h"
#include "moments/moment_list_edits.h"
#include "moments/moment_service.h"
#include "moments/moments_badge.h"
#include "moments/moments_cache_table.h"
#include "moments/moments_feed_keys.h"
#include "net/media_utils.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "render/page_factories.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/dialogs.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/image_cache.h"
#include "ui/modal_layer.h"
#include "ui/network_image.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/page_bar.h"
#include "ui/widgets/pull_to_refresh_list.h"

namespace zelvora::moments {
namespace {

PublishPageFactory& feedPublishFactory() {
    static PublishPageFactory factory;
    return factory;
}

const QString kFeedTag = QStringLiteral("[MomentService]");

// Runs on even when the page closes: the store outlives it.
void saveFeedCache(DatabaseService* db, QList<Moment> moments, bool clearFirst) {
    if (!db) return;
    [](DatabaseService* store, QList<Moment> posts, bool clear) -> QCoro::Task<void> {
        MomentsCacheTable table(*store);
        try {
            co_await table.saveCachedMoments(std::move(posts), clear);
        } catch (const std::exception& e) {
            logLine(kFeedTag, QStringLiteral("cache write error: ") + QString::fromUtf8(e.what()));
        }
    }(db, std::move(moments), clearFirst);
}

bool feedCoverReadable(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

}  // namespace

void setPublishPageFactory(PublishPageFactory factory) {
    feedPublishFactory() = std::move(factory);
}

const PublishPageFactory& publishPageFactory() {
    return feedPublishFactory();
}

// The cover with the user's name and avatar at its lower right.
class MomentsCover : public QWidget {
public:
    explicit MomentsCover(MomentsFeedPage* page)
        : QWidget(page),
          page_(page),
          cover_(new FadingCover(this, MomentsFeedPage::kCoverFadeMs)),
          image_(cover_->image()) {
        setObjectName(QStringLiteral("momentsCover"));
        setCursor(Qt::PointingHandCursor);
        ui::repaintOnAvatarPictures(this);
    }
    int coverHeight() const { return int(width() * 0.6); }
    int heightForWidth(int w) const override {
        return int(w * 0.6) + qRound(scaledHeight(30)) + qRound(scaledHeight(20));
    }
    void refresh() {
        cover_->show(page_->coverUrl(), QSize(600, 800), QSize(width(), coverHeight()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 0, width(), coverHeight());
        QPainterPath clip;
        const double r = scaledRadius(16);
        clip.addRoundedRect(box.adjusted(0, -r, 0, 0), r, r);
        p.save();
        p.setClipPath(clip);
        if (page_->isUploadingCover()) {
            p.fillRect(box, QColor(0x33, 0x33, 0x33));
            ui::paintActivityIndicator(p, box.center(), 14, 0.0, Qt::white);
        } else if (!page_->coverUrl()) {
            QLinearGradient g(box.topLeft(), box.bottomRight());
            g.setColorAt(0, QColor(0x5B, 0x9B, 0xFF));
            g.setColorAt(1, QColor(0x02, 0x72, 0xFC));
            p.fillRect(box, g);
        } else if (image_->failed()) {
            p.fillRect(box, QColor(0xC7, 0xC7, 0xCC));
        } else {
            p.fillRect(box, paletteOf(this).fill());
            if (!image_->pixmap().isNull()) {
                p.setOpacity(cover_->opacity());
                p.drawPixmap(box.toRect(), image_->pixmap());
                p.setOpacity(1.0);
            }
        }
        p.restore();
        // Name and avatar, overlapping the lower edge by 30.
        const double side = 60;
        const QRectF avatar(width() - side - scaledWidth(16),
                            coverHeight() - side + scaledHeight(30), side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(avatar, 8, 8);
        ui::paintPersonAvatar(p, avatar.adjusted(2, 2, -2, -2), 6, page_->myDisplayName(),
                              page_->myAvatarUrl());
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        const QRectF nameBox(avatar.left() - 12 - 180, avatar.top(), 180, 30);
        p.setPen(QColor(0, 0, 0, 90));
        p.drawText(nameBox.translated(1, 1), Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(page_->myDisplayName(), Qt::ElideRight, 180));
        p.setPen(Qt::white);
        p.drawText(nameBox, Qt::AlignRight | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(page_->myDisplayName(), Qt::ElideRight, 180));
    }
    // "更换封面" at the lower right of the cover as the list sizes it (the
    // page's own size comes before the list's).
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        auto* change = findChild<QPushButton*>(QStringLiteral("momentsChangeCover"),
                                               Qt::FindDirectChildrenOnly);
        if (!change) return;
        const int w = width();
        const QSize hint = change->sizeHint();
        change->setGeometry(w - hint.width() - 12, int(w * 0.6) - hint.height() - 12 - 40,
                            hint.width(), hint.height());
    }
    // A left tap changes the cover; a drag belongs to the list's pull to
    // refresh, which also hears the press and the release.
    void mousePressEvent(QMouseEvent* e) override {
        pressAt_ = e->button() == Qt::LeftButton ? std::optional(e->position()) : std::nullopt;
        e->ignore();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const bool tap =
            e->button() == Qt::LeftButton && pressAt_ &&
            (e->position() - *pressAt_).manhattanLength() < QApplication::startDragDistance() &&
            rect().contains(e->position().toPoint());
        pressAt_.reset();
        e->ignore();
        if (tap) {
            [[maybe_unused]] auto changing = page_->changeMomentsCover();
        }
    }

private:
    MomentsFeedPage* page_;
    FadingCover* cover_;
    ui::NetworkImage* image_;
    std::optional<QPointF> pressAt_;
};

MomentsFeedPage::MomentsFeedPage(MomentsFeedContext context, bool embedded, QWidget* parent)
    : MomentsListPage(context.service, parent), ctx_(context), embedded_(embedded) {
    setObjectName(QStringLiteral("momentsFeedPage"));
    ctx_.service = service_;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new ui::PageBar(QStringLiteral("朋友圈"), this);
    back_ = bar->backButton();
    back_->setObjectName(QStringLiteral("momentsBack"));
    bar->setBackShown(!embedded_);
    connect(bar, &ui::PageBar::backRequested, this, [this] { closePage(this); });
    bar->titleLabel()->setObjectName(QStringLiteral("momentsTitle"));
    // The kit's icon button: Enter presses it as Space does, with its ring.
    camera_ = new ui::IconButton(QStringLiteral("发表动态"), this);
    camera_->setObjectName(QStringLiteral("momentsCamera"));
    camera_->setToolTip(QStringLiteral("发表动态"));
    camera_->setIcon(QIcon(
        ui::iconPixmap(ui::glyph::camera, 24, paletteOf(this).textPrimary(), devicePixelRatioF())));
    camera_->setIconSize(QSize(24, 24));
    camera_->setFixedSize(40, 40);
    camera_->setVisible(bool(publishPageFactory()));
    connect(camera_, &QAbstractButton::clicked, this, &MomentsFeedPage::openPublishFromFeed);
    bar->addTrailing(camera_);
    outer->addWidget(bar);

    cover_ = new MomentsCover(this);
    coverButton_ = new QPushButton(QStringLiteral("更换封面"), cover_);
    coverButton_->setObjectName(QStringLiteral("momentsChangeCover"));
    coverButton_->setAccessibleName(QStringLiteral("更换封面"));
    coverButton_->setAutoDefault(true);  // Enter presses it, as Space does
    coverButton_->setStyleSheet(QStringLiteral(
        "QPushButton{color:white;background:rgba(0,0,0,110);border-radius:10px;padding:3px 8px;}"));
    connect(coverButton_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto changing = changeMomentsCover(); });
    // White: the accent ring would vanish into the blue placeholder cover.
    markKeyboardFocus(coverButton_, 10, Qt::white);
    outer->addWidget(buildList(cover_), 1);

    // Opening: header, feed, viewed mark, then the two listeners.
    [[maybe_unused]] auto header = loadMyMomentsHeader();
    [[maybe_unused]] auto feed = loadMomentsFeed();
    if (ctx_.prefs) [[maybe_unused]]
        auto viewed = markMomentsViewed(*ctx_.service, *ctx_.prefs);
    if (ctx_.sync) {
        userConnection_ = connect(ctx_.sync, &sync::SyncService::currentUserChanged, this,
                                  &MomentsFeedPage::onCurrentUserChanged);
        deletedConnection_ = connect(ctx_.sync, &sync::SyncService::momentDeleted, this,
                                     &MomentsFeedPage::onMomentDeleted);
    }
}

MomentsFeedPage::~MomentsFeedPage() {
    disconnect(userConnection_);
    disconnect(deletedConnection_);
}

QString MomentsFeedPage::bustedCoverUrl(const QString& url, qint64 nowMs) {
    const QString resized = fittedImageUrl(url, 600, 800);
    const QChar join = resized.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return resized + join + QStringLiteral("t=") + QString::number(nowMs);
}

void MomentsFeedPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    cover_->refresh();
}

std::function<void()> MomentsFeedPage::deletePostAction(const QString& momentId) {
    QPointer<MomentsFeedPage> self(this);
    return [self, momentId] {
        if (self) [[maybe_unused]]
            auto t = self->deleteFeedMoment(momentId);
    };
}

QCoro::Task<void> MomentsFeedPage::loadMyMomentsHeader() {
    QPointer<MomentsFeedPage> self(this);
    std::optional<QString> userId;
    QString name = QStringLiteral("Me");
    QString avatar;
    if (ctx_.prefs) {
        userId = ctx_.prefs->getString(QStringLiteral("userId"));
        name = ctx_.prefs->getString(QStringLiteral("displayName")).value_or(QStringLiteral("Me"));
        avatar = ctx_.prefs->getString(QStringLiteral("avatarUrl")).value_or(QString());
    }
    if (ctx_.sync && ctx_.sync->currentUser()) {
        const QJsonObject user = *ctx_.sync->currentUser();
        const QString n = user.value(QStringLiteral("displayName")).toString();
        const QString a = user.value(QStringLiteral("avatarUrl")).toString();
        if (!n.isEmpty()) name = n;
        if (!a.isEmpty()) avatar = a;
    }
    myDisplayName_ = name;
    if (!userId || userId->isEmpty()) {
        cover_->refresh();
        co_return;
    }
    myUserId_ = *userId;
    myAvatarUrl_ = avatar;
    cover_->refresh();
    view_->reload();
    ++running_;
    const std::optional<QString> cover = co_await ctx_.service->getMyCoverUrl(*userId);
    if (!self) co_return;
    --running_;
    coverUrl_ = cover;
    cover_->refresh();
    Q_EMIT coverChanged();
}

void MomentsFeedPage::startCacheSave(QList<Moment> moments, bool clearFirst) {
    saveFeedCache(ctx_.db, std::move(moments), clearFirst);
}

QCoro::Task<void> MomentsFeedPage::loadMomentsFeed() {
    QPointer<MomentsFeedPage> self(this);
    ++running_;
    if (ctx_.db) {
        MomentsCacheTable table(*ctx_.db);
        const auto cached = co_await table.loadCachedMoments();
        if (!self) co_return;
        // An unreadable cache is no reason to skip the server.
        if (!cached)
            logLine(kFeedTag, QStringLiteral("cache read error: ") + cached.error());
        else if (!cached->isEmpty())
            showMoments(*cached);
    }
    page_ = 0;
    MomentService* service = ctx_.service;
    DatabaseService* db = ctx_.db;
    const auto answer = co_await service->fetchTimeline(0);
    // The cache holds exactly the first page, whether the page is still open or not.
    if (answer) saveFeedCache(db, answer->moments, true);
    if (!self) co_return;
    --running_;
    firstLoadDone_ = true;
    if (!answer) {
        logLine(kFeedTag, answer.error());
        if (moments_.isEmpty()) refreshController()->refreshFailed();
        co_return;
    }
    QSet<QString> ids;
    for (const Moment& m : answer->moments) ids.insert(m.id);
    QList<Moment> merged = answer->moments;
    for (const Moment& m : std::as_const(moments_))
        if (!ids.contains(m.id)) merged.append(m);
    showMoments(std::move(merged));
    if (answer->hasMore) {
        refreshController()->resetNoData();
        refreshController()->loadComplete();
    } else {
        refreshController()->loadNoData();
    }
}

QCoro::Task<void> MomentsFeedPage::refreshMomentsFeed() {
    if (isRefreshing_) co_return;
    QPointer<MomentsFeedPage> self(this);
    isRefreshing_ = true;
    ++running_;
    page_ = 0;
    const auto answer = co_await ctx_.service->fetchTimeline(0);
    if (!self) co_return;
    --running_;
    isRefreshing_ = false;
    if (!answer) {
        refreshController()->refreshFailed();
        co_return;
    }
    showMoments(answer->moments);
    refreshController()->refreshCompleted();
    if (answer->hasMore) {
        refreshController()->resetNoData();
        refreshController()->loadComplete();
    } else {
        refreshController()->loadNoData();
    }
    startCacheSave(answer->moments, true);
}

QCoro::Task<void> MomentsFeedPage::loadMoreMoments() {
    QPointer<MomentsFeedPage> self(this);
    ++page_;
    ++running_;
    const auto answer = co_await ctx_.service->fetchTimeline(page_);
    if (!self) co_return;
    --running_;
    if (!answer) {
        --page_;
        refreshController()->loadFailed();
        co_return;
    }
    if (answer->moments.isEmpty()) {
        if (answer->hasMore)
            refreshController()->loadComplete();
        else
            refreshController()->loadNoData();
        co_return;
    }
    QSet<QString> known;
    for (const Moment& m : std::as_const(moments_)) known.insert(m.id);
    QList<Moment> fresh;
    for (const Moment& m : answer->moments)
        if (!known.contains(m.id)) fresh.append(m);
    if (!fresh.isEmpty()) {
        QList<Moment> all = moments_;
        all.append(fresh);
        showMoments(std::move(all));
        refreshController()->loadComplete();
    } else if (answer->hasMore) {
        refreshController()->loadComplete();
    } else {
        refreshController()->loadNoData();
    }
    startCacheSave(answer->moments, false);
}

QCoro::Task<void> MomentsFeedPage::toggleFeedLike(QString momentId) {
    if (myUserId_.isEmpty()) co_return;
    QPointer<MomentsFeedPage> self(this);
    const std::optional<bool> ok = co_await sendOwnLikeToggle(momentId);
    if (!self || !ok) co_return;
    if (!*ok) {
        showToast(this, QStringLiteral("操作失败"), ui::AppToastType::error);
        [[maybe_unused]] auto reload = refreshMomentsFeed();
    }
}

void MomentsFeedPage::openCommentSheet(const QString& momentId,
                                       std::optional<MomentComment> replyTo) {
    openCommentBarFor(momentId, std::move(replyTo));
}

void MomentsFeedPage::appendLocalComment(const QString& momentId, const QString& content,
                                         std::optional<MomentComment> replyTo) {
    addLocalComment(momentId, content, std::move(replyTo));
}

QCoro::Task<void> MomentsFeedPage::deleteFeedComment(QString momentId, MomentComment comment) {
    QPointer<MomentsFeedPage> self(this);
    const std::optional<bool> ok = co_await sendCommentRemoval(momentId, comment);
    if (!self || !ok) co_return;
    if (!*ok) {
        showToast(this, QStringLiteral("删除评论失败"), ui::AppToastType::error);
        [[maybe_unused]] auto reload = refreshMomentsFeed();
    }
}

QCoro::Task<void> MomentsFeedPage::deleteFeedMoment(QString momentId) {
    QPointer<MomentsFeedPage> self(this);
    MomentService* service = ctx_.service;
    const bool yes = co_await confirmDialog(this, QStringLiteral("删除动态"),
                                            QStringLiteral("确定要删除这条动态吗？"),
                                            QStringLiteral("删除"), QStringLiteral("取消"), true);
    if (!yes || !self) co_return;
    // The post is found again by its id: the list may have changed meanwhile.
    const int i = indexOf(momentId);
    if (i >= 0) {
        QList<Moment> rest = moments_;
        rest.removeAt(i);
        showMoments(std::move(rest));
    }
    ++running_;
    const bool ok = co_await service->deleteMoment(momentId);
    if (!self) co_return;
    --running_;
    if (!ok) {
        showToast(this, QStringLiteral("删除失败"), ui::AppToastType::error);
        [[maybe_unused]] auto reload = refreshMomentsFeed();
    }
}

QCoro::Task<void> MomentsFeedPage::changeMomentsCover() {
    QPointer<MomentsFeedPage> self(this);
    const GalleryPick pick = co_await pickGalleryImage(kCoverQuality);
    if (!self || !pick.file) co_return;
    const QString path = *pick.file;
    isUploadingCover_ = true;
    coverButton_->hide();
    cover_->refresh();
    bool ready = false;
    for (int i = 0; i < kCoverChecks && !ready; ++i) {
        ready = feedCoverReadable(path);
        if (!ready) {
            co_await QCoro::sleepFor(
                std::chrono::milliseconds(Clock::current().delayMs(kCoverCheckPauseMs)));
            if (!self) co_return;
        }
    }
    if (!ready) ready = feedCoverReadable(path);
    if (!ready) {
        showToast(this, QStringLiteral("无法读取图片，请重试"), ui::AppToastType::error);
    } else {
        const auto url = co_await ctx_.service->uploadImageFile(path);
        if (!self) co_return;
        if (!url) {
            showToast(this, QStringLiteral("封面上传失败，请重试"), ui::AppToastType::error);
        } else {
            const bool saved = co_await ctx_.service->updateMyCoverUrl(*url);
            if (!self) co_return;
            if (!saved) {
                showToast(this, QStringLiteral("封面更新失败"), ui::AppToastType::error);
            } else {
                if (coverUrl_) {
                    const QString old = fittedImageUrl(*coverUrl_, 600, 800);
                    ui::ImageCache::instance().remove(old);
                    ui::NetworkImageLoader::instance().evict(old);
                }
                coverUrl_ = *url;
                // A new address past every cache; the resized form comes first.
                coverUrl_ = bustedCoverUrl(*url, Clock::current().nowMs());
                Q_EMIT coverChanged();
            }
        }
    }
    isUploadingCover_ = false;
    coverButton_->show();
    cover_->refresh();
}

void MomentsFeedPage::openPublishFromFeed() {
    const PublishPageFactory& factory = publishPageFactory();
    if (!factory) return;
    QPointer<MomentsFeedPage> self(this);
    QWidget* page = factory(isWideLayout(this), [self] {
        if (self) [[maybe_unused]]
            auto reload = self->refreshMomentsFeed();
    });
    if (!page) return;
    if (isWideLayout(this)) [[maybe_unused]]
        auto shown = ui::showModalDialog(this, page, false);
    else
        pushSlidePage(this, page);
}

void MomentsFeedPage::onMomentDeleted(const QString& momentId) {
    if (indexOf(momentId) < 0) return;
    QList<Moment> rest;
    for (const Moment& m : std::as_const(moments_))
        if (m.id != momentId) rest.append(m);
    showMoments(std::move(rest));
}

void MomentsFeedPage::onCurrentUserChanged() {
    if (!ctx_.sync || !ctx_.sync->currentUser()) return;
    const QJsonObject user = *ctx_.sync->currentUser();
    const QString name = user.value(QStringLiteral("displayName")).toString();
    const QString avatar = user.value(QStringLiteral("avatarUrl")).toString();
    if (name == myDisplayName_ && avatar == myAvatarUrl_) return;
    if (!name.isEmpty()) myDisplayName_ = name;
    if (!avatar.isEmpty()) myAvatarUrl_ = avatar;
    cover_->refresh();
}

}  // namespace zelvora::moments
