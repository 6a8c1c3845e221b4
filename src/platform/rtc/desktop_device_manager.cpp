/*
 * Lists microphones, speakers and cameras, keeps track of the one in use and tells observers about
 * changes. known_ holds the last list read for each kind; a Qt change signal runs
 * refreshFromSystem(), which compares it with a new one from systemDevices() and notifies the
 * differences. current_ holds only choices made through setCurrentDevice(), and getCurrentDevice()
 * works out a default where there is none. Test devices are appended by getDevicesList(), outside
 * known_.
 */
#include "platform/rtc/desktop_device_manager.h"

#include <QAudioDevice>
#include <QCameraDevice>

#include "platform/log.h"

namespace zelvora::rtc {
namespace {

RtcDeviceInfo rtcDeviceFrom(const QByteArray& id, const QString& description) {
    // Hex turns arbitrary id bytes into plain text: the bytes "hw" become "6877".
    return {QString::fromLatin1(id.toHex()), description, {}};
}

RtcDeviceInfo rtcTestDevice(RtcDeviceType type) {
    switch (type) {
        case RtcDeviceType::camera:
            return {kTestCameraId, QStringLiteral("测试摄像头"), {}};
        case RtcDeviceType::microphone:
            return {kTestMicrophoneId, QStringLiteral("测试麦克风"), {}};
        case RtcDeviceType::speaker:
            return {kTestSpeakerId, QStringLiteral("静音扬声器"), {}};
        default:
            return {};
    }
}

}  // namespace

DesktopDeviceManager::DesktopDeviceManager(QObject* parent) : RtcDeviceManager(parent) {
    connect(&media_, &QMediaDevices::audioInputsChanged, this,
            &DesktopDeviceManager::refreshFromSystem);
    connect(&media_, &QMediaDevices::audioOutputsChanged, this,
            &DesktopDeviceManager::refreshFromSystem);
    connect(&media_, &QMediaDevices::videoInputsChanged, this,
            &DesktopDeviceManager::refreshFromSystem);
    // Filled without notifying, so the first refresh does not report devices that were present
    // from the start as added.
    for (RtcDeviceType t :
         {RtcDeviceType::microphone, RtcDeviceType::speaker, RtcDeviceType::camera})
        known_[t] = systemDevices(t);
}

QList<RtcDeviceInfo> DesktopDeviceManager::systemDevices(RtcDeviceType type) const {
    if (systemForTesting_) return systemForTesting_->value(type);
    QList<RtcDeviceInfo> out;
    switch (type) {
        case RtcDeviceType::microphone:
            for (const QAudioDevice& d : QMediaDevices::audioInputs())
                out << rtcDeviceFrom(d.id(), d.description());
            break;
        case RtcDeviceType::speaker:
            for (const QAudioDevice& d : QMediaDevices::audioOutputs())
                out << rtcDeviceFrom(d.id(), d.description());
            break;
        case RtcDeviceType::camera:
            for (const QCameraDevice& d : QMediaDevices::videoInputs())
                out << rtcDeviceFrom(d.id(), d.description());
            break;
        default:
            break;
    }
    return out;
}

void DesktopDeviceManager::refreshFromSystem() {
    for (RtcDeviceType t :
         {RtcDeviceType::microphone, RtcDeviceType::speaker, RtcDeviceType::camera}) {
        const QList<RtcDeviceInfo> now = systemDevices(t);
        const QList<RtcDeviceInfo> before = known_.value(t);
        // Stored before any notice goes out, so an observer that asks for the list sees the new
        // one, and the fallback below cannot pick a device that has gone.
        known_[t] = now;
        // Additions are told before removals: going from A, B to B, C sends add for C, then remove
        // for A.
        for (const RtcDeviceInfo& d : now)
            if (!before.contains(d)) notifyDeviceChanged(d.deviceId, t, RtcDeviceState::add);
        for (const RtcDeviceInfo& d : before) {
            if (now.contains(d)) continue;
            notifyDeviceChanged(d.deviceId, t, RtcDeviceState::remove);
            // A device in use that went away falls back to the default one.
            if (current_.value(t) == d.deviceId) {
                // With the choice dropped, getCurrentDevice() gives the default, and the handler
                // gets its id, empty when no device is left. Plugging the device in again does not
                // bring the choice back.
                current_.remove(t);
                if (onCurrent_) onCurrent_(t, getCurrentDevice(t).deviceId);
            }
        }
    }
}

void DesktopDeviceManager::setSystemDevicesForTesting(
    const QMap<RtcDeviceType, QList<RtcDeviceInfo>>& devices) {
    systemForTesting_ = devices;
    // The ordinary refresh runs, so a swapped list sends the same add and remove notices as a
    // hardware change.
    refreshFromSystem();
}

void DesktopDeviceManager::setTestSourcesEnabled(bool on) {
    // Only later answers change; neither the observers nor the current device handler are told.
    testSources_ = on;
}

QList<RtcDeviceInfo> DesktopDeviceManager::getDevicesList(RtcDeviceType type) {
    QList<RtcDeviceInfo> out = known_.value(type);
    // An unknown kind has no test device, and without this check its list would gain an empty
    // record.
    if (testSources_ && type != RtcDeviceType::unknown) out.append(rtcTestDevice(type));
    return out;
}

RtcDeviceInfo DesktopDeviceManager::getCurrentDevice(RtcDeviceType type) {
    const QList<RtcDeviceInfo> all = getDevicesList(type);
    const QString chosen = current_.value(type);
    // A choice missing from the list falls through to the default but stays in current_. A chosen
    // test device is thus passed over while test sources are off and found again once they are on.
    for (const RtcDeviceInfo& d : all)
        if (d.deviceId == chosen) return d;
    // Nothing chosen: the test device when test sources are on, else the system default.
    if (testSources_) return rtcTestDevice(type);
    QByteArray defaultId;
    switch (type) {
        case RtcDeviceType::microphone:
            defaultId = QMediaDevices::defaultAudioInput().id();
            break;
        case RtcDeviceType::speaker:
            defaultId = QMediaDevices::defaultAudioOutput().id();
            break;
        case RtcDeviceType::camera:
            defaultId = QMediaDevices::defaultVideoInput().id();
            break;
        default:
            break;
    }
    // The default id needs the same hex form as the listed ids to match. If none matches, the
    // first device stands in, and an empty list gives an empty record.
    for (const RtcDeviceInfo& d : all)
        if (d.deviceId == QString::fromLatin1(defaultId.toHex())) return d;
    return all.isEmpty() ? RtcDeviceInfo{} : all.first();
}

int DesktopDeviceManager::setCurrentDevice(RtcDeviceType type, const QString& deviceId) {
    bool known = false;
    for (const RtcDeviceInfo& d : getDevicesList(type)) known = known || d.deviceId == deviceId;
    // An id outside the list is refused with nothing changed; choosing the current id again is
    // accepted and notifies again.
    if (!known) return -1;
    // Set before the notice and the handler, so both can already read the new choice back.
    current_[type] = deviceId;
    notifyDeviceChanged(deviceId, type, RtcDeviceState::active);
    if (onCurrent_) onCurrent_(type, deviceId);
    return 0;
}

int DesktopDeviceManager::setAudioRoute(RtcAudioRoute) {
    if (mobileApisAllowed_) return 0;
    logLine(QStringLiteral("[TRTC]"), QStringLiteral("device-manager-api not support"));
    return -1;
}

int DesktopDeviceManager::isFrontCamera() {
    // Fixed at 1 while allowed, whatever switchCamera() was given, as no camera side is stored.
    if (mobileApisAllowed_) return 1;
    logLine(QStringLiteral("[TRTC]"), QStringLiteral("device-manager-api not support"));
    return -1;
}

int DesktopDeviceManager::switchCamera(bool) {
    if (mobileApisAllowed_) return 0;
    logLine(QStringLiteral("[TRTC]"), QStringLiteral("device-manager-api not support"));
    return -1;
}

}  // namespace zelvora::rtc
