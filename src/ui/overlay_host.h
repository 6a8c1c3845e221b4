#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>

namespace zelvora {

// One layer kept on top of a window for toast, banner, popovers and sheets.
// It only takes input where an entry lies (or everywhere while an entry with
// a barrier is shown), so the page below stays usable around a toast.
class OverlayHost : public QWidget {
    Q_OBJECT
public:
    explicit OverlayHost(QWidget* window);

    // Adds `entry` on top of the other entries; the host owns it.
    // With `barrier` the whole window is covered while the entry lives.
    void insert(QWidget* entry, bool barrier = false);
    // Removes and deletes `entry` (harmless when it is not an entry).
    void remove(QWidget* entry);
    int entryCount() const;

    // The overlay of `context`'s window: the root overlay when one is set
    // (so a context inside a dialog still reaches the main window), otherwise
    // the overlay of the context's own window, created on demand.
    static OverlayHost* of(QWidget* context);
    // The overlay of the main window, set by the root view.
    static OverlayHost* root();
    static void setRoot(OverlayHost* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void updateMask();
    QSet<QObject*> barriers_;
};

}  // namespace zelvora
