/*
 * Turns the engine's public calls into changes of one Impl object, which holds the room state, the
 * peers and the capture flags, and whose timers drive the work between calls. Entering a room ends
 * in begin() or in an error code; leaving it tears down the session, the capture and the send
 * pipeline. Local audio and preview calls start or stop a source, set the matching flag and then
 * announce the new state. Remote streams are looked up with recvOf() and shared with GStreamer's
 * threads, so their data is read through atomics or under a mutex. Listeners hear of results
 * through post().
 */
#include "platform/rtc/gst/gst_room_engine.h"

#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <QCoreApplication>
#include <QJsonDocument>

#include "platform/log.h"
#include "platform/rtc/gst/gst_room_engine_impl.h"
#include "platform/rtc/rtc_video_view.h"
#include "platform/rtc/video_view_registry.h"

namespace zelvora::rtc {

using namespace gstroom;

// The connections use q as their context object, so Qt drops them when the engine is destroyed.
GstRoomEngine::Impl::Impl(GstRoomEngine* e) : q(e) {
    devices.setTestSourcesEnabled(false);
    devices.setCurrentDeviceHandler(
        [this](RtcDeviceType type, const QString&) { onCurrentDeviceChanged(type); });
    QObject::connect(&VideoViewRegistry::instance(), &VideoViewRegistry::viewRemoved, q,
                     [this](qint64 id) { onViewRemoved(id); });
    // Runs while the application object still exists, so the session and devices are released
    // before Qt shuts down.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, q, [this] {
        teardown();
        stopCapture();
    });
    // Single-shot, so one entry attempt can time out once; the other timers repeat until stopped.
    enterTimer.setSingleShot(true);
    QObject::connect(&enterTimer, &QTimer::timeout, q, [this] {
        logLine(kEngineTag, QStringLiteral("进房超时"));
        failEntry(kEnterTimedOut);
    });
    QObject::connect(&keepAliveTimer, &QTimer::timeout, q, [this] { sendKeepAlive(); });
    QObject::connect(&statsTimer, &QTimer::timeout, q, [this] { collectStats(); });
    QObject::connect(&watchdogTimer, &QTimer::timeout, q, [this] { checkMedia(); });
    QObject::connect(&reconnectTimer, &QTimer::timeout, q, [this] { tryReconnect(); });
}

// The session ends first, then the sources leave the send pipeline, and the pipelines themselves
// go last because stopCapture() still works on one of them.
GstRoomEngine::Impl::~Impl() {
    teardown();
    stopCapture();
    destroySendPipeline();
    destroyRecvPipeline();
}

// Remembers the epoch at the time of posting and compares it again for each listener. If the epoch
// has moved on by then, for example because a listener changed it, the event is dropped.
void GstRoomEngine::Impl::post(const std::function<void(RtcListener&)>& event) {
    const quint64 at = epoch;
    q->notifyListeners([this, at, event](RtcListener& l) {
        if (at == epoch) event(l);
    });
}

QHash<qint64, std::shared_ptr<RecvStream>> recvByHandle;  // guarded by recvMapMutex

// User "bob" and a stream whose enum value is 0 give "bob/0".
QString GstRoomEngine::Impl::viewKey(const QString& user, RtcVideoStreamType stream) {
    return user + QLatin1Char('/') + QString::number(int(stream));
}

QSet<QString> mutedSnapshot;  // guarded by mutedMutex: read from GStreamer's threads
// Returns a copy, so the caller can search it without holding the lock.
QSet<QString> GstRoomEngine::Impl::mutedUsersSnapshot() {
    QMutexLocker lock(&mutedMutex);
    return mutedSnapshot;
}

// Clears the id wherever it is in use: preview, live streams and the views chosen in advance.
void GstRoomEngine::Impl::onViewRemoved(qint64 id) {
    if (previewView.load() == id) previewView = 0;
    for (auto it = peers.begin(); it != peers.end(); ++it)
        if (it->recv && it->recv->viewId.load() == id) it->recv->viewId = 0;
    // erase() returns the following entry, so the iterator moves on either there or through
    // std::next(), not both.
    for (auto it = pendingViews.begin(); it != pendingViews.end();)
        it = it.value() == id ? pendingViews.erase(it) : std::next(it);
}

// Searches the peers one by one and returns null when the user has no such stream. The shared
// pointer keeps the stream alive for the caller even if its peer is removed meanwhile.
std::shared_ptr<RecvStream> GstRoomEngine::Impl::recvOf(const QString& user,
                                                        RtcVideoStreamType type) const {
    for (auto it = peers.begin(); it != peers.end(); ++it)
        if (it->recv && it->recv->userId == user && it->recv->stream == type) return it->recv;
    return nullptr;
}

GstRoomEngine::GstRoomEngine(QObject* parent)
    : RtcEngine(parent),
      iceAddress_(qEnvironmentVariable("ZELVORA_RTC_LOCAL_IP", QStringLiteral("127.0.0.2"))) {
    d = std::make_unique<Impl>(this);
}

GstRoomEngine::~GstRoomEngine() {
    // Done by hand because the members declared after d would otherwise be destroyed first, while
    // Impl's teardown can still reach the engine.
    d.reset();
}

void GstRoomEngine::setTestSourcesEnabled(bool on) {
    d->testSources = on;
    d->devices.setTestSourcesEnabled(on);
}

RtcDeviceManager* GstRoomEngine::getDeviceManager() {
    return &d->devices;
}

// A refused entry also tears down the current session, and the answer is posted after that
// teardown.
void GstRoomEngine::enterRoom(const RtcEnterParams& params, RtcScene scene) {
    logLine(kEngineTag, QStringLiteral("enterRoom room=%1 user=%2 role=%3")
                            .arg(params.roomId)
                            .arg(params.userId)
                            .arg(int(params.role)));
    if (params.userId.isEmpty() || params.roomId == 0 || params.sdkAppId == 0) {
        d->teardown();
        d->post([](RtcListener& l) { Q_EMIT l.onEnterRoom(kEnterBadParams); });
        return;
    }
    if (serverUrl_.isEmpty()) {
        logLine(kEngineTag,
                QStringLiteral("no room server address for sdkAppId %1").arg(params.sdkAppId));
        d->teardown();
        d->post([](RtcListener& l) { Q_EMIT l.onEnterRoom(kEnterNoServer); });
        return;
    }
    d->begin(params, scene);
}

void GstRoomEngine::exitRoom() {
    // Read before teardown(). An entry still in progress counts as well, since its state is not
    // "out" either.
    const bool wasIn = d->state != Impl::State::out;
    d->teardown();
    d->stopCapture();
    // The next entry starts a send pipeline of its own: a camera restarted
    // in one that kept running reaches the encoder seconds late, and the
    // peers of the next room would wait that long for a first picture.
    d->destroySendPipeline();
    if (wasIn) d->post([](RtcListener& l) { Q_EMIT l.onExitRoom(0); });
}

// Outside a room this changes just the stored role.
void GstRoomEngine::switchRole(RtcRole role) {
    if (d->role == role) return;
    d->role = role;
    if (d->state != Impl::State::inRoom || !d->mainHandle) return;
    if (role == RtcRole::anchor) {
        d->startPublisher(d->mainHandle, false);
    } else {
        // Unpublishes but sends no detach, unlike stopScreenCapture(): mainHandle stays in use,
        // and a later switch to anchor publishes on it again.
        d->sendMessage(d->mainHandle, QJsonObject{{"request", "unpublish"}});
        const qint64 h = d->mainHandle;
        // value() returns a default Peer when the handle is unknown and adds no entry to the map.
        Impl::Peer peer = d->peers.value(h);
        if (peer.webrtc) {
            d->removePeer(h);
        }
    }
}

// micOn is set after the source has started, so a failed start leaves it false and the call can be
// repeated.
void GstRoomEngine::startLocalAudio(RtcAudioQuality) {
    if (d->micOn) return;
    if (!d->startMic()) return;
    d->micOn = true;
    d->announceOwnState();
}

void GstRoomEngine::stopLocalAudio() {
    if (!d->micOn && !d->micSource) return;
    d->stopMic();
    d->micOn = false;
    d->announceOwnState();
}

// The microphone keeps running while muted. Without a source the valve stays closed even on
// unmute; before the pipeline exists the flag is just stored, and startMic() applies it.
void GstRoomEngine::muteLocalAudio(bool mute) {
    if (d->micMuted == mute) return;
    d->micMuted = mute;
    if (d->micValve)
        g_object_set(d->micValve, "drop", (mute || !d->micSource) ? TRUE : FALSE, nullptr);
    d->announceOwnState();
}

// The flag is kept even when there is no output volume element yet to set.
void GstRoomEngine::muteAllRemoteAudio(bool mute) {
    d->allRemoteMuted = mute;
    if (d->outVolume) g_object_set(d->outVolume, "mute", mute ? TRUE : FALSE, nullptr);
}

// Works in two steps: the set remembers the choice by user, and the loop applies it to a stream
// already playing.
void GstRoomEngine::muteRemoteAudio(const QString& userId, bool mute) {
    {
        QMutexLocker lock(&d->mutedMutex);
        if (mute)
            d->mutedSnapshot.insert(userId);
        else
            d->mutedSnapshot.remove(userId);
    }
    // The audio controls are looked up on the user's big stream, as in receivedAudioBuffers().
    auto recv = d->recvOf(userId, RtcVideoStreamType::big);
    if (!recv) return;
    QList<GstElement*> elements;
    {
        // The list is copied so that the mutex is not held during the GStreamer calls below.
        QMutexLocker lock(&recv->mutex);
        elements = recv->elements;
    }
    for (GstElement* bin : elements) {
        // Bins without a "uvol" element are skipped. The lookup returns a reference, hence the
        // unref.
        if (GstElement* vol = gst_bin_get_by_name(GST_BIN(bin), "uvol")) {
            g_object_set(vol, "mute", mute ? TRUE : FALSE, nullptr);
            gst_object_unref(vol);
        }
    }
}

// With the camera already on, this just moves the preview to another view. The view id is stored
// before the camera starts, so the first frame already has a target.
void GstRoomEngine::startLocalPreview(bool, qint64 viewId) {
    d->previewViewId = viewId;
    d->previewView = viewId;
    if (RtcVideoView* view = VideoViewRegistry::instance().view(viewId)) view->setMirrored(true);
    if (!d->cameraOn) {
        if (!d->startCamera()) return;
        d->cameraOn = true;
        d->announceOwnState();
    }
}

void GstRoomEngine::stopLocalPreview() {
    d->previewView = 0;
    if (!d->cameraOn && !d->camSource) return;
    d->stopCamera();
    d->cameraOn = false;
    d->announceOwnState();
}

// The view is remembered even if the stream does not exist yet, and setRemoteRenderParams() finds
// it by the same key.
void GstRoomEngine::startRemoteView(const QString& userId, RtcVideoStreamType type, qint64 viewId) {
    d->pendingViews.insert(Impl::viewKey(userId, type), viewId);
    if (auto recv = d->recvOf(userId, type)) recv->viewId = viewId;
}

void GstRoomEngine::stopRemoteView(const QString& userId, RtcVideoStreamType type) {
    d->pendingViews.remove(Impl::viewKey(userId, type));
    if (auto recv = d->recvOf(userId, type)) recv->viewId = 0;
}

void GstRoomEngine::setRemoteRenderParams(const QString& userId, RtcVideoStreamType type,
                                          const RtcRenderParams& params) {
    // An unknown stream gives id 0; the settings are applied only if the registry returns a view.
    const qint64 viewId = d->pendingViews.value(Impl::viewKey(userId, type));
    if (RtcVideoView* view = VideoViewRegistry::instance().view(viewId)) {
        view->setFillMode(params.fillMode);
        view->setMirrored(params.mirrorType == RtcVideoMirrorType::enable);
    }
}

void GstRoomEngine::selectScreenCaptureTarget(const RtcScreenCaptureSource& source,
                                              const RtcRect& captureRect,
                                              const RtcScreenCaptureProperty& property) {
    d->screenTarget = source;
    d->screenRect = captureRect;
    d->screenProperty = property;
    d->screenSelected = true;
}

// Needs a joined room and a target from selectScreenCaptureTarget(). The request flag is set
// before the handle arrives, so a second call in between is ignored.
void GstRoomEngine::startScreenCapture(qint64, RtcVideoStreamType, const RtcVideoEncParam& params) {
    if (d->state != Impl::State::inRoom || d->screenRequested || !d->screenSelected) {
        logLine(
            kEngineTag,
            QStringLiteral("startScreenCapture ignored (not in a room, no target, or running)"));
        return;
    }
    d->screenRequested = true;
    d->screenParams = params;
    d->attachHandle([this](qint64 handle) {
        // The share may have been stopped while the handle was being attached. stopScreenCapture()
        // had no handle to release then, so it is detached here.
        if (!d->screenRequested) {
            d->sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", handle}}, {}, true);
            return;
        }
        d->screenHandle = handle;
        d->joinAsPublisher(handle, true);
    });
}

// Clearing the flag first is what tells a pending attach to give up. With a handle present, the
// local peer goes first, then the server is told to unpublish, and the detach comes last because
// the unpublish request still needs the handle.
void GstRoomEngine::stopScreenCapture() {
    if (!d->screenRequested) return;
    d->screenRequested = false;
    const qint64 handle = d->screenHandle;
    d->screenHandle = 0;
    if (!handle) return;
    d->removePeer(handle);
    d->sendMessage(handle, QJsonObject{{"request", "unpublish"}});
    d->sendJanus(QJsonObject{{"janus", "detach"}, {"handle_id", handle}}, {}, true);
}

// A screen share counts from the moment its handle is attached, not from the request.
bool GstRoomEngine::isCaptureOpen() const {
    return d->camSource != nullptr || d->micSource != nullptr || d->screenHandle != 0;
}

bool GstRoomEngine::inRoom() const {
    return d->state == Impl::State::inRoom;
}

qint64 GstRoomEngine::encodedVideoFrames() const {
    return d->encodedVideo.load();
}

qint64 GstRoomEngine::encodedAudioFrames() const {
    return d->encodedAudio.load();
}

// Returns 0 for an unknown stream, the same as for one that has had no frames yet.
qint64 GstRoomEngine::receivedVideoFrames(const QString& userId, RtcVideoStreamType type) const {
    auto recv = d->recvOf(userId, type);
    return recv ? recv->videoFrames.load() : 0;
}

qint64 GstRoomEngine::receivedAudioBuffers(const QString& userId) const {
    auto recv = d->recvOf(userId, RtcVideoStreamType::big);
    return recv ? recv->audioBuffers.load() : 0;
}

QImage GstRoomEngine::lastRemoteFrame(const QString& userId, RtcVideoStreamType type) const {
    auto recv = d->recvOf(userId, type);
    if (!recv) return {};
    // The lock covers the copy of the QImage, which shares its pixels and is therefore cheap.
    QMutexLocker lock(&recv->mutex);
    return recv->last;
}

// Preview frames have a mutex of their own, separate from those of the remote streams.
QImage GstRoomEngine::lastPreviewFrame() const {
    QMutexLocker lock(&d->previewMutex);
    return d->lastPreview;
}

}  // namespace zelvora::rtc
