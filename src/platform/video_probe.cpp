#include "platform/video_probe.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QImage>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent>
#include <algorithm>

namespace zelvora {
namespace {

VideoProbe* g_videoProbe = nullptr;

}  // namespace

namespace video_probe_detail {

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
        // Loading starts from the event loop, once whoever waits for `done`
        // is connected: an error the player reports at once is not lost.
        QTimer::singleShot(0, this, [this, path] {
            player_->setSource(QUrl::fromLocalFile(path));
            // Pausing a stopped player prerolls: the first frame reaches the
            // sink without anything being played.
            player_->pause();
        });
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

// The one outcome of a wait on a probe: its report, its deletion or the end
// of the time allowed, whichever comes first. The waiting coroutine awaits
// this object's own signal, which fires once, so it is resumed exactly once.
// (Awaiting the report with qCoro()'s own time limit is not safe: the report
// is delivered queued, a queued call already posted still runs after its
// connection is gone, and a report and the limit that come due in one pass
// of the event loop resumed the caller twice, the second time after it had
// gone on to its next wait.)
class ReportWait : public QObject {
    Q_OBJECT
public:
    explicit ReportWait(int limitMs) {
        limit_.setSingleShot(true);
        connect(&limit_, &QTimer::timeout, this, [this] { settle(false, {}, {}, {}); });
        limit_.start(std::max(0, limitMs));
    }
    void settle(bool reported, QSize size, QImage image, QString error) {
        if (settled_) return;
        settled_ = true;
        limit_.stop();
        Q_EMIT settled(reported, size, std::move(image), std::move(error));
    }

Q_SIGNALS:
    void settled(bool reported, QSize size, QImage image, QString error);

private:
    QTimer limit_;
    bool settled_ = false;
};

}  // namespace video_probe_detail

using video_probe_detail::FirstFrameReader;
using video_probe_detail::ReportWait;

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

QCoro::Task<std::optional<VideoProbeReport>> VideoProbe::awaitReport(VideoProbeJob* job,
                                                                     int limitMs) {
    if (!job) co_return std::nullopt;
    const QPointer<VideoProbeJob> guard(job);
    ReportWait wait(limitMs);
    QObject::connect(
        job, &VideoProbeJob::finished, &wait,
        [&wait](QSize size, const QString& error) { wait.settle(true, size, {}, error); });
    QObject::connect(job, &QObject::destroyed, &wait, [&wait] { wait.settle(false, {}, {}, {}); });
    std::optional<std::tuple<bool, QSize, QImage, QString>> outcome;
    outcome = co_await qCoro(&wait, &ReportWait::settled);
    // Releases the player.
    if (guard) guard->deleteLater();
    if (!outcome || !std::get<0>(*outcome)) co_return std::nullopt;
    co_return VideoProbeReport{std::get<1>(*outcome), std::get<3>(*outcome)};
}

QCoro::Task<bool> VideoProbe::generateThumbnail(QString targetPath, QString videoPath,
                                                int limitMs) {
    auto* reader = new FirstFrameReader(videoPath, true, nullptr);
    const QPointer<FirstFrameReader> guard(reader);
    ReportWait wait(limitMs);
    QObject::connect(reader, &FirstFrameReader::done, &wait,
                     [&wait](QSize size, const QImage& frame, const QString& error) {
                         wait.settle(true, size, frame, error);
                     });
    std::optional<std::tuple<bool, QSize, QImage, QString>> outcome;
    outcome = co_await qCoro(&wait, &ReportWait::settled);
    if (guard) guard->deleteLater();
    if (!outcome || !std::get<0>(*outcome)) co_return false;
    const QImage image = std::get<2>(*outcome);
    if (image.isNull()) co_return false;
    // Scaling and encoding stay off the UI thread.
    bool written;
    QFuture<bool> writing = QtConcurrent::run([image, targetPath] {
        QImage scaled = image;
        if (image.width() > kThumbnailMaxSide || image.height() > kThumbnailMaxSide)
            scaled = image.scaled(kThumbnailMaxSide, kThumbnailMaxSide, Qt::KeepAspectRatio,
                                  Qt::SmoothTransformation);
        // Written beside the target and renamed over it only when whole.
        QSaveFile file(targetPath);
        return file.open(QIODevice::WriteOnly) &&
               scaled.convertToFormat(QImage::Format_RGB32)
                   .save(&file, "JPEG", kThumbnailQuality) &&
               file.commit();
    });
    written = co_await writing;
    co_return written;
}

}  // namespace zelvora

#include "video_probe.moc"
