// Reference for the start-up benchmark: a bare Qt Widgets window with one
// label of Chinese text, the same size as the client's, that prints
// "first_frame_ms=<ms since main>" at its first paint and quits. Measured the
// same way as the client, it shows what the machine's load alone costs.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const QElapsedTimer& clock) : clock_(clock) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!seen_ && event->type() == QEvent::Paint) {
            seen_ = true;
            const qint64 ms = clock_.elapsed();
            QTimer::singleShot(0, qApp, [ms] {
                std::printf("first_frame_ms=%lld\n", static_cast<long long>(ms));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    const QElapsedTimer& clock_;
    bool seen_ = false;
};
}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    FirstPaint probe(clock);
    app.installEventFilter(&probe);
    QWidget window;
    auto* box = new QVBoxLayout(&window);
    box->addWidget(new QLabel(QStringLiteral("登录 Zelvora"), &window), 0, Qt::AlignCenter);
    window.setWindowTitle(QStringLiteral("Zelvora"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
