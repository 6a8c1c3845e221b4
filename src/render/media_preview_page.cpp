/*
 * Shows one video on a black page, with buttons to close it and save it to the album. The player's
 * signals only set flags (ready, failed, playing) and then call refresh(), which derives from them
 * what is visible: the spinner, the picture with its progress bar, or the failure view. A tap
 * means something different in each of these states, and after a failure it builds a new player.
 * Saving runs beside playback as a coroutine with a flag of its own, and may outlast the page.
 */
#include "render/media_preview_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include "platform/log.h"
#include "render/media_glyphs.h"
#include "render/media_save.h"
#include "render/render_metrics.h"
#include "render/viewer_pages.h"
#include "render/viewer_video.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/viewer_controls.h"

namespace zelvora::render {

namespace {

// "保存": while a save runs, a turning ring in place of its icon, greyed.
class PreviewSaveButton : public ui::ViewerActionButton {
public:
    explicit PreviewSaveButton(QWidget* parent)
        : ui::ViewerActionButton(ui::glyph::save, QStringLiteral("保存"), parent) {}
    // Changes only the look and the accessible description; the button stays enabled. Repeated
    // clicks are stopped by the isSaving_ check in savePreviewVideoToAlbum().
    void setBusy(bool busy) {
        busy_ = busy;
        setAccessibleDescription(busy ? QStringLiteral("正在保存") : QString());
        update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!busy_) {
            ui::ViewerActionButton::paintEvent(e);
            return;
        }
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont font = textStyle22().font();
        const double icon = scaledWidth(22);
        const double textH = QFontMetricsF(font).height();
        // The ring, the gap and the label are centred together as one block.
        const double top = (height() - icon - scaledHeight(4) - textH) / 2;
        paintProgressRing(p, QRectF((width() - icon) / 2, top, icon, icon), -1, 2,
                          QColor(0, 0, 0, 0), QColor(255, 255, 255, 110));
        p.setFont(font);
        p.setPen(QColor(255, 255, 255, 90));
        p.drawText(QRectF(0, top + icon + scaledHeight(4), width(), textH), Qt::AlignHCenter,
                   text());
    }

private:
    bool busy_ = false;
};

// The rounded card under the two actions, with a thin line between them.
class PreviewCard : public QWidget {
public:
    explicit PreviewCard(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 26));
        p.drawRoundedRect(QRectF(rect()), scaledRadius(16), scaledRadius(16));
        p.setPen(QPen(QColor(255, 255, 255, 51), 1));
        // The middle of the card is also the border between the buttons: both have stretch 1, and
        // the row has no spacing or side margins.
        p.drawLine(QPointF(width() / 2.0, height() * 0.25),
                   QPointF(width() / 2.0, height() * 0.75));
    }
    // Taps on the card never reach the video.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};

}  // namespace

MediaPreviewPage::MediaPreviewPage(QString url, bool localAllowed, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), localAllowed_(localAllowed) {
    setObjectName(QStringLiteral("MediaPreviewPage"));
    setAccessibleName(QStringLiteral("视频预览"));
    setFocusPolicy(Qt::StrongFocus);
    // Tells Qt that paintEvent() covers every pixel, so no background is drawn first. The black
    // fill there must stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
    surface_ = new VideoSurface(this);
    // The surface covers the whole page. Taps have to pass through it to reach the page's own
    // mouse handlers.
    surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface_->hide();
    spin_ = new QVariantAnimation(this);
    setUpSpinner(*spin_, this);

    auto* close = new ui::IconButton(QStringLiteral("关闭"), this);
    close->setBackground(QColor(255, 255, 255, 40));
    close->setIcon(QIcon(ui::iconPixmap(ui::glyph::xmark, 22, Qt::white)));
    close->setIconSize(QSize(22, 22));
    close->setFixedSize(44, 44);
    close->setFocusPolicy(Qt::StrongFocus);
    connect(close, &QAbstractButton::clicked, this, &MediaPreviewPage::closePreview);
    close_ = close;

    card_ = new PreviewCard(this);
    auto* row = new QHBoxLayout(card_);
    row->setContentsMargins(0, qRound(scaledHeight(6)), 0, qRound(scaledHeight(6)));
    row->setSpacing(0);
    auto* save = new PreviewSaveButton(card_);
    // The returned task is dropped; the coroutine starts at once and carries on by itself.
    connect(save, &QAbstractButton::clicked, this, [this] { savePreviewVideoToAlbum(); });
    save_ = save;
    bottomClose_ = new ui::ViewerActionButton(ui::glyph::xmark, QStringLiteral("关闭"), card_);
    connect(bottomClose_, &QAbstractButton::clicked, this, &MediaPreviewPage::closePreview);
    row->addWidget(save_, 1);
    row->addWidget(bottomClose_, 1);

    // Must come last: it calls refresh(), which uses the surface, the spinner, the card and both
    // kinds of buttons made above.
    initPreviewPlayer();
}

MediaPreviewPage::~MediaPreviewPage() {
    // Deleted here, while the page's members still exist. Left to the QWidget destructor, the
    // player would outlive them, and a signal sent as it ends would reach a half-destroyed page.
    delete player_.data();
}

// Used for the first load and for each retry. Deleting the old player also ends its connections,
// so a late signal from it cannot change the flags of the new one. player_ has to clear itself
// when its object dies, since closePreview() and the destructor delete through it as well.
void MediaPreviewPage::initPreviewPlayer() {
    delete player_.data();
    ready_ = false;
    failed_ = false;
    isPlaying_ = false;
    logLine(QStringLiteral("[VIDEO]"), QStringLiteral("MediaPreviewPage init url=") + url_);
    auto* video = new ViewerVideo(this);
    player_ = video;
    ++playersMade_;
    connect(video, &ViewerVideo::failed, this, [this](const QString& error) {
        logLine(QStringLiteral("[VIDEO]"), QStringLiteral("MediaPreviewPage error: ") + error);
        failed_ = true;
        refresh();
    });
    connect(video, &ViewerVideo::playingChanged, this, [this](bool playing) {
        isPlaying_ = playing;
        refresh();
    });
    connect(video, &ViewerVideo::videoWidthChanged, this, [this](int width) {
        // The first width above 0 counts as the sign that there is a picture to show. Later
        // changes of width are ignored until a new player resets the flag.
        if (width <= 0 || ready_) return;
        ready_ = true;
        refresh();
    });
    const bool web = url_.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     url_.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // Shows the spinner before anything is opened.
    refresh();
    if (!web && !localAllowed_) {
        // Queued, so a refused address takes the same path as a playback failure, after this
        // function has returned. With the player as context, the call is dropped if the player is
        // deleted first.
        QMetaObject::invokeMethod(
            video, [video] { Q_EMIT video->failed(QStringLiteral("不支持的地址")); },
            Qt::QueuedConnection);
        return;
    }
    video->open(web ? QUrl(url_) : QUrl::fromLocalFile(url_));
    video->play();
}

// Brings all widgets in line with the flags and can be called at any time. Before the first
// picture only the spinner runs; once ready, the surface and the bar show; after a failure both go
// and paintEvent() draws the message, even if the video had been ready.
void MediaPreviewPage::refresh() {
    const bool showVideo = ready_ && !failed_ && player_;
    surface_->setVideo(showVideo ? player_.data() : nullptr);
    surface_->setVisible(showVideo);
    surface_->setPlaySymbol(showsPlaySymbol());
    const bool spinning = !failed_ && !showVideo;
    if (spinning && spin_->state() != QAbstractAnimation::Running) spin_->start();
    if (!spinning) spin_->stop();
    const bool wantBar = ready_ && player_ && !failed_;
    // An existing bar is kept, since refresh() also runs at every play, pause and save.
    if (wantBar && (!progress_ || progress_->parent() != this)) {
        delete progress_;
        progress_ =
            new VideoProgressBar(player_, accentBlue(), VideoProgressBar::Style::preview, this);
        progress_->show();
    } else if (!wantBar && progress_) {
        delete progress_;
        progress_ = nullptr;
    }
    // The cast is unchecked and holds because the constructor stores a PreviewSaveButton in save_.
    static_cast<PreviewSaveButton*>(save_)->setBusy(isSaving_);
    layoutParts();
    update();
}

// Stacks from the bottom up. With a scale of 1, a page 800 high, a card of 60 and a bar of 20, the
// card starts at 724 and the bar at 696.
void MediaPreviewPage::layoutParts() {
    surface_->setGeometry(rect());
    close_->move(qRound(scaledWidth(16)), qRound(scaledHeight(8)));
    const int margin = qRound(scaledWidth(16));
    const int cardH = card_->sizeHint().height();
    const int bottom = height() - qRound(scaledHeight(16));
    card_->setGeometry(margin, bottom - cardH, width() - 2 * margin, cardH);
    if (progress_) {
        const int h = progress_->sizeHint().height();
        progress_->setGeometry(margin, card_->y() - h - qRound(scaledHeight(8)),
                               width() - 2 * margin, h);
        progress_->raise();
    }
    // Raised after the bar, so the buttons stay on top and clickable if a small window makes them
    // overlap.
    close_->raise();
    card_->raise();
}

void MediaPreviewPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutParts();
}

void MediaPreviewPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    layoutParts();
    // Without the focus, Escape would not reach keyPressEvent() until the user had clicked the
    // page.
    setFocus(Qt::OtherFocusReason);
}

void MediaPreviewPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QPointF c = QRectF(rect()).center();
    if (failed_) {
        paintVideoFailure(p, QRectF(rect()));
        return;
    }
    // Drawn by the page itself only while the surface is hidden; the video picture is the
    // surface's work.
    if (!surface_->isVisible()) {
        const double side = 32;
        paintProgressRing(p, QRectF(c.x() - side / 2, c.y() - side / 2, side, side), -1, 3,
                          QColor(0, 0, 0, 0), Qt::white, spin_->currentValue().toDouble());
    }
}

void MediaPreviewPage::mousePressEvent(QMouseEvent* e) {
    pressed_ = e->button() == Qt::LeftButton;
}

void MediaPreviewPage::mouseReleaseEvent(QMouseEvent* e) {
    // Only a left press that began on the page counts. The exchange also clears the mark, so one
    // press gives one tap.
    if (e->button() != Qt::LeftButton || !std::exchange(pressed_, false)) return;
    if (failed_) {
        initPreviewPlayer();
        return;
    }
    // While the video is still loading, a tap closes the page; only a ready one is paused or
    // resumed.
    if (!player_ || !ready_) {
        closePreview();
        return;
    }
    player_->togglePlay();
}

void MediaPreviewPage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        closePreview();
        return;
    }
    QWidget::keyPressEvent(e);
}

void MediaPreviewPage::closePreview() {
    // The player and its decoding threads end now, not after the closing
    // transition.
    if (player_) {
        // The surface lets go of the player before it is deleted and is not left pointing at it.
        surface_->setVideo(nullptr);
        delete player_.data();
    }
    closeViewerRoute(this);
}

QCoro::Task<void> MediaPreviewPage::savePreviewVideoToAlbum() {
    // One save at a time: clicks that come during the wait below end here.
    if (isSaving_) co_return;
    isSaving_ = true;
    refresh();
    // The page can be closed and deleted while the save runs. After the wait no member may be
    // touched before this pointer is checked; if the page is gone, no toast is shown.
    QPointer<MediaPreviewPage> self(this);
    AlbumSaveRequest request;
    request.url = url_;
    request.asVideo = true;
    request.localAllowed = localAllowed_;
    const AlbumSave saved = co_await saveMediaToAlbum(request);
    if (!self) co_return;
    showAlbumSaveToast(this, saved);
    isSaving_ = false;
    refresh();
}

}  // namespace zelvora::render
