#pragma once

// The room engine: one per process, obtained with RtcEngine::shared(). It
// enters and leaves rooms, sends the local camera, microphone and screen and
// shows the other participants' video in RtcVideoView widgets (by view id).

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>

#include "platform/rtc/rtc_types.h"

namespace zelvora::rtc {

class RtcListener;
class RtcDeviceObserver;

class RtcDeviceManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual QList<RtcDeviceInfo> getDevicesList(RtcDeviceType type) = 0;
    // The device in use; an empty id when none.
    [[nodiscard]] virtual RtcDeviceInfo getCurrentDevice(RtcDeviceType type) = 0;
    // 0, or negative for an unknown device.
    virtual int setCurrentDevice(RtcDeviceType type, const QString& deviceId) = 0;
    // Desktop: -1 (the route belongs to the system) unless the test switch allows it.
    virtual int setAudioRoute(RtcAudioRoute route) = 0;
    virtual int isFrontCamera() = 0;
    virtual int switchCamera(bool frontCamera) = 0;

    // Several observers at once; events arrive queued, as the engine's do.
    void setDeviceObserver(RtcDeviceObserver* observer);
    void removeDeviceObserver(RtcDeviceObserver* observer);

protected:
    void notifyDeviceChanged(const QString& deviceId, RtcDeviceType type, RtcDeviceState state);

private:
    QList<QPointer<RtcDeviceObserver>> observers_;
};

class RtcEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RtcEngine() override;

    // The process-wide engine (created on first use). Tests that run room
    // logic install their own engine with setSharedForTesting first.
    static QCoro::Task<RtcEngine*> shared();
    // nullptr returns to the real engine.
    static void setSharedForTesting(RtcEngine* engine);
    [[nodiscard]] static RtcEngine* sharedOverride();

    void addListener(RtcListener* listener);
    void removeListener(RtcListener* listener);
    [[nodiscard]] int listenerCount() const;

    [[nodiscard]] virtual RtcDeviceManager* getDeviceManager() = 0;

    // Room
    virtual void enterRoom(const RtcEnterParams& params, RtcScene scene) = 0;
    virtual void exitRoom() = 0;
    virtual void switchRole(RtcRole role) = 0;

    // Audio
    virtual void startLocalAudio(RtcAudioQuality quality) = 0;
    virtual void stopLocalAudio() = 0;
    virtual void muteLocalAudio(bool mute) = 0;
    virtual void muteAllRemoteAudio(bool mute) = 0;
    virtual void muteRemoteAudio(const QString& userId, bool mute) = 0;

    // Video (view ids come from VideoViewRegistry)
    virtual void startLocalPreview(bool frontCamera, qint64 viewId) = 0;
    virtual void stopLocalPreview() = 0;
    virtual void startRemoteView(const QString& userId, RtcVideoStreamType type, qint64 viewId) = 0;
    virtual void stopRemoteView(const QString& userId, RtcVideoStreamType type) = 0;
    virtual void setRemoteRenderParams(const QString& userId, RtcVideoStreamType type,
                                       const RtcRenderParams& params) = 0;

    // Screen capture
    [[nodiscard]] virtual QList<RtcScreenCaptureSource> getScreenCaptureSources(QSize thumbnailSize,
                                                                                QSize iconSize) = 0;
    virtual void selectScreenCaptureTarget(const RtcScreenCaptureSource& source,
                                           const RtcRect& captureRect,
                                           const RtcScreenCaptureProperty& property) = 0;
    virtual void startScreenCapture(qint64 viewId, RtcVideoStreamType type,
                                    const RtcVideoEncParam& params) = 0;
    virtual void stopScreenCapture() = 0;

    // Beauty: levels 0..9; 0 leaves the picture untouched.
    virtual void setBeautyStyle(RtcBeautyStyle style, int beautyLevel, int whitenessLevel,
                                int ruddinessLevel) = 0;

protected:
    // Queues `event` for every listener registered now; it runs on the
    // engine's thread after the current call returns, and only for listeners
    // still registered then.
    void notifyListeners(const std::function<void(RtcListener&)>& event);

private:
    QList<QPointer<RtcListener>> listeners_;
};

}  // namespace zelvora::rtc
