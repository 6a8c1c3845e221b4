/*
 * Carries frames from posting threads to widgets: postFrame stores the newest under the lock and
 * queues deliver on the registry's thread. The view table has no lock, so it belongs to that
 * thread.
 */
#include "platform/rtc/video_view_registry.h"

#include <QMetaObject>

#include "platform/rtc/rtc_video_view.h"

namespace zelvora::rtc {

VideoViewRegistry& VideoViewRegistry::instance() {
    // Never deleted, so views destroyed late in shutdown can still unregister.
    static VideoViewRegistry* registry = new VideoViewRegistry;
    return *registry;
}

qint64 VideoViewRegistry::add(RtcVideoView* view) {
    const qint64 id = nextId_++;
    views_.insert(id, view);
    return id;
}

void VideoViewRegistry::remove(qint64 viewId) {
    if (!views_.remove(viewId)) return;
    {
        QMutexLocker lock(&mutex_);
        pending_.remove(viewId);
    }
    // Emitted after unlocking, because a slot that posts a frame would deadlock on the
    // non-recursive mutex.
    Q_EMIT viewRemoved(viewId);
}

RtcVideoView* VideoViewRegistry::view(qint64 viewId) const {
    return views_.value(viewId);
}

void VideoViewRegistry::postFrame(qint64 viewId, const QImage& frame) {
    bool first = false;
    {
        QMutexLocker lock(&mutex_);
        // If A, B and C arrive before delivery, only A queues a call, and that call takes C.
        first = !pending_.contains(viewId);
        pending_.insert(viewId, frame);
    }
    // One delivery per batch of frames: the newest one wins.
    if (first)
        QMetaObject::invokeMethod(
            this, [this, viewId] { deliver(viewId); }, Qt::QueuedConnection);
}

void VideoViewRegistry::deliver(qint64 viewId) {
    QImage frame;
    {
        QMutexLocker lock(&mutex_);
        auto it = pending_.find(viewId);
        if (it == pending_.end()) return;
        frame = *it;
        pending_.erase(it);
    }
    if (RtcVideoView* v = view(viewId)) v->setFrame(frame);
}

}  // namespace zelvora::rtc
