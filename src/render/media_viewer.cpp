/*
 * Shows a list of pictures and videos one page at a time, with bars that slide in and out over
 * them. A page change arrives from the pager in onPageChanged, which moves currentIndex_ and then
 * brings the players, thumbnail strip, counter and seek bar into line with it. Players live in
 * players_, keyed by item index, and their signals fill readyVideos_ and failedVideos_;
 * refreshVideoPage hands all three to the page, and bindProgressBar derives the seek bar from
 * them. The bars' position depends on controlsT_ alone, from 0 (hidden) to 1 (shown), and
 * layoutControls applies it. Code that changes the pool compares against currentIndex_, so that
 * must be set first.
 */
#include "render/media_viewer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "platform/log.h"
#include "render/render_metrics.h"
#include "render/viewer_pager.h"
#include "render/viewer_strip.h"
#include "render/viewer_video.h"
#include "ui/curves.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/painters/box_shadow.h"
#include "ui/widgets/icon_button.h"

namespace zelvora::render {

// The blur of 24 matches ViewerPanel::shadowRoom(), the strip left free above the toolbar; change
// the two together.
BoxShadow viewerShadow() {
    return BoxShadow{QColor(0, 0, 0, 20), QPointF(0, 8), 24, 0};
}

namespace {

// The rotation lets one chevron glyph serve both directions: 180 degrees turns the right-pointing
// one to the left.
ui::IconButton* viewerRoundButton(const QString& name, char32_t glyph, qreal rotation,
                                  QWidget* parent) {
    auto* button = new ui::IconButton(name, parent);
    button->setBackground(QColor(255, 255, 255, 40));
    button->setIcon(
        QIcon(ui::iconPixmap(glyph, 22, Qt::white).transformed(QTransform().rotate(rotation))));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(44, 44);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The rounded toolbar at the bottom, with the viewers' panel shadow.
class ViewerPanel : public QWidget {
public:
    explicit ViewerPanel(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleName(QStringLiteral("工具栏"));
    }
    static double shadowRoom() { return 24; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = paletteOf(this).isDark();
        const double r = scaledRadius(20);
        // The sheet starts below the room kept for the shadow and ends r below the widget, so the
        // lower round corners are cut off and only the upper ones show. With a height of 120 and r
        // = 20 it runs from 24 to 140.
        const QRectF sheet = QRectF(rect()).adjusted(0, shadowRoom(), 0, r);
        ui::paintBoxShadow(p, sheet, r, viewerShadow());
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(0x1C, 0x1C, 0x1E) : QColor(0x2C, 0x2C, 0x2E));
        p.drawRoundedRect(sheet, r, r);
    }
    // Taps inside the panel never reach the media beneath.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};

}  // namespace

MediaViewer::MediaViewer(MediaList items, int initialIndex, MediaViewerOptions options,
                         QWidget* parent)
    : QWidget(parent), items_(std::move(items)), options_(options) {
    setAccessibleName(QStringLiteral("图片查看"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    const int n = int(items_.size());
    // With five items, an index of 9 becomes 4. An empty list is handled apart, because std::clamp
    // needs a lower bound no greater than the upper one, and n - 1 would be -1.
    initialIndex_ = n == 0 ? 0 : std::clamp(initialIndex, 0, n - 1);
    currentIndex_ = initialIndex_;
    pager_ = new ViewerPager(
        n, initialIndex_, [this](int i) { return makePage(i); }, this);
    connect(pager_, &ViewerPager::pageChanged, this, &MediaViewer::onPageChanged);

    // The pager's side buttons: the desktop's swipe.
    previous_ = viewerRoundButton(QStringLiteral("上一张"), ui::glyph::chevronRight, 180, this);
    connect(previous_, &QAbstractButton::clicked, this, &MediaViewer::showPrevious);
    next_ = viewerRoundButton(QStringLiteral("下一张"), ui::glyph::chevronRight, 0, this);
    connect(next_, &QAbstractButton::clicked, this, &MediaViewer::showNext);

    // Top bar: close, the counter, then the opener's controls.
    topBar_ = new QWidget(this);
    auto* top = new QHBoxLayout(topBar_);
    top->setContentsMargins(qRound(scaledWidth(16)), qRound(scaledHeight(12)),
                            qRound(scaledWidth(16)), qRound(scaledHeight(12)));
    close_ = viewerRoundButton(QStringLiteral("关闭"), ui::glyph::xmark, 0, topBar_);
    connect(close_, &QAbstractButton::clicked, this, &MediaViewer::closeViewer);
    top->addWidget(close_);
    top->addStretch(1);
    if (n >= 2 || options_.counterForOne) {
        counter_ = viewerCounterLabel(topBar_);
        top->addWidget(counter_);
    }
    top->addStretch(1);
    topControls_ = new QHBoxLayout;
    topControls_->setContentsMargins(0, 0, 0, 0);
    top->addLayout(topControls_);
    // Balances the close button at the left, so the counter stays near the middle while no
    // controls have been added at the right.
    top->addSpacing(close_->width());

    // The toolbar: the seek bar of a ready video, the strip, the actions.
    panel_ = new ViewerPanel(this);
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(qRound(scaledWidth(16)),
                               qRound(ViewerPanel::shadowRoom() + scaledHeight(12)),
                               qRound(scaledWidth(16)), qRound(scaledHeight(16)));
    column->setSpacing(qRound(scaledHeight(10)));
    progressSlot_ = new QWidget(panel_);
    auto* slot = new QVBoxLayout(progressSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    progressSlot_->hide();
    column->addWidget(progressSlot_);
    if (options_.thumbnailStrip) {
        strip_ = new ViewerThumbnailStrip(items_, panel_);
        strip_->setCurrent(currentIndex_);
        connect(strip_, &ViewerThumbnailStrip::tileTapped, this,
                [this](int i) { showIndex(i, true); });
        column->addWidget(strip_);
        auto* divider = new QFrame(panel_);
        divider->setFixedHeight(1);
        divider->setStyleSheet(QStringLiteral("background: rgba(255,255,255,0.12); border: none;"));
        column->addWidget(divider);
    }
    actions_ = new QHBoxLayout;
    actions_->setSpacing(0);
    // One stretch leads and addAction appends another after each button, so three actions sit
    // between four equal gaps.
    actions_->addStretch(1);
    column->addLayout(actions_);

    controlsAnim_.setDuration(kControlsMs);
    controlsAnim_.setEasingCurve(ui::easeOut());
    connect(&controlsAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        controlsT_ = v.toDouble();
        layoutControls();
    });

    // The keys work wherever the focus is inside the viewer.
    for (QAbstractButton* b : {close_, previous_, next_}) b->installEventFilter(this);

    // updateControls ends in layoutControls, which uses the pager, both bars and the side buttons,
    // so it can run only once they all exist.
    updateControls();
    preloadVideoPlayers(currentIndex_);
}

MediaViewer::~MediaViewer() {
    // Every player goes with the page, before the pages that show them.
    const QList<ViewerVideo*> players = players_.values();
    // The map is emptied before the players are deleted, so anything that looks up a player
    // meanwhile finds none. The pages are child widgets and go later, in the base destructor.
    players_.clear();
    qDeleteAll(players);
}

void MediaViewer::addAction(QAbstractButton* button) {
    if (button->parentWidget() != panel_) button->setParent(panel_);
    actions_->addWidget(button);
    actions_->addStretch(1);
    button->installEventFilter(this);
    // setParent hides a widget, so a button moved here from another parent has to be shown again.
    button->show();
}

void MediaViewer::addTopBarControl(QAbstractButton* button) {
    if (button->parentWidget() != topBar_) button->setParent(topBar_);
    topControls_->addWidget(button);
    button->installEventFilter(this);
    button->show();
}

// --- queries ------------------------------------------------------------------------

QWidget* MediaViewer::pageWidget(int index) const {
    return pager_->page(index);
}

ViewerImagePage* MediaViewer::imagePage(int index) const {
    return qobject_cast<ViewerImagePage*>(pager_->page(index));
}

ViewerVideoPage* MediaViewer::videoPage(int index) const {
    return qobject_cast<ViewerVideoPage*>(pager_->page(index));
}

QImage MediaViewer::picture() const {
    ViewerImagePage* page = imagePage(currentIndex_);
    return page ? page->picture().toImage() : QImage();
}

bool MediaViewer::pictureFailed() const {
    ViewerImagePage* page = imagePage(currentIndex_);
    return page && page->failed();
}

QString MediaViewer::heroTagOf(int index) const {
    // Only the page the viewer opened on gets a tag; after paging from item 2 to item 3, item 2
    // still has it and item 3 has none.
    if (!options_.heroTags || index != initialIndex_ || index < 0 || index >= items_.size())
        return {};
    return QStringLiteral("img_") + items_.at(index).messageId;
}

QList<int> MediaViewer::playerIndices() const {
    QList<int> out = players_.keys();
    // QHash returns its keys in no particular order.
    std::sort(out.begin(), out.end());
    return out;
}

// --- pages ----------------------------------------------------------------------------

QWidget* MediaViewer::makePage(int index) {
    const MediaItem& item = items_.at(index);
    if (item.isVideo) {
        auto* video = new ViewerVideoPage;
        // A tap toggles playback only once the video is ready, but toggles the bars either way.
        // tapCloses is not consulted here; it applies to pictures.
        connect(video, &ViewerVideoPage::tapped, this, [this, index] {
            if (ViewerVideo* v = players_.value(index); v && readyVideos_.contains(index))
                v->togglePlay();
            toggleViewerControls();
        });
        connect(video, &ViewerVideoPage::retryRequested, this,
                [this, index] { retryVideo(items_.at(index), index); });
        // The player may have become ready or failed before this page was made, so the page starts
        // from the recorded state instead of waiting for a signal.
        video->setState(players_.value(index), readyVideos_.contains(index),
                        failedVideos_.contains(index));
        return video;
    }
    auto* image = new ViewerImagePage(item.url, item.localFile, options_.minZoom, options_.maxZoom);
    image->setHeroTag(heroTagOf(index));
    image->setCoveredMargins(covered_);
    // With zero retries the page keeps its own defaults.
    if (options_.fetchRetries > 0) image->setRetries(options_.fetchRetries, options_.fetchRetryMs);
    connect(image, &ViewerImagePage::tapped, this, [this] {
        if (options_.tapCloses)
            closeViewer();
        else
            toggleViewerControls();
    });
    connect(image, &ViewerImagePage::menuRequested, this,
            [this, index] { Q_EMIT pictureMenuRequested(index); });
    // A neighbour that settles early is not announced here; onPageChanged makes up for it when the
    // user arrives on that page.
    connect(image, &ViewerImagePage::settled, this, [this, index] {
        if (index == currentIndex_) Q_EMIT pictureSettled();
    });
    return image;
}

void MediaViewer::refreshVideoPage(int index) {
    if (ViewerVideoPage* page = videoPage(index))
        page->setState(players_.value(index), readyVideos_.contains(index),
                       failedVideos_.contains(index));
}

// --- paging ---------------------------------------------------------------------------

void MediaViewer::showIndex(int index, bool animate) {
    pager_->goTo(index, animate, kPageMs);
}

void MediaViewer::onPageChanged(int index) {
    // Has to run while currentIndex_ still names the page being left.
    if (ViewerVideo* old = players_.value(currentIndex_)) old->pause();
    currentIndex_ = index;
    // Creates any missing player and drops distant ones. Both steps compare with currentIndex_,
    // which is why it was updated above.
    preloadVideoPlayers(index);
    if (ViewerVideo* now = players_.value(index); now && readyVideos_.contains(index)) now->play();
    scrollThumbnailStrip(index, true);
    if (strip_) strip_->setCurrent(index);
    updateControls();
    Q_EMIT indexChanged(index);
    // A picture that settled while it was a neighbour will not report again, so its signal is sent
    // on arrival.
    if (ViewerImagePage* page = imagePage(index); page && !page->isLoading())
        Q_EMIT pictureSettled();
}

// --- the video pool -------------------------------------------------------------------------

void MediaViewer::logVideo(const QString& text) const {
    logLine(QStringLiteral("[VIDEO]"), text);
}

void MediaViewer::preloadVideoPlayers(int index) {
    const int n = int(items_.size());
    // Going from 4 to 5 in a long list makes players for videos among 4, 5 and 6, keeps one at 3
    // and deletes one at 2. At most five remain, from index - 2 to index + 2. A failed player
    // still counts as present and is not made again here.
    for (int j = index - 1; j <= index + 1; ++j) {
        if (j < 0 || j >= n || !items_.at(j).isVideo || players_.contains(j)) continue;
        createVideoController(items_.at(j), j);
    }
    // A player two pages away stays; farther ones go.
    const QList<int> indices = players_.keys();
    // Loops over a copy of the keys, since disposePlayer removes entries from the hash.
    for (int k : indices)
        if (std::abs(k - index) > 2) disposePlayer(k);
}

void MediaViewer::disposePlayer(int index) {
    // The player leaves the map and loses its ready mark before bindProgressBar runs, which
    // therefore finds nothing to bind and drops the seek bar.
    ViewerVideo* video = players_.take(index);
    readyVideos_.remove(index);  // a failure mark stays
    if (!video) return;
    if (progress_ && index == currentIndex_) bindProgressBar();
    delete video;
    refreshVideoPage(index);
}

void MediaViewer::createVideoController(const MediaItem& item, int index) {
    logVideo(QStringLiteral("creating controller index=") + QString::number(index) +
             QStringLiteral(" url=") + item.url);
    auto* video = new ViewerVideo(this);
    // Registered before anything is awaited: a second preload makes no other.
    players_.insert(index, video);
    connect(video, &ViewerVideo::failed, this, [this, index](const QString& error) {
        logVideo(QStringLiteral("error for index=") + QString::number(index) +
                 QStringLiteral(": ") + error);
        // This mark is cleared only by retryVideo, so it outlives the player.
        failedVideos_.insert(index);
        refreshVideoPage(index);
        if (index == currentIndex_) bindProgressBar();
    });
    connect(video, &ViewerVideo::videoWidthChanged, this, [this, index](int width) {
        // The first positive width counts as ready; later width changes are ignored.
        if (width <= 0 || readyVideos_.contains(index)) return;
        readyVideos_.insert(index);
        refreshVideoPage(index);
        if (index == currentIndex_) bindProgressBar();
    });
    // The user may have paged away while the video was opening, so the index is compared now and
    // not when the player was made.
    connect(video, &ViewerVideo::opened, this, [this, index, video] {
        if (index != currentIndex_) video->pause();
    });
    const bool web = item.url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     item.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    refreshVideoPage(index);
    // The refusal is sent through the player's own failed signal, so it takes the same path as a
    // real playback error. It is queued on the player and is dropped if the player is deleted
    // first.
    if (!web && !item.localFile) {
        // Only the user's own unsent video may name a local file.
        QMetaObject::invokeMethod(
            video, [video] { Q_EMIT video->failed(QStringLiteral("不支持的地址")); },
            Qt::QueuedConnection);
        return;
    }
    video->open(web ? QUrl(item.url) : QUrl::fromLocalFile(item.url));
    if (index == currentIndex_)
        video->play();
    else
        video->pause();
}

void MediaViewer::retryVideo(const MediaItem& item, int index) {
    // The old player must go before createVideoController inserts a new one under the same index;
    // overwriting the entry would leave it alive as a child of the viewer.
    if (ViewerVideo* video = players_.take(index)) delete video;
    failedVideos_.remove(index);
    // A leftover ready mark would make the new player's width signal return early, and its page
    // would not be refreshed.
    readyVideos_.remove(index);
    refreshVideoPage(index);
    if (index == currentIndex_) bindProgressBar();
    createVideoController(item, index);
}

void MediaViewer::bindProgressBar() {
    // The bounds check also covers an empty list, where currentIndex_ is 0 and there is no item to
    // read.
    const bool want = currentIndex_ < items_.size() && items_.at(currentIndex_).isVideo &&
                      readyVideos_.contains(currentIndex_) && players_.contains(currentIndex_);
    ViewerVideo* video = want ? players_.value(currentIndex_) : nullptr;
    // The bar is tied to one player, so it is replaced on every call instead of being pointed at
    // another.
    if (progress_) {
        progress_->deleteLater();
        progress_ = nullptr;
    }
    if (video) {
        progress_ = new VideoProgressBar(video, accentBlue(), VideoProgressBar::Style::viewer,
                                         progressSlot_);
        progressSlot_->layout()->addWidget(progress_);
    }
    progressSlot_->setVisible(video != nullptr);
    // The seek bar changes the height the toolbar asks for, so the toolbar has to be placed again.
    layoutControls();
}

// --- controls ---------------------------------------------------------------------------------

void MediaViewer::updateControls() {
    const int n = int(items_.size());
    // Indexes count from 0 and the label from 1: index 2 of four items reads "3 / 4".
    if (counter_)
        counter_->setText(QString::number(currentIndex_ + 1) + QStringLiteral(" / ") +
                          QString::number(n));
    if (n > 0)
        setAccessibleDescription(items_.at(currentIndex_).isVideo ? QStringLiteral("视频")
                                                                  : QStringLiteral("图片"));
    bindProgressBar();
}

void MediaViewer::layoutControls() {
    const int n = int(items_.size());
    const double t = controlsT_;
    topBar_->resize(width(), topBar_->sizeHint().height());
    // At t = 0.25 the top bar sits at -75 and the toolbar is three quarters of scaledHeight(260)
    // below its resting place; at t = 1 both are fully in view.
    topBar_->move(0, qRound(-kTopBarHiddenOffset * (1.0 - t)));
    panel_->resize(width(), panel_->sizeHint().height());
    panel_->move(0, qRound(height() - panel_->height() + scaledHeight(260) * (1.0 - t)));
    const bool shown = t > 0.0;
    topBar_->setVisible(shown);
    panel_->setVisible(shown);
    const int margin = qRound(scaledWidth(16));
    const int mid = (height() - previous_->height()) / 2;
    previous_->move(margin, mid);
    next_->move(width() - margin - next_->width(), mid);
    // The first page has no previous button and the last no next one; with one item or none,
    // neither appears.
    previous_->setVisible(shown && currentIndex_ > 0);
    next_->setVisible(shown && currentIndex_ < n - 1);
    topBar_->raise();
    panel_->raise();
    previous_->raise();
    next_->raise();
    applyCoveredMargins();
}

void MediaViewer::applyCoveredMargins() {
    // What the bars cover as they stand now, so the picture is never under them.
    const int top = topBar_->isVisible() ? std::max(0, topBar_->geometry().bottom() + 1) : 0;
    const int bottom = panel_->isVisible() ? std::max(0, height() - panel_->y()) : 0;
    // Kept in a member so that makePage can give the same margins to pages made later.
    covered_ = QMargins(0, top, 0, bottom);
    for (int i = 0; i < int(items_.size()); ++i)
        if (ViewerImagePage* page = imagePage(i)) page->setCoveredMargins(covered_);
}

void MediaViewer::toggleViewerControls() {
    // The flag flips at once and the signal below goes out when the movement starts, not when it
    // ends.
    controlsVisible_ = !controlsVisible_;
    controlsAnim_.stop();
    const double target = controlsVisible_ ? 1.0 : 0.0;
    if (Navigator::animationsEnabled() && isVisible()) {
        // Starts from the present position, so a tap during the movement turns the bars around
        // without a jump: at 0.6 on the way in, they run from 0.6 back to 0.
        controlsAnim_.setStartValue(controlsT_);
        controlsAnim_.setEndValue(target);
        controlsAnim_.start();
    } else {
        // No animation runs here to report a value, so the end position is applied directly.
        controlsT_ = target;
        layoutControls();
    }
    Q_EMIT controlsVisibleChanged(controlsVisible_);
}

void MediaViewer::scrollThumbnailStrip(int index, bool animate) {
    if (strip_) strip_->scrollToTile(index, animate && Navigator::animationsEnabled(), width());
}

void MediaViewer::closeViewer() {
    // The players and their decoding threads end now, not after the closing
    // transition.
    const QList<int> indices = players_.keys();
    for (int k : indices) disposePlayer(k);
    closeViewerRoute(this);
}

// --- events -------------------------------------------------------------------------------------

void MediaViewer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The pager is in no layout and has to be given the viewer's size by hand.
    pager_->setGeometry(rect());
    layoutControls();
}

void MediaViewer::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Gives the viewer the keyboard, so Escape and the arrow keys work without a click first.
    setFocus(Qt::OtherFocusReason);
    pager_->setGeometry(rect());
    layoutControls();
    if (!firstShown_) {
        firstShown_ = true;
        // After the first frame, when the strip has its width.
        QPointer<MediaViewer> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self) self->scrollThumbnailStrip(self->currentIndex_, false);
        });
    }
}

// Returns true when the key was used. keyPressEvent passes other keys to QWidget, and eventFilter
// lets them go on to the focused button.
bool MediaViewer::handleKey(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
            closeViewer();
            return true;
        case Qt::Key_Left:
            showPrevious();
            return true;
        case Qt::Key_Right:
            showNext();
            return true;
        default:
            return false;
    }
}

void MediaViewer::keyPressEvent(QKeyEvent* e) {
    if (!handleKey(e)) QWidget::keyPressEvent(e);
}

bool MediaViewer::eventFilter(QObject* watched, QEvent* event) {
    // The type is tested before the cast, which is valid only for key events. Returning true keeps
    // the key from the button, so Left and Right change the page instead of moving the focus.
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvora::render
