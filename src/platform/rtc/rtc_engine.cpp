/*
 * Keeps the room engine's listeners and device observers and delivers events to them through the
 * event loop. The lists hold weak pointers, so a destroyed receiver becomes a null entry rather
 * than a dangling one. A notification is queued per receiver and checked again on delivery, so
 * handlers may add or remove receivers freely.
 */
#include "platform/rtc/rtc_engine.h"

#include <QMetaObject>

#include "platform/rtc/rtc_listener.h"

namespace zelvora::rtc {
namespace {

RtcEngine*& rtcSharedOverrideSlot() {
    static RtcEngine* engine = nullptr;
    return engine;
}

}  // namespace

QSize resolutionSize(RtcVideoResolution resolution, RtcVideoResolutionMode mode) {
    QSize size;
    switch (resolution) {
        case RtcVideoResolution::res_640_360:
            size = {640, 360};
            break;
        case RtcVideoResolution::res_960_540:
            size = {960, 540};
            break;
        case RtcVideoResolution::res_1280_720:
            size = {1280, 720};
            break;
        case RtcVideoResolution::res_1920_1080:
            size = {1920, 1080};
            break;
    }
    // The table is landscape; portrait swaps the sides, so res_1280_720 gives 720x1280.
    return mode == RtcVideoResolutionMode::portrait ? size.transposed() : size;
}

void RtcDeviceManager::setDeviceObserver(RtcDeviceObserver* observer) {
    if (!observer) return;
    for (const auto& o : observers_)
        if (o == observer) return;
    observers_.append(observer);
}

void RtcDeviceManager::removeDeviceObserver(RtcDeviceObserver* observer) {
    // Also sweeps out entries whose observer was destroyed; until then they stay in the list as
    // nulls.
    observers_.removeIf(
        [observer](const QPointer<RtcDeviceObserver>& o) { return o.isNull() || o == observer; });
}

void RtcDeviceManager::notifyDeviceChanged(const QString& deviceId, RtcDeviceType type,
                                           RtcDeviceState state) {
    for (const QPointer<RtcDeviceObserver>& observer : observers_) {
        QMetaObject::invokeMethod(
            this,
            [this, observer, deviceId, type, state] {
                if (observer && observers_.contains(observer))
                    Q_EMIT observer->onDeviceChanged(deviceId, type, state);
            },
            Qt::QueuedConnection);
    }
}

RtcEngine::~RtcEngine() {
    // Destroying some other engine must leave the installed one in its slot.
    if (rtcSharedOverrideSlot() == this) rtcSharedOverrideSlot() = nullptr;
}

void RtcEngine::setSharedForTesting(RtcEngine* engine) {
    rtcSharedOverrideSlot() = engine;
}

RtcEngine* RtcEngine::sharedOverride() {
    return rtcSharedOverrideSlot();
}

void RtcEngine::addListener(RtcListener* listener) {
    if (!listener) return;
    for (const auto& l : listeners_)
        if (l == listener) return;
    listeners_.append(listener);
}

void RtcEngine::removeListener(RtcListener* listener) {
    listeners_.removeIf(
        [listener](const QPointer<RtcListener>& l) { return l.isNull() || l == listener; });
}

int RtcEngine::listenerCount() const {
    int n = 0;
    // Destroyed listeners can linger as null entries, so the list's size would count too many.
    for (const auto& l : listeners_) n += l.isNull() ? 0 : 1;
    return n;
}

void RtcEngine::notifyListeners(const std::function<void(RtcListener&)>& event) {
    for (const QPointer<RtcListener>& listener : listeners_) {
        QMetaObject::invokeMethod(
            this,
            [this, listener, event] {
                // Runs later, so `event` must capture by value: references to the notifier's
                // locals would dangle by now.
                if (listener && listeners_.contains(listener)) event(*listener);
            },
            Qt::QueuedConnection);
    }
}

}  // namespace zelvora::rtc
