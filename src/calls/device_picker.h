#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/rtc/rtc_types.h"

namespace zelvora {
class CallService;
}
namespace zelvora::ui {
class DeviceRow;
}

namespace zelvora::calls {

class DeviceSelection;

// The left edge of the picker panel for an anchor whose horizontal centre
// is `anchorCentreX`, in a window `overlayWidth` wide: centred on the
// anchor, 12 kept free on both sides.
[[nodiscard]] int devicePickerLeft(double anchorCentreX, int overlayWidth);

// Opens the picker above `anchor`; a tap beside the panel closes it, as does
// the call of `calls` (the process's call service when none) leaving
// connecting or active. Returns the layer (nullptr when nothing opened).
QWidget* showDevicePicker(QWidget* anchor, DeviceSelection& selection,
                          CallService* calls = nullptr);

// One kind of device: its header and one row per device, the one in use
// ticked.
class DeviceSection : public QWidget {
    Q_OBJECT
public:
    DeviceSection(rtc::RtcDeviceType kind, const QString& label, DeviceSelection& selection,
                  QWidget* parent = nullptr);
    [[nodiscard]] QList<ui::DeviceRow*> rows() const;
    [[nodiscard]] bool showsEmptyText() const;

private:
    void reload();
    void retick();

    rtc::RtcDeviceType kind_;
    QPointer<DeviceSelection> selection_;
    QWidget* body_ = nullptr;
    QStringList ids_;
};

class DevicePickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 340;
    static constexpr int kMaxHeight = 440;
    explicit DevicePickerPanel(DeviceSelection& selection, QWidget* parent = nullptr);
    [[nodiscard]] QList<DeviceSection*> sections() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The layer over the window that holds the panel; it closes itself when the
// call stops being connecting or active.
class CallOverlayLayer : public QWidget {
    Q_OBJECT
public:
    CallOverlayLayer(QWidget* panel, CallService& calls, QWidget* parent = nullptr);
    [[nodiscard]] QWidget* panel() const { return panel_; }
    void close();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QWidget* panel_;
};

}  // namespace zelvora::calls
