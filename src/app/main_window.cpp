#include "app/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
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
    resize(kWidth, kHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    setMinimumSize(kMinWidth, kMinHeight);
    setWindowTitle(QStringLiteral("Zelvora"));
}

void MainWindow::showAndFocus() {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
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
