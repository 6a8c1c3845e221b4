/*
 * Wraps a media player for one video and supplies the widgets that show and steer it. Frames reach
 * the sink, are stored in ViewerVideo and announced, and VideoSurface repaints from the stored
 * frame. VideoProgressBar goes straight to the player for position, duration and seeking. The
 * opened and failed signals are guarded by flags that opening another source does not reset, so
 * each is sent at most once.
 */
#include "render/viewer_video.h"

#include <QAudioOutput>
#include <QKeyEvent>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVideoSink>
#include <cmath>

#include "platform/audio_output.h"
#include "render/media_glyphs.h"
#include "ui/tokens.h"

namespace zelvora::render {

namespace {
bool g_viewerVideoSound = true;
}

// --- the player ------------------------------------------------------------------

ViewerVideo::ViewerVideo(QObject* parent)
    : QObject(parent), player_(new QMediaPlayer(this)), sink_(new QVideoSink(this)) {
    player_->setVideoSink(sink_);
    // Without an output device the video plays without its sound.
    if (g_viewerVideoSound) {
        if (const std::optional<QAudioDevice> device = playbackOutputDevice()) {
            audio_ = new QAudioOutput(*device, this);
            player_->setAudioOutput(audio_);
        }
    }
    connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // An invalid frame is dropped, which keeps the last good picture on screen.
        if (!frame.isValid()) return;
        // Stored before either signal goes out, so a receiver that asks for the frame gets the new
        // one.
        frame_ = frame;
        const int width = frame.size().width();
        if (width != lastWidth_) {
            lastWidth_ = width;
            Q_EMIT videoWidthChanged(width);
        }
        Q_EMIT frameChanged();
    });
    connect(player_, &QMediaPlayer::playbackStateChanged, this,
            [this](QMediaPlayer::PlaybackState state) {
                Q_EMIT playingChanged(state == QMediaPlayer::PlayingState);
            });
    connect(player_, &QMediaPlayer::mediaStatusChanged, this,
            [this](QMediaPlayer::MediaStatus status) {
                // Any of these statuses shows that the source could be loaded. The flag keeps
                // later buffering changes from announcing it again.
                if (!opened_ &&
                    (status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia ||
                     status == QMediaPlayer::BufferingMedia)) {
                    opened_ = true;
                    Q_EMIT opened();
                }
                // A bad source can be reported both here and through errorOccurred. Whichever
                // comes first sets the flag before emitting, and the other stays silent.
                if (status == QMediaPlayer::InvalidMedia && !failed_) {
                    failed_ = true;
                    const QString text = player_->errorString();
                    Q_EMIT failed(text.isEmpty() ? QStringLiteral("invalid media") : text);
                }
            });
    connect(player_, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString& text) {
                if (failed_) return;
                failed_ = true;
                Q_EMIT failed(text.isEmpty() ? QStringLiteral("media error") : text);
            });
}

ViewerVideo::~ViewerVideo() {
    // Quiet first: no signal of a player that is going reaches anyone.
    disconnect(player_, nullptr, this, nullptr);
    disconnect(sink_, nullptr, this, nullptr);
    player_->stop();
    // Dropping the source tears the decoding pipeline (and its threads) down
    // before the player, its sink and its output go.
    player_->setSource(QUrl());
    // Deleting the player by hand also takes it off this object's child list, so the base
    // destructor does not delete it a second time. The sink and the audio output are still alive
    // at this point.
    delete player_;
    player_ = nullptr;
}

void ViewerVideo::setSoundEnabled(bool enabled) {
    // Read only when a ViewerVideo is constructed, so a change affects players made afterwards and
    // leaves existing ones as they are.
    g_viewerVideoSound = enabled;
}

int ViewerVideo::videoWidth() const {
    return lastWidth_;
}

bool ViewerVideo::isPlaying() const {
    return player_->playbackState() == QMediaPlayer::PlayingState;
}

void ViewerVideo::open(const QUrl& source) {
    player_->setSource(source);
}

void ViewerVideo::play() {
    player_->play();
}

void ViewerVideo::pause() {
    // Pausing a stopped player prerolls it: its first frame arrives.
    player_->pause();
}

void ViewerVideo::togglePlay() {
    // A stopped player counts as not playing, just like a paused one, so toggling after the end
    // starts it again.
    if (isPlaying())
        pause();
    else
        play();
}

// --- the surface -------------------------------------------------------------------

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent) {
    // Tells Qt not to clear the background first. This holds because paintEvent fills the whole
    // rect with black before anything else, and it must go on doing so.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoSurface::setVideo(ViewerVideo* video) {
    if (video_ == video) return;
    // Without this, frames of the previous video would keep repainting the surface after it has
    // been given another one.
    if (frameHook_) disconnect(frameHook_);
    video_ = video;
    if (video) frameHook_ = connect(video, &ViewerVideo::frameChanged, this, [this] { update(); });
    update();
}

void VideoSurface::setPlaySymbol(bool shown) {
    if (playSymbol_ == shown) return;
    playSymbol_ = shown;
    update();
}

void VideoSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    QVideoFrame frame = video_ ? video_->frame() : QVideoFrame();
    if (frame.isValid() && !frame.size().isEmpty()) {
        // Fits the frame inside the surface and centres it. A 1920 x 1080 frame in an 800 x 800
        // surface becomes 800 x 450 with 175 pixels of black above and below.
        const QSizeF shown = QSizeF(frame.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2,
                            shown.width(), shown.height());
        QVideoFrame::PaintOptions options;
        options.aspectRatioMode = Qt::KeepAspectRatio;
        frame.paint(&p, target, options);
    }
    if (playSymbol_) {
        const double d = scaledWidth(72);
        paintPlayBadge(p, QRectF(rect()).center(), d, QColor(0, 0, 0, 102), Qt::white);
    }
}

// --- the seek bar ---------------------------------------------------------------------

VideoProgressBar::VideoProgressBar(ViewerVideo* video, QColor accent, Style style, QWidget* parent)
    : QWidget(parent), video_(video), accent_(std::move(accent)), style_(style) {
    setAccessibleName(QStringLiteral("播放进度"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(sizeHint().height());
    if (video) {
        QMediaPlayer* player = video->player();
        // The player may already be loaded or running, so its present values are taken here; the
        // signals report only later changes.
        position_ = player->position();
        duration_ = player->duration();
        connect(player, &QMediaPlayer::positionChanged, this, [this](qint64 ms) {
            position_ = ms;
            update();
        });
        connect(player, &QMediaPlayer::durationChanged, this, [this](qint64 ms) {
            duration_ = ms;
            update();
        });
    }
}

QSize VideoProgressBar::sizeHint() const {
    // The bar is at least 3 pixels thick and the widget at least 14 high. At unit scale the viewer
    // style gives max(3, 14) = 14 and the preview style max(3 + 12, 14) = 15.
    const double bar = std::max(3.0, scaledHeight(3));
    const double room = style_ == Style::preview ? 2 * scaledHeight(6) : 0;
    // A taller target than the bar itself, so it is easy to hit.
    return QSize(200, int(std::ceil(std::max(bar + room, 14.0))));
}

// Only the painting uses this thin rect. The mouse handlers look at x alone, so the full height of
// the widget seeks.
QRectF VideoProgressBar::barRect() const {
    const double bar = std::max(3.0, scaledHeight(3));
    return QRectF(0, (height() - bar) / 2, width(), bar);
}

double VideoProgressBar::value() const {
    // The duration is 0 until the player knows it, and the bar then shows nothing played.
    if (duration_ <= 0) return 0;
    return std::clamp(double(position_) / double(duration_), 0.0, 1.0);
}

// Turns a widget x into milliseconds, or -1 when there is no length or width to divide by. With a
// duration of 60000 and a width of 200, x = 50 gives 15000, and x = -10 is clamped to 0.
qint64 VideoProgressBar::seekTarget(double x) const {
    if (duration_ <= 0 || width() <= 0) return -1;
    const double clamped = std::clamp(x, 0.0, double(width()));
    return std::llround(double(duration_) * clamped / double(width()));
}

void VideoProgressBar::seekTo(double x) {
    const qint64 target = seekTarget(x);
    if (target < 0 || !video_) return;
    video_->player()->setPosition(target);
    // Set at once, so the bar follows the pointer without waiting for the player to report its new
    // position.
    position_ = target;
    update();
}

void VideoProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = barRect();
    p.setPen(Qt::NoPen);
    p.setBrush(style_ == Style::viewer ? QColor(0xE0, 0xE0, 0xE0) : QColor(255, 255, 255, 26));
    p.drawRoundedRect(bar, 2, 2);
    const double played = bar.width() * value();
    if (played > 0) {
        p.setBrush(accent_);
        p.drawRoundedRect(QRectF(bar.left(), bar.top(), played, bar.height()), 2, 2);
    }
    if (hasFocus()) {
        p.setPen(QPen(accent_, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1-pixel outline wholly inside the widget.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void VideoProgressBar::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) seekTo(e->position().x());
}

void VideoProgressBar::mouseMoveEvent(QMouseEvent* e) {
    // While the button is held, moves keep arriving even beyond the widget's edges; seekTarget
    // clamps them to the start or the end.
    if (e->buttons() & Qt::LeftButton) seekTo(e->position().x());
}

void VideoProgressBar::keyPressEvent(QKeyEvent* e) {
    // Five seconds back or on from the keyboard.
    if ((e->key() == Qt::Key_Left || e->key() == Qt::Key_Right) && duration_ > 0 && video_) {
        const qint64 step = e->key() == Qt::Key_Left ? -5000 : 5000;
        // Counts from position_, which the previous key press has already moved, so quick presses
        // add up. From 3000 ms a step back lands on 0, not -2000.
        const qint64 target = std::clamp(position_ + step, qint64(0), duration_);
        video_->player()->setPosition(target);
        position_ = target;
        update();
        return;
    }
    // Other keys, and the arrows while the duration is unknown, get the default handling, so a
    // parent widget can still use them.
    QWidget::keyPressEvent(e);
}

}  // namespace zelvora::render
