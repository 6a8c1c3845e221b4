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
          image_(new ui::NetworkImage(this)),
          fade_(new QVariantAnimation(this)) {
        setObjectName(QStringLiteral("momentsCover"));
        setCursor(Qt::PointingHandCursor);
        connect(image_, &ui::NetworkImage::changed, this, [this] {
            if (image_->pixmap().isNull()) return;
            fade_->stop();
            fade_->setStartValue(0.0);
            fade_->setEndValue(1.0);
            fade_->start();
        });
        ui::repaintOnAvatarPictures(this);
        fade_->setDuration(MomentsFeedPage::kCoverFadeMs);
        connect(fade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    int coverHeight() const { return int(width() * 0.6); }
    int heightForWidth(int w) const override {
        return int(w * 0.6) + qRound(scaledHeight(30)) + qRound(scaledHeight(20));
    }
    void refresh() {
        const auto url = page_->coverUrl();
        if (url)
            image_->setSource(fittedImageUrl(*url, 600, 800), QSize(width(), coverHeight()),
                              devicePixelRatioF());
        else
            image_->clear();
        update();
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
                p.setOpacity(fade_->state() == QAbstractAnimation::Running
                                 ? fade_->currentValue().toDouble()
                                 : 1.0);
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
    ui::NetworkImage* image_;
    QVariantAnimation* fade_;
    std::optional<QPointF> pressAt_;
};

// ---- the list -------------------------------------------------------------

MomentsFeedView::MomentsFeedView(MomentsListHost* page, QWidget* header)
    : page_(page), header_(header) {
    setObjectName(QStringLiteral("momentsList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    header_->setParent(viewport());
    verticalScrollBar()->setSingleStep(40);
    setFocusPolicy(Qt::StrongFocus);
    markKeyboardFocus(this, 0);
    focusHook_ = connect(qApp, &QApplication::focusChanged, this,
                         [this](QWidget*, QWidget* now) { followFocus(now); });
}

MomentsFeedView::~MomentsFeedView() {
    // Focus moves while the widget part goes; nothing of this view is read then.
    disconnect(focusHook_);
}

int MomentsFeedView::contentWidth() const {
    const int w = viewport()->width();
    return isWideLayout(this) ? std::min(w, kMaxListWidth) : w;
}

QString MomentsFeedView::heightKey(const Moment& m, int width) const {
    return m.id + QLatin1Char('|') + QString::number(width) + QLatin1Char('|') +
           (page_->isExpanded(m.id) ? QLatin1Char('1') : QLatin1Char('0')) + QLatin1Char('|') +
           QString::number(m.likes.size()) + QLatin1Char('|') + QString::number(m.comments.size());
}

void MomentsFeedView::reload() {
    layoutRows();
    placeItems(true);
}

void MomentsFeedView::invalidate(const QString& momentId) {
    for (auto it = heights_.begin(); it != heights_.end();)
        it = it.key().startsWith(momentId + QLatin1Char('|')) ? heights_.erase(it) : std::next(it);
    reload();
}

int MomentsFeedView::rowTop(int index) const {
    return index >= 0 && index < tops_.size() ? tops_.at(index) : 0;
}

MomentItem* MomentsFeedView::itemAt(int index) const {
    return shown_.value(index, nullptr);
}

void MomentsFeedView::layoutRows() {
    const int width = contentWidth();
    const int gap = qRound(scaledHeight(10));
    int y = header_->heightForWidth(width) + gap;
    tops_.clear();
    const QList<Moment>& rows = page_->moments();
    tops_.reserve(rows.size());
    for (const Moment& m : rows) {
        tops_.append(y);
        y += heights_.value(heightKey(m, width), kEstimatedRowHeight) + gap;
    }
    total_ = y;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, total_ - viewport()->height()));
}

void MomentsFeedView::placeItems(bool refresh) {
    if (placing_) return;
    placing_ = true;
    const int width = contentWidth();
    const int left = (viewport()->width() - width) / 2;
    const int scroll = verticalScrollBar()->value();
    header_->setGeometry(left, -scroll, width, header_->heightForWidth(width));
    const QList<Moment>& rows = page_->moments();
    const int top = scroll;
    const int bottom = scroll + viewport()->height();
    // Which rows are on screen.
    QList<int> visible;
    for (int i = 0; i < rows.size(); ++i) {
        const int rowBottom = i + 1 < tops_.size() ? tops_.at(i + 1) : total_;
        if (rowBottom < top) continue;
        if (tops_.at(i) > bottom) break;
        visible.append(i);
    }
    // Cards of rows that left go back to the pool.
    QHash<int, MomentItem*> keep;
    QList<MomentItem*> free;
    for (auto it = shown_.cbegin(); it != shown_.cend(); ++it) {
        if (visible.contains(it.key()) && it.key() < rows.size() &&
            it.value()->moment().id == rows.at(it.key()).id)
            keep.insert(it.key(), it.value());
        else
            free.append(it.value());
    }
    for (MomentItem* item : pool_)
        if (!keep.values().contains(item) && !free.contains(item)) free.append(item);
    bool heightsChanged = false;
    for (int i : visible) {
        MomentItem* item = keep.value(i, nullptr);
        const Moment& m = rows.at(i);
        const bool build = refresh || !item;
        if (!item) {
            if (free.isEmpty()) {
                item = new MomentItem(viewport());
                pool_.append(item);
                connect(item, &MomentItem::expandedChanged, this,
                        [this](const QString& id, bool expanded) {
                            page_->setExpanded(id, expanded);
                            invalidate(id);
                        });
                connect(
                    item, &MomentItem::remarkResolved, this,
                    [this](const QString& id, const std::optional<QString>&) { invalidate(id); });
            } else {
                item = free.takeFirst();
            }
            keep.insert(i, item);
        }
        if (build) {
            item->setMoment(m, page_->myUserId(), page_->callbacksFor(m));
            {
                const QSignalBlocker block(item);
                item->setExpanded(page_->isExpanded(m.id));
            }
        }
        // Measured on every pass, not only on a rebuild: a kept card's
        // height from another width would cut or overlap it.
        const int h = item->heightForWidth(width);
        if (const QString key = heightKey(m, width); heights_.value(key, -1) != h) {
            heights_.insert(key, h);
            heightsChanged = true;
        }
        item->setGeometry(left, tops_.at(i) - scroll, width, h);
        item->show();
        if (page_->takeEntrance(i, m.id)) {
            // Fades in, rising from 8 % of its height below, 60 ms after each one before.
            auto* anim = new QVariantAnimation(item);
            anim->setDuration(350);
            QEasingCurve curve(QEasingCurve::BezierSpline);
            curve.addCubicBezierSegment(QPointF(0.215, 0.61), QPointF(0.355, 1.0), QPointF(1, 1));
            anim->setEasingCurve(curve);
            anim->setStartValue(0.0);
            anim->setEndValue(1.0);
            const int rise = int(h * 0.08);
            item->move(item->pos() + QPoint(0, rise));
            // The row's place is read at each step: measuring later rows, a
            // resize or a scroll moves it while the card still rises.
            connect(anim, &QVariantAnimation::valueChanged, item,
                    [this, item, i, rise](const QVariant& v) {
                        if (shown_.value(i) != item || i >= tops_.size()) return;
                        const int x = (viewport()->width() - contentWidth()) / 2;
                        const int y = tops_.at(i) - verticalScrollBar()->value();
                        item->move(x, y + int(rise * (1 - v.toDouble())));
                    });
            QTimer::singleShot(Clock::current().delayMs(60 * i), anim, [anim, item] {
                if (item->isVisible())
                    anim->start(QAbstractAnimation::DeleteWhenStopped);
                else
                    anim->deleteLater();
            });
        }
    }
    for (MomentItem* item : free)
        if (!keep.values().contains(item)) item->hide();
    shown_ = keep;
    placing_ = false;
    if (heightsChanged) {
        // Measured rows move the ones below and may let other rows into view
        // (or push some out): place again with the new tops. Every pass only
        // measures rows not measured before, so this ends.
        layoutRows();
        placeItems(false);
    }
}

void MomentsFeedView::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    reload();
}

void MomentsFeedView::scrollContentsBy(int, int) {
    placeItems(false);
}

bool MomentsFeedView::viewportEvent(QEvent* e) {
    return QAbstractScrollArea::viewportEvent(e);
}

// ---- the page -------------------------------------------------------------

MomentsFeedPage::MomentsFeedPage(MomentsFeedContext context, bool embedded, QWidget* parent)
    : QWidget(parent), ctx_(context), embedded_(embedded) {
    setObjectName(QStringLiteral("momentsFeedPage"));
    if (!ctx_.service) ctx_.service = &MomentService::instance();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    back_ = new QPushButton(QStringLiteral("‹"), this);
    back_->setObjectName(QStringLiteral("momentsBack"));
    back_->setAccessibleName(QStringLiteral("返回"));
    back_->setFlat(true);
    back_->setVisible(!embedded_);
    connect(back_, &QPushButton::clicked, this, [this] { closePage(this); });
    auto* title = new QLabel(QStringLiteral("朋友圈"), this);
    title->setObjectName(QStringLiteral("momentsTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    camera_ = new QPushButton(this);
    camera_->setObjectName(QStringLiteral("momentsCamera"));
    camera_->setAccessibleName(QStringLiteral("发表动态"));
    camera_->setToolTip(QStringLiteral("发表动态"));
    camera_->setFlat(true);
    camera_->setCursor(Qt::PointingHandCursor);
    camera_->setIcon(QIcon(
        ui::iconPixmap(ui::glyph::camera, 24, paletteOf(this).textPrimary(), devicePixelRatioF())));
    camera_->setIconSize(QSize(24, 24));
    camera_->setFixedSize(40, 40);
    camera_->setVisible(bool(publishPageFactory()));
    connect(camera_, &QPushButton::clicked, this, &MomentsFeedPage::openPublishFromFeed);
    bar->addWidget(back_);
    bar->addWidget(title, 1);
    bar->addWidget(camera_);
    outer->addLayout(bar);

    cover_ = new MomentsCover(this);
    coverButton_ = new QPushButton(QStringLiteral("更换封面"), cover_);
    coverButton_->setObjectName(QStringLiteral("momentsChangeCover"));
    coverButton_->setAccessibleName(QStringLiteral("更换封面"));
    coverButton_->setAutoDefault(true);  // Enter presses it, as Space does
    coverButton_->setStyleSheet(QStringLiteral(
        "QPushButton{color:white;background:rgba(0,0,0,110);border-radius:10px;padding:3px 8px;}"));
    connect(coverButton_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto changing = changeMomentsCover(); });
    markKeyboardFocus(back_, 8);
    markKeyboardFocus(camera_, 8);
    markKeyboardFocus(coverButton_, 10);
    view_ = new MomentsFeedView(this, cover_);
    list_ = new ui::PullToRefreshList(view_, nullptr, this);
    outer->addWidget(list_, 1);
    connect(list_->controller(), &ui::RefreshController::refreshRequested, this,
            [this] { [[maybe_unused]] auto refreshing = refreshMomentsFeed(); });
    connect(list_->controller(), &ui::RefreshController::loadMoreRequested, this,
            [this] { [[maybe_unused]] auto loading = loadMoreMoments(); });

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

ui::RefreshController* MomentsFeedPage::refreshController() const {
    return list_->controller();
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

int MomentsFeedPage::indexOf(const QString& id) const {
    return momentIndexOf(moments_, id);
}

void MomentsFeedPage::showMoments(QList<Moment> moments) {
    moments_ = std::move(moments);
    view_->reload();
    Q_EMIT momentsChanged();
}

void MomentsFeedPage::replaceMoment(const QString& id,
                                    const std::function<Moment(const Moment&)>& change) {
    const int i = indexOf(id);
    if (i < 0) return;  // gone meanwhile: nothing to change
    moments_[i] = change(moments_.at(i));
    view_->invalidate(id);
    Q_EMIT momentsChanged();
}

void MomentsFeedPage::setExpanded(const QString& id, bool expanded) {
    if (expanded)
        expanded_.insert(id);
    else
        expanded_.remove(id);
}

bool MomentsFeedPage::takeEntrance(int index, const QString& id) {
    if (index > 5 || entered_.contains(id) || !isVisible()) return false;
    entered_.insert(id);
    return true;
}

MomentItemCallbacks MomentsFeedPage::callbacksFor(const Moment& m) {
    MomentItemCallbacks c;
    const QString id = m.id;
    QPointer<MomentsFeedPage> self(this);
    c.onLike = [self, id] {
        if (self) [[maybe_unused]]
            auto t = self->toggleFeedLike(id);
    };
    c.onComment = [self, id] {
        if (self) self->openCommentSheet(id);
    };
    const bool own = !myUserId_.isEmpty() && m.userId == myUserId_;
    if (own)
        c.onDelete = [self, id] {
            if (self) [[maybe_unused]]
                auto t = self->deleteFeedMoment(id);
        };
    auto openUser = [self](const QString& userId) {
        if (!self || userId.isEmpty()) return;
        if (!self->myUserId_.isEmpty() && userId == self->myUserId_) return;
        if (const auto& factory =
                render::installedPage(&render::PageFactories::userHome, "userHome", self))
            if (QWidget* page = factory(userId)) presentAdaptive(self, page);
    };
    if (!own) c.onAvatarTap = [openUser, uid = m.userId] { openUser(uid); };
    c.onDeleteComment = [self, id](const MomentComment& comment) {
        if (self) [[maybe_unused]]
            auto t = self->deleteFeedComment(id, comment);
    };
    c.onReply = [self, id](const MomentComment& comment) {
        if (self) self->openCommentSheet(id, comment);
    };
    c.onUserTap = openUser;
    return c;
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
    const int i = indexOf(momentId);
    if (i < 0 || myUserId_.isEmpty()) co_return;
    QPointer<MomentsFeedPage> self(this);
    const bool liked = isLikedBy(moments_.at(i), myUserId_);
    const QString me = myUserId_;
    const QString name = myDisplayName_;
    replaceMoment(momentId, [&](const Moment& m) {
        return withOwnLikeToggled(m, me, name, Clock::current().nowMs());
    });
    ++running_;
    const bool ok = liked ? co_await ctx_.service->unlikeMoment(momentId)
                          : co_await ctx_.service->likeMoment(momentId);
    if (!self) co_return;
    --running_;
    if (!ok) {
        showToast(this, QStringLiteral("操作失败"), ui::AppToastType::error);
        [[maybe_unused]] auto reload = refreshMomentsFeed();
    }
}

void MomentsFeedPage::openCommentSheet(const QString& momentId,
                                       std::optional<MomentComment> replyTo) {
    const int i = indexOf(momentId);
    if (i < 0) return;
    QPointer<MomentsFeedPage> self(this);
    const QString id = momentId;
    openMomentCommentBar(this, ctx_.service, moments_.at(i), replyTo,
                         [self, id, replyTo](QString content) {
                             if (self) self->appendLocalComment(id, content, replyTo);
                         });
}

void MomentsFeedPage::appendLocalComment(const QString& momentId, const QString& content,
                                         std::optional<MomentComment> replyTo) {
    const qint64 now = Clock::current().nowMs();
    replaceMoment(momentId, [&](const Moment& m) {
        return withLocalComment(m, myUserId_, myDisplayName_, content, replyTo, now);
    });
}

QCoro::Task<void> MomentsFeedPage::deleteFeedComment(QString momentId, MomentComment comment) {
    QPointer<MomentsFeedPage> self(this);
    replaceMoment(momentId, [&](const Moment& m) { return withoutComment(m, comment.id); });
    ++running_;
    const bool ok = co_await ctx_.service->deleteComment(comment.id);
    if (!self) co_return;
    --running_;
    if (!ok) {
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
