#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(QStringLiteral("Zelvora"));
    w.resize(1200, 800);
    w.show();
    return app.exec();
}
