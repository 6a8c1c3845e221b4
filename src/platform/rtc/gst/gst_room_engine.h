#pragma once

// The room engine over GStreamer webrtcbin (VP8, Opus) and a janus videoroom.
// One send pipeline carries the camera and microphone to one publisher
// connection; every remote feed gets its own subscriber connection in the
// receive pipeline; a screen share has a pipeline and a publisher of its own.

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/rtc/rtc_engine.h"

namespace zelvora::rtc {

class DesktopDeviceManager;

struct BeautySettings {
    RtcBeautyStyle style = RtcBeautyStyle::smooth;
    int beauty = 0;
    int whiteness = 0;
    int ruddiness = 0;
};

class GstRoomEngine : public RtcEngine {
    Q_OBJECT
public:
    explicit GstRoomEngine(QObject* parent = nullptr);
    ~GstRoomEngine() override;

    // --- set-up -----------------------------------------------------------------
    // The room server for sdkAppId 7001 ("ws://127.0.0.1:<port>"); empty: entries
    // answer onEnterRoom(-2). Read from ZELVORA_RTC_URL / "rtc/serverUrl" by shared().
    void setServerUrl(const QString& url) { serverUrl_ = url; }
    [[nodiscard]] QString serverUrl() const { return serverUrl_; }
    // The only address ICE host candidates are offered on (127.0.0.2 by default,
    // or ZELVORA_RTC_LOCAL_IP).
    void setLocalIceAddress(const QString& address) { iceAddress_ = address; }
    void setTestSourcesEnabled(bool on);
    // Entry time-out (10 s); tests may shorten it.
    void setEnterTimeoutMs(int ms) { enterTimeoutMs_ = ms; }

    // --- RtcEngine --------------------------------------------------------------------
    RtcDeviceManager* getDeviceManager() override;
    void enterRoom(const RtcEnterParams& params, RtcScene scene) override;
    void exitRoom() override;
    void switchRole(RtcRole role) override;
    void startLocalAudio(RtcAudioQuality quality) override;
    void stopLocalAudio() override;
    void muteLocalAudio(bool mute) override;
    void muteAllRemoteAudio(bool mute) override;
    void muteRemoteAudio(const QString& userId, bool mute) override;
    void startLocalPreview(bool frontCamera, qint64 viewId) override;
    void stopLocalPreview() override;
    void startRemoteView(const QString& userId, RtcVideoStreamType type, qint64 viewId) override;
    void stopRemoteView(const QString& userId, RtcVideoStreamType type) override;
    void setRemoteRenderParams(const QString& userId, RtcVideoStreamType type,
                               const RtcRenderParams& params) override;
    QList<RtcScreenCaptureSource> getScreenCaptureSources(QSize thumbnailSize,
                                                          QSize iconSize) override;
    void selectScreenCaptureTarget(const RtcScreenCaptureSource& source, const RtcRect& captureRect,
                                   const RtcScreenCaptureProperty& property) override;
    void startScreenCapture(qint64 viewId, RtcVideoStreamType type,
                            const RtcVideoEncParam& params) override;
    void stopScreenCapture() override;
    void setBeautyStyle(RtcBeautyStyle style, int beautyLevel, int whitenessLevel,
                        int ruddinessLevel) override;

    // --- for tests and benchmarks --------------------------------------------------
    [[nodiscard]] bool isCaptureOpen() const;  // camera, microphone or screen
    [[nodiscard]] bool inRoom() const;
    [[nodiscard]] qint64 encodedVideoFrames() const;
    [[nodiscard]] qint64 encodedAudioFrames() const;
    [[nodiscard]] qint64 receivedVideoFrames(
        const QString& userId, RtcVideoStreamType type = RtcVideoStreamType::big) const;
    [[nodiscard]] qint64 receivedAudioBuffers(const QString& userId) const;
    // The newest decoded frame of a remote stream (also without a view).
    [[nodiscard]] QImage lastRemoteFrame(const QString& userId,
                                         RtcVideoStreamType type = RtcVideoStreamType::big) const;
    [[nodiscard]] QImage lastPreviewFrame() const;

    // GStreamer elements the engine needs that this machine lacks.
    [[nodiscard]] static QStringList missingElements();
    // The camera stage alone: one frame of a still test picture through the
    // beauty stage (as the camera branch builds it); null on failure.
    [[nodiscard]] static QImage renderBeautyTestFrame(const BeautySettings& beauty);
    // The gst-launch description of the camera source with its beauty stage.
    [[nodiscard]] static QString cameraSourceDescription(const QString& source,
                                                         const BeautySettings& beauty);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    QString serverUrl_;
    QString iceAddress_;
    int enterTimeoutMs_ = 10000;
    friend struct Impl;
};

}  // namespace zelvora::rtc
