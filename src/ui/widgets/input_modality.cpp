/*
 * Remembers whether a key or a mouse button was pressed last, through an event filter on the
 * application.
 */
#include "ui/widgets/input_modality.h"

#include <QCoreApplication>
#include <QEvent>

namespace zelvora::ui {
namespace {

class InputModality : public QObject {
public:
    bool keyboard = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            keyboard = true;
        else if (event->type() == QEvent::MouseButtonPress)
            keyboard = false;
        // Only observes, so events still reach their targets.
        return QObject::eventFilter(watched, event);
    }
};

InputModality& modality() {
    // Built once, on the first call, which must come after the application object exists: the
    // filter is installed only here.
    static auto* m = [] {
        auto* watcher = new InputModality;
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(watcher);
        return watcher;
    }();
    return *m;
}

}  // namespace

bool lastInputWasKeyboard() {
    return modality().keyboard;
}

void watchInputModality() {
    modality();
}

}  // namespace zelvora::ui
