#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QWidget>

class QAudioOutput;
class QMediaPlayer;
class QVideoSink;

namespace zelvora::render {

// One video player and the surface controller bound to it: the player
// decodes into a sink (no window needed), and whoever shows the video paints
// the sink's last frame.
class ViewerVideo : public QObject {
    Q_OBJECT
public:
    explicit ViewerVideo(QObject* parent = nullptr);
    ~ViewerVideo() override;

    [[nodiscard]] QMediaPlayer* player() const { return player_; }
    [[nodiscard]] QVideoSink* sink() const { return sink_; }
    // The latest decoded frame (invalid before the first).
    [[nodiscard]] QVideoFrame frame() const { return frame_; }
    [[nodiscard]] int videoWidth() const;
    [[nodiscard]] bool isPlaying() const;

    void open(const QUrl& source);
    void play();
    void pause();
    void togglePlay();

    // Plays without sound (tests on machines without an audio device).
    static void setSoundEnabled(bool enabled);

Q_SIGNALS:
    void frameChanged();
    // The video's width as the decoder reports it (0 until known).
    void videoWidthChanged(int width);
    void playingChanged(bool playing);
    // The source was opened (loaded or buffered) for the first time.
    void opened();
    void failed(const QString& error);

private:
    QMediaPlayer* player_;
    QVideoSink* sink_;
    QAudioOutput* audio_ = nullptr;
    QVideoFrame frame_;
    int lastWidth_ = 0;
    bool opened_ = false;
    bool failed_ = false;
};

// Paints a video's current frame scaled to fit inside the widget on black,
// with no controls of its own.
class VideoSurface : public QWidget {
    Q_OBJECT
public:
    explicit VideoSurface(QWidget* parent = nullptr);
    void setVideo(ViewerVideo* video);
    [[nodiscard]] ViewerVideo* video() const { return video_; }
    // A large play symbol over the picture (a paused video); it takes no taps.
    void setPlaySymbol(bool shown);
    [[nodiscard]] bool playSymbol() const { return playSymbol_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QPointer<ViewerVideo> video_;
    QMetaObject::Connection frameHook_;
    bool playSymbol_ = false;
};

// The seek bar of a video: 3 units high with round ends, the played part in
// the accent colour. A press or a sideways drag seeks (while the duration is
// known). Two looks: the viewer's (light grey track) and the preview's
// (white at 10 % with 6 units of room above and below).
class VideoProgressBar : public QWidget {
    Q_OBJECT
public:
    enum class Style { viewer, preview };

    VideoProgressBar(ViewerVideo* video, QColor accent, Style style, QWidget* parent = nullptr);

    [[nodiscard]] qint64 position() const { return position_; }
    [[nodiscard]] qint64 duration() const { return duration_; }
    [[nodiscard]] double value() const;
    [[nodiscard]] Style style() const { return style_; }
    [[nodiscard]] QRectF barRect() const;
    QSize sizeHint() const override;

    // Where a press at `x` (bar coordinates) seeks to; -1 while the duration is 0.
    [[nodiscard]] qint64 seekTarget(double x) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void seekTo(double x);

    QPointer<ViewerVideo> video_;
    QColor accent_;
    Style style_;
    qint64 position_ = 0;
    qint64 duration_ = 0;
};

}  // namespace zelvora::render
