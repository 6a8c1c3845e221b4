#pragma once

// Video views by id. An RtcVideoView registers itself and gets an integer id
// (the "platform view id" that rooms pass to the engine); the engine posts
// decoded frames for an id from any thread, and only the newest frame per
// view is kept until the UI thread draws it.

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>

namespace zelvora::rtc {

class RtcVideoView;

class VideoViewRegistry : public QObject {
    Q_OBJECT
public:
    static VideoViewRegistry& instance();

    qint64 add(RtcVideoView* view);
    void remove(qint64 viewId);
    [[nodiscard]] RtcVideoView* view(qint64 viewId) const;

    // Any thread: hands the frame to the view (replacing an undrawn one).
    void postFrame(qint64 viewId, const QImage& frame);

Q_SIGNALS:
    // The view is gone: whoever renders into it stops.
    void viewRemoved(qint64 viewId);

private:
    VideoViewRegistry() = default;
    void deliver(qint64 viewId);

    QHash<qint64, QPointer<RtcVideoView>> views_;
    qint64 nextId_ = 1;
    mutable QMutex mutex_;
    QHash<qint64, QImage> pending_;  // guarded by mutex_
};

}  // namespace zelvora::rtc
