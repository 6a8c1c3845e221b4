#pragma once

#include <QCoroTask>
#include <QObject>
#include <QSize>
#include <QString>
#include <optional>

namespace zelvora {

// What a probe reported: the first frame's size, or an invalid size and why.
struct VideoProbeReport {
    QSize size;
    QString error;
};

// One look at a video file: reports the size of its first frame once, or an
// error. It may never report (a backend that hangs); whoever waits sets its
// own limit and deletes the job, which releases the player.
class VideoProbeJob : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    // `size` is invalid when `error` says why there is none.
    void finished(QSize size, QString error);
};

// The video facilities of the send paths, over Qt Multimedia: the size of a
// video (its player is loaded, never played) and a still picture of it.
class VideoProbe {
public:
    static constexpr int kThumbnailMaxSide = 512;
    static constexpr int kThumbnailQuality = 75;

    virtual ~VideoProbe() = default;
    [[nodiscard]] virtual VideoProbeJob* probe(const QString& videoPath, QObject* parent);
    // Waits at most `limitMs` for `job` to report, then deletes it (which
    // releases its player); nullopt when it did not report in time or went
    // away. Whatever the job does, the caller is resumed once.
    [[nodiscard]] static QCoro::Task<std::optional<VideoProbeReport>> awaitReport(
        VideoProbeJob* job, int limitMs);
    // Writes a JPEG of the first frame, scaled to fit 512 x 512, at
    // `targetPath` (whole or not at all: it is renamed into place once
    // written); true when it was written. Gives up after `limitMs`.
    [[nodiscard]] virtual QCoro::Task<bool> generateThumbnail(QString targetPath, QString videoPath,
                                                              int limitMs = 15'000);

    static VideoProbe& current();
    // nullptr restores the Qt Multimedia one.
    static void setCurrent(VideoProbe* probe);
};

}  // namespace zelvora
