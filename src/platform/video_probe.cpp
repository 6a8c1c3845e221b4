#include "platform/video_probe.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QImage>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent>
#include <chrono>

namespace zelvora {
namespace {

VideoProbe* g_videoProbe = nullptr;

// A player that is loaded and paused on its first frame, never played.
class FirstFrameReader : public QObject {
    Q_OBJECT
public:
    FirstFrameReader(const QString& path, bool wantImage, QObject* parent)
        : QObject(parent), wantImage_(wantImage) {
        player_ = new QMediaPlayer(this);
        sink_ = new QVideoSink(this);
        player_->setVideoSink(sink_);
        connect(sink_, &QVideoSink::videoFrameChanged, this, &FirstFrameReader::onFrame);
        connect(player_, &QMediaPlayer::mediaStatusChanged, this, &FirstFrameReader::onStatus);
        connect(player_, &QMediaPlayer::errorOccurred, this,
                [this](QMediaPlayer::Error, const QString& text) {
                    finish({}, {}, text.isEmpty() ? QStringLiteral("media error") : text);
                });
        player_->setSource(QUrl::fromLocalFile(path));
        // Pausing a stopped player prerolls: the first frame reaches the sink
        // without anything being played.
        player_->pause();
    }

Q_SIGNALS:
    void done(QSize size, QImage image, QString error);

private:
    void onFrame(const QVideoFrame& frame) {
        if (finished_ || !frame.isValid()) return;
        const QSize size = frame.size();
        if (size.width() <= 0 || size.height() <= 0) return;
        finish(size, wantImage_ ? frame.toImage() : QImage(), {});
    }
    void onStatus(QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::InvalidMedia) finish({}, {}, player_->errorString());
        // Without a picture to take, the container's own resolution will do.
        if (!wantImage_ && status == QMediaPlayer::LoadedMedia) {
            const QSize size = player_->metaData().value(QMediaMetaData::Resolution).toSize();
            if (size.width() > 0 && size.height() > 0) finish(size, {}, {});
        }
    }
    void finish(QSize size, QImage image, QString error) {
        if (finished_) return;
        finished_ = true;
        player_->stop();
        Q_EMIT done(size, std::move(image), std::move(error));
    }

    QMediaPlayer* player_ = nullptr;
    QVideoSink* sink_ = nullptr;
    bool wantImage_ = false;
    bool finished_ = false;
};

}  // namespace

VideoProbe& VideoProbe::current() {
    static VideoProbe real;
    return g_videoProbe ? *g_videoProbe : real;
}

void VideoProbe::setCurrent(VideoProbe* probe) {
    g_videoProbe = probe;
}

VideoProbeJob* VideoProbe::probe(const QString& videoPath, QObject* parent) {
    auto* job = new VideoProbeJob(parent);
    auto* reader = new FirstFrameReader(videoPath, false, job);
    QObject::connect(reader, &FirstFrameReader::done, job,
                     [job](QSize size, const QImage&, const QString& error) {
                         Q_EMIT job->finished(size, error);
                     });
    return job;
}

QCoro::Task<bool> VideoProbe::generateThumbnail(QString targetPath, QString videoPath,
                                                int limitMs) {
    auto* reader = new FirstFrameReader(videoPath, true, nullptr);
    const QPointer<FirstFrameReader> guard(reader);
    std::optional<std::tuple<QSize, QImage, QString>> result;
    const std::chrono::milliseconds limit(limitMs);
    result = co_await qCoro(reader, &FirstFrameReader::done, limit);
    if (guard) guard->deleteLater();
    if (!result) co_return false;
    const QImage image = std::get<1>(*result);
    if (image.isNull()) co_return false;
    // Scaling and encoding stay off the UI thread.
    bool written;
    QFuture<bool> writing = QtConcurrent::run([image, targetPath] {
        QImage scaled = image;
        if (image.width() > kThumbnailMaxSide || image.height() > kThumbnailMaxSide)
            scaled = image.scaled(kThumbnailMaxSide, kThumbnailMaxSide, Qt::KeepAspectRatio,
                                  Qt::SmoothTransformation);
        return scaled.convertToFormat(QImage::Format_RGB32)
            .save(targetPath, "JPEG", kThumbnailQuality);
    });
    written = co_await writing;
    co_return written;
}

}  // namespace zelvora

#include "video_probe.moc"
