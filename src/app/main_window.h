#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include "ui/accessibility.h"

namespace zelvora {

// The single desktop window. Its close button never closes it directly: the
// close is reported through closeRequested and the window event handler
// decides (quit, or hide to the tray). A screen reader meets it as a window
// named by its title.
class MainWindow : public QWidget, public ui::AccessibleControl {
    Q_OBJECT
public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 800;
    static constexpr int kMinWidth = 800;
    static constexpr int kMinHeight = 600;

    explicit MainWindow(QWidget* parent = nullptr);

    // Title, size, minimum size and centring on the screen.
    void prepare();
    // Restores from minimised, shows, activates and focuses.
    void showAndFocus();
    // Places the root view as the window's content.
    void setContent(QWidget* content);
    // Closes for real (the application then ends).
    void exitApp();
    // From now on a close event closes the window (the program is quitting).
    void allowClose() { closing_ = true; }

    // With ZELVORA_STARTUP_PROBE=1 the first frame, once painted and
    // flushed, prints "first_frame_ms=<ms since the top of main>" on stdout
    // and quits.
    static void setProcessClock(const QElapsedTimer& sinceStart);

    QAccessible::Role accessibleRole() const override { return QAccessible::Window; }

Q_SIGNALS:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Once shown with its decorations, the whole window (frame included)
    // is kept inside the screen's free area.
    void fitFrameIntoScreen();

    bool closing_ = false;
    bool fitted_ = false;
    bool firstFrameSeen_ = false;
    bool inFrame_ = false;
    bool paintedInFrame_ = false;
};

}  // namespace zelvora
