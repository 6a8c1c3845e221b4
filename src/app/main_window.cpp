#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cstdio>

#include "ui/tokens.h"

namespace zelvora {

namespace {
QElapsedTimer g_sinceStart;
}

void MainWindow::setProcessClock(const QElapsedTimer& sinceStart) {
    g_sinceStart = sinceStart;
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    ui::installAccessibleControls();
    setObjectName(QStringLiteral("MainWindow"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    if (qEnvironmentVariableIntValue("ZELVORA_STARTUP_PROBE") == 1) qApp->installEventFilter(this);
}

void MainWindow::prepare() {
    setWindowState(windowState() &
                   ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
    // The first size fits the screen's free area: a small screen, or a large
    // QT_SCALE_FACTOR, leaves fewer logical pixels than the usual size.
    QSize size(kWidth, kHeight);
    QSize minimum(kMinWidth, kMinHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        if (area.isValid()) {
            size = size.boundedTo(area.size());
            minimum = minimum.boundedTo(area.size());
        }
        setMinimumSize(minimum);
        resize(size);
        if (area.isValid()) {
            const QPoint corner = area.center() - QPoint(size.width() / 2, size.height() / 2);
            move(std::max(area.left(), corner.x()), std::max(area.top(), corner.y()));
        }
    } else {
        setMinimumSize(minimum);
        resize(size);
    }
    setWindowTitle(QStringLiteral("Zelvora"));
}

void MainWindow::showAndFocus() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    if (!fitted_) {
        fitted_ = true;
        fitFrameIntoScreen();
    }
    raise();
    activateWindow();
    // The page shown keeps the control it gave the keyboard (the login
    // page's user name); only a window with none takes it itself.
    if (!focusWidget()) setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::fitFrameIntoScreen() {
    QScreen* screen = this->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QRect frame = frameGeometry();
    if (!area.isValid() || area.contains(frame)) return;
    const QSize decorations = frame.size() - size();
    const QSize fitted = size().boundedTo(area.size() - decorations);
    if (fitted != size()) {
        setMinimumSize(minimumSize().boundedTo(fitted));
        resize(fitted);
    }
    const QSize whole = fitted + decorations;
    const QPoint corner = area.center() - QPoint(whole.width() / 2, whole.height() / 2);
    move(std::max(area.left(), corner.x()), std::max(area.top(), corner.y()));
}

void MainWindow::setContent(QWidget* content) {
    layout()->addWidget(content);
}

void MainWindow::exitApp() {
    closing_ = true;
    close();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* e) {
    if (closing_) {
        e->accept();
        return;
    }
    e->ignore();
    Q_EMIT closeRequested();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The first frame is shown once the first expose or update request of
    // this window has painted its widgets and flushed them: run that event
    // here, then take the time.
    const bool frameEvent =
        event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest;
    if (inFrame_) {
        if (event->type() == QEvent::Paint) paintedInFrame_ = true;
    } else if (!firstFrameSeen_ && frameEvent && (watched == this || watched == windowHandle())) {
        inFrame_ = true;
        paintedInFrame_ = false;
        watched->event(event);
        inFrame_ = false;
        if (paintedInFrame_) {
            firstFrameSeen_ = true;
            qApp->removeEventFilter(this);
            const qint64 ms = g_sinceStart.isValid() ? g_sinceStart.elapsed() : -1;
            std::printf("first_frame_ms=%lld\n", static_cast<long long>(ms));
            std::fflush(stdout);
            QTimer::singleShot(0, this, [this] { exitApp(); });
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvora
