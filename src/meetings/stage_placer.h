#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <utility>

namespace zelvora::meetings {

// Places a widget floating over the meeting stage, and again whenever the
// stage is resized. Lives as long as the placed widget.
class StagePlacer : public QObject {
public:
    using Place = std::function<void(const QWidget& stage, QWidget& placed)>;

    StagePlacer(QWidget* stage, QWidget* placed, Place place)
        : QObject(placed), stage_(stage), placed_(placed), place_(std::move(place)) {
        stage->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == stage_ && event->type() == QEvent::Resize) apply();
        return false;
    }

private:
    void apply() {
        if (stage_ && placed_) place_(*stage_, *placed_);
    }

    QPointer<QWidget> stage_;
    QWidget* placed_;
    Place place_;
};

}  // namespace zelvora::meetings
