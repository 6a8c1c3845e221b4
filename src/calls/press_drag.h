#pragma once

#include <QPoint>
#include <optional>

namespace zelvora::calls {

// A left press on a floating window: a tap, or a drag once the pointer has
// moved `threshold` pixels (Manhattan) from where it went down.
class PressDrag {
public:
    enum class Release { none, tap, drag };

    void press(QPoint global) {
        pressed_ = true;
        dragging_ = false;
        pressAt_ = lastDrag_ = global;
    }
    // The step to move the window by, or nullopt while there is no drag.
    std::optional<QPoint> move(QPoint global, int threshold) {
        if (!pressed_) return std::nullopt;
        if (!dragging_ && (global - pressAt_).manhattanLength() < threshold) return std::nullopt;
        dragging_ = true;
        const QPoint step = global - lastDrag_;
        lastDrag_ = global;
        return step;
    }
    // What the left button's release ended.
    Release release() {
        if (!pressed_) return Release::none;
        pressed_ = false;
        if (!dragging_) return Release::tap;
        dragging_ = false;
        return Release::drag;
    }

private:
    QPoint pressAt_;
    QPoint lastDrag_;
    bool pressed_ = false;
    bool dragging_ = false;
};

}  // namespace zelvora::calls
