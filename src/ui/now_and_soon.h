#pragma once

#include <QObject>
#include <functional>

namespace zelvora::ui {

// Runs a step now and once more after the events already queued. A window's
// new size reaches the screen scale only after the pages in it were resized
// (the root view is told after its layout), so work that reads the scale on a
// resize is done again once the scale has caught up. Several calls before
// the queue runs ask for one repeat.
class NowAndSoon {
public:
    NowAndSoon(QObject* context, std::function<void()> step)
        : context_(context), step_(std::move(step)) {}

    void run() {
        step_();
        if (queued_) return;
        queued_ = true;
        QMetaObject::invokeMethod(
            context_,
            [this] {
                queued_ = false;
                step_();
            },
            Qt::QueuedConnection);
    }

private:
    QObject* context_;
    std::function<void()> step_;
    bool queued_ = false;
};

}  // namespace zelvora::ui
