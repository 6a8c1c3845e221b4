#pragma once

// A room engine for the state-machine tests of calls and meetings: it records
// every operation as a line of text, answers enterRoom and exitRoom as the
// real engine does (queued), can refuse or never answer an entry, lists
// scripted devices and capture sources, and fires any event on demand.

#include <QList>
#include <QMap>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_listener.h"

namespace zelvora::test {

class FakeRtcEngine;

class FakeRtcDeviceManager : public rtc::RtcDeviceManager {
    Q_OBJECT
public:
    explicit FakeRtcDeviceManager(FakeRtcEngine& engine);

    QList<rtc::RtcDeviceInfo> getDevicesList(rtc::RtcDeviceType type) override;
    rtc::RtcDeviceInfo getCurrentDevice(rtc::RtcDeviceType type) override;
    int setCurrentDevice(rtc::RtcDeviceType type, const QString& deviceId) override;
    int setAudioRoute(rtc::RtcAudioRoute route) override;
    int isFrontCamera() override;
    int switchCamera(bool frontCamera) override;

    // Scripting
    void setDevices(rtc::RtcDeviceType type, const QList<rtc::RtcDeviceInfo>& devices,
                    const QString& currentId = {});
    // The answer of setAudioRoute, isFrontCamera and switchCamera (-1 by
    // default, as the desktop engine answers).
    void setRouteResult(int result) { routeResult_ = result; }
    void fireDeviceChanged(const QString& deviceId, rtc::RtcDeviceType type,
                           rtc::RtcDeviceState state);

private:
    FakeRtcEngine& engine_;
    QMap<rtc::RtcDeviceType, QList<rtc::RtcDeviceInfo>> devices_;
    QMap<rtc::RtcDeviceType, QString> current_;
    int routeResult_ = -1;
};

class FakeRtcEngine : public rtc::RtcEngine {
    Q_OBJECT
public:
    explicit FakeRtcEngine(QObject* parent = nullptr);

    rtc::RtcDeviceManager* getDeviceManager() override { return &devices_; }
    void enterRoom(const rtc::RtcEnterParams& params, rtc::RtcScene scene) override;
    void exitRoom() override;
    void switchRole(rtc::RtcRole role) override;
    void startLocalAudio(rtc::RtcAudioQuality quality) override;
    void stopLocalAudio() override;
    void muteLocalAudio(bool mute) override;
    void muteAllRemoteAudio(bool mute) override;
    void muteRemoteAudio(const QString& userId, bool mute) override;
    void startLocalPreview(bool frontCamera, qint64 viewId) override;
    void stopLocalPreview() override;
    void startRemoteView(const QString& userId, rtc::RtcVideoStreamType type,
                         qint64 viewId) override;
    void stopRemoteView(const QString& userId, rtc::RtcVideoStreamType type) override;
    void setRemoteRenderParams(const QString& userId, rtc::RtcVideoStreamType type,
                               const rtc::RtcRenderParams& params) override;
    QList<rtc::RtcScreenCaptureSource> getScreenCaptureSources(QSize thumbnailSize,
                                                               QSize iconSize) override;
    void selectScreenCaptureTarget(const rtc::RtcScreenCaptureSource& source,
                                   const rtc::RtcRect& captureRect,
                                   const rtc::RtcScreenCaptureProperty& property) override;
    void startScreenCapture(qint64 viewId, rtc::RtcVideoStreamType type,
                            const rtc::RtcVideoEncParam& params) override;
    void stopScreenCapture() override;
    void setBeautyStyle(rtc::RtcBeautyStyle style, int beautyLevel, int whitenessLevel,
                        int ruddinessLevel) override;

    // --- what was called -----------------------------------------------------
    [[nodiscard]] QStringList calls() const { return calls_; }
    // Calls whose text starts with `prefix` ("muteLocalAudio(").
    [[nodiscard]] QStringList callsStartingWith(const QString& prefix) const;
    void clearCalls() { calls_.clear(); }
    void record(const QString& call) { calls_.append(call); }
    [[nodiscard]] bool inRoom() const { return inRoom_; }
    [[nodiscard]] std::optional<rtc::RtcEnterParams> lastEnterParams() const { return lastEnter_; }

    // --- scripting ---------------------------------------------------------------
    // The next entries answer onEnterRoom(code) (a negative code refuses them).
    void setEnterResult(qint64 result) { enterResult_ = result; }
    // true: enterRoom gets no answer at all.
    void setEnterNeverAnswers(bool never) { enterNeverAnswers_ = never; }
    void setScreenSources(const QList<rtc::RtcScreenCaptureSource>& sources) {
        screenSources_ = sources;
    }
    FakeRtcDeviceManager& devices() { return devices_; }

    // Fires an event to every listener (queued, as the real engine does).
    void fire(const std::function<void(rtc::RtcListener&)>& event) { notifyListeners(event); }
    void fireEnterRoom(qint64 result);
    void fireExitRoom(int reason);
    void fireRemoteUserEnterRoom(const QString& userId);
    void fireRemoteUserLeaveRoom(const QString& userId, int reason);
    void fireUserVideoAvailable(const QString& userId, bool available);
    void fireUserSubStreamAvailable(const QString& userId, bool available);
    void fireUserAudioAvailable(const QString& userId, bool available);
    void fireNetworkQuality(rtc::RtcQuality local, const QList<rtc::RtcQualityInfo>& remote = {});
    void fireStatistics(const rtc::RtcStatistics& statistics);
    void fireConnectionLost();
    void fireTryToReconnect();
    void fireConnectionRecovery();
    void fireAudioRouteChanged(rtc::RtcAudioRoute route, rtc::RtcAudioRoute oldRoute);
    void fireError(int code, const QString& message);
    void fireWarning(int code, const QString& message);

private:
    FakeRtcDeviceManager devices_;
    QStringList calls_;
    QList<rtc::RtcScreenCaptureSource> screenSources_;
    std::optional<rtc::RtcEnterParams> lastEnter_;
    qint64 enterResult_ = 120;
    bool enterNeverAnswers_ = false;
    bool inRoom_ = false;
};

}  // namespace zelvora::test
