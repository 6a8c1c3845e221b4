#pragma once

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/rtc/rtc_engine.h"
#include "platform/rtc/rtc_types.h"

namespace zelvora::rtc {
class RtcDeviceObserver;
}  // namespace zelvora::rtc

namespace zelvora::calls {

struct CallDevice {
    QString id;
    QString name;
    friend bool operator==(const CallDevice&, const CallDevice&) = default;
};

// The microphones, speakers and cameras of one room and the one in use of
// each, as the engine's device manager reports them. Empty while no room is
// entered.
class DeviceSelection : public QObject {
    Q_OBJECT
public:
    explicit DeviceSelection(QObject* parent = nullptr);
    ~DeviceSelection() override;

    QCoro::Task<void> attach(rtc::RtcEngine* cloud);
    void refresh();
    void select(rtc::RtcDeviceType kind, const QString& id);
    void reset();

    [[nodiscard]] QList<CallDevice> devices(rtc::RtcDeviceType kind) const;
    // The device in use; empty when none.
    [[nodiscard]] QString currentId(rtc::RtcDeviceType kind) const;
    [[nodiscard]] bool isAttached() const { return deviceManager_ != nullptr; }

Q_SIGNALS:
    void devicesChanged(zelvora::rtc::RtcDeviceType kind);
    void currentIdChanged(zelvora::rtc::RtcDeviceType kind);

private:
    static int slotOf(rtc::RtcDeviceType kind);
    void setDevices(rtc::RtcDeviceType kind, const QList<CallDevice>& list);
    void setCurrent(rtc::RtcDeviceType kind, const QString& id);

    QPointer<rtc::RtcDeviceManager> deviceManager_;
    rtc::RtcDeviceObserver* observer_ = nullptr;
    QList<CallDevice> lists_[3];
    QString current_[3];
};

}  // namespace zelvora::calls
