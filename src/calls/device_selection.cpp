/*
 * Keeps a local copy of the devices the engine's device manager reports, in one slot per kind, and
 * signals when a slot is written. Attaching stores the manager and sets an observer on it; a
 * device change then leads to a refresh, which pulls the lists and the ids in use again. A
 * selection goes to the manager first and then into the slot. Readers see the slots alone, so they
 * get empty values, not errors, before attaching and after a reset.
 */
#include "calls/device_selection.h"

#include "platform/enum_text.h"
#include "platform/log.h"
#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_listener.h"

namespace zelvora::calls {
namespace {
const QString kDeviceSelectionTag = QStringLiteral("[DeviceSelection]");
constexpr rtc::RtcDeviceType kDeviceKinds[] = {
    rtc::RtcDeviceType::microphone, rtc::RtcDeviceType::speaker, rtc::RtcDeviceType::camera};
}  // namespace

DeviceSelection::DeviceSelection(QObject* parent) : QObject(parent) {}

DeviceSelection::~DeviceSelection() {
    // The manager is held by a QPointer, so this test also covers a manager that was destroyed
    // first.
    if (deviceManager_ && observer_) deviceManager_->removeDeviceObserver(observer_);
}

// Index into lists_ and current_; -1 for any other kind, which callers must test before indexing.
int DeviceSelection::slotOf(rtc::RtcDeviceType kind) {
    switch (kind) {
        case rtc::RtcDeviceType::microphone:
            return 0;
        case rtc::RtcDeviceType::speaker:
            return 1;
        case rtc::RtcDeviceType::camera:
            return 2;
        default:
            return -1;
    }
}

QList<CallDevice> DeviceSelection::devices(rtc::RtcDeviceType kind) const {
    const int i = slotOf(kind);
    return i < 0 ? QList<CallDevice>{} : lists_[i];
}

QString DeviceSelection::currentId(rtc::RtcDeviceType kind) const {
    const int i = slotOf(kind);
    return i < 0 ? QString() : current_[i];
}

// Signals even when the new list equals the old one, unlike setCurrent, which stays silent on an
// unchanged id.
void DeviceSelection::setDevices(rtc::RtcDeviceType kind, const QList<CallDevice>& list) {
    const int i = slotOf(kind);
    if (i < 0) return;
    lists_[i] = list;
    Q_EMIT devicesChanged(kind);
}

void DeviceSelection::setCurrent(rtc::RtcDeviceType kind, const QString& id) {
    const int i = slotOf(kind);
    if (i < 0 || current_[i] == id) return;
    current_[i] = id;
    Q_EMIT currentIdChanged(kind);
}

// Awaits nothing, so the slots are filled by the time the task completes. A null engine leaves an
// earlier attachment as it was.
QCoro::Task<void> DeviceSelection::attach(rtc::RtcEngine* cloud) {
    if (!cloud) co_return;
    // Must come before the pointer is replaced, or the previous manager would keep the observer.
    if (deviceManager_ && observer_) deviceManager_->removeDeviceObserver(observer_);
    deviceManager_ = cloud->getDeviceManager();
    // Made once and reused by later attachments; connecting again would refresh twice for one
    // change.
    if (!observer_) {
        observer_ = new rtc::RtcDeviceObserver(this);
        connect(observer_, &rtc::RtcDeviceObserver::onDeviceChanged, this,
                [this](const QString& id, rtc::RtcDeviceType kind, rtc::RtcDeviceState state) {
                    logLine(kDeviceSelectionTag, QStringLiteral("设备变化: ") + id +
                                                     QStringLiteral(" type=") + enumName(kind) +
                                                     QStringLiteral(" state=") + enumName(state));
                    refresh();
                });
    }
    if (deviceManager_) deviceManager_->setDeviceObserver(observer_);
    refresh();
}

void DeviceSelection::refresh() {
    if (!deviceManager_) return;
    for (rtc::RtcDeviceType kind : kDeviceKinds) {
        QList<CallDevice> list;
        for (const rtc::RtcDeviceInfo& info : deviceManager_->getDevicesList(kind))
            list.append(CallDevice{info.deviceId, info.deviceName});
        setDevices(kind, list);
    }
    // Ids follow after all lists are stored, so a listener to currentIdChanged already finds the
    // new lists.
    for (rtc::RtcDeviceType kind : kDeviceKinds)
        setCurrent(kind, deviceManager_->getCurrentDevice(kind).deviceId);
    logLine(kDeviceSelectionTag, QStringLiteral("刷新完成: mic=%1 speaker=%2 camera=%3")
                                     .arg(lists_[0].size())
                                     .arg(lists_[1].size())
                                     .arg(lists_[2].size()));
}

void DeviceSelection::select(rtc::RtcDeviceType kind, const QString& id) {
    if (!deviceManager_ || slotOf(kind) < 0) return;
    deviceManager_->setCurrentDevice(kind, id);
    // Stored without asking the manager back; the next refresh overwrites it with what the manager
    // reports.
    setCurrent(kind, id);
    const QString what = kind == rtc::RtcDeviceType::microphone ? QStringLiteral("切换麦克风: ")
                         : kind == rtc::RtcDeviceType::speaker ? QStringLiteral("切换扬声器: ")
                                                               : QStringLiteral("切换摄像头: ");
    logLine(kDeviceSelectionTag, what + id);
}

void DeviceSelection::reset() {
    if (deviceManager_ && observer_) deviceManager_->removeDeviceObserver(observer_);
    // Cleared before the signals below, so their listeners already see isAttached() as false. The
    // observer is kept for the next attach.
    deviceManager_ = nullptr;
    for (rtc::RtcDeviceType kind : kDeviceKinds) {
        setDevices(kind, {});
        setCurrent(kind, QString());
    }
}

}  // namespace zelvora::calls
