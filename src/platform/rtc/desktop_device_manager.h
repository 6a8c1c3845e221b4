#pragma once

// The desktop device manager: microphones, speakers and cameras from
// QMediaDevices (id = the device id as hex text), plus three test devices
// when test sources are on. Audio routes and camera switching belong to the
// system here, so those requests are refused, as the desktop SDK does,
// unless the test switch allows them.

#include <QMap>
#include <QMediaDevices>
#include <functional>
#include <optional>

#include "platform/rtc/rtc_engine.h"

namespace zelvora::rtc {

// Ids of the test devices (names are UI texts).
inline const QString kTestCameraId = QStringLiteral("zelvora-test-camera");
inline const QString kTestMicrophoneId = QStringLiteral("zelvora-test-microphone");
inline const QString kTestSpeakerId = QStringLiteral("zelvora-test-speaker");

class DesktopDeviceManager : public RtcDeviceManager {
    Q_OBJECT
public:
    explicit DesktopDeviceManager(QObject* parent = nullptr);

    QList<RtcDeviceInfo> getDevicesList(RtcDeviceType type) override;
    RtcDeviceInfo getCurrentDevice(RtcDeviceType type) override;
    int setCurrentDevice(RtcDeviceType type, const QString& deviceId) override;
    int setAudioRoute(RtcAudioRoute route) override;
    int isFrontCamera() override;
    int switchCamera(bool frontCamera) override;

    void setTestSourcesEnabled(bool on);
    [[nodiscard]] bool testSourcesEnabled() const { return testSources_; }
    // Test switch: route and camera requests succeed (0) instead of -1.
    void setMobileApisAllowedForTesting(bool allowed) { mobileApisAllowed_ = allowed; }
    // Called after the current device of a kind changed (the engine swaps its source).
    void setCurrentDeviceHandler(std::function<void(RtcDeviceType, const QString&)> handler) {
        onCurrent_ = std::move(handler);
    }
    // Re-reads the system's lists and tells the observers what came and went.
    void refreshFromSystem();
    // Test switch: the system's devices are these from now on (a kind left
    // out has none), so a test does not depend on the machine's hardware.
    void setSystemDevicesForTesting(const QMap<RtcDeviceType, QList<RtcDeviceInfo>>& devices);

private:
    QList<RtcDeviceInfo> systemDevices(RtcDeviceType type) const;
    QMediaDevices media_;
    QMap<RtcDeviceType, QList<RtcDeviceInfo>> known_;
    std::optional<QMap<RtcDeviceType, QList<RtcDeviceInfo>>> systemForTesting_;
    QMap<RtcDeviceType, QString> current_;
    std::function<void(RtcDeviceType, const QString&)> onCurrent_;
    bool testSources_ = false;
    bool mobileApisAllowed_ = false;
};

}  // namespace zelvora::rtc
