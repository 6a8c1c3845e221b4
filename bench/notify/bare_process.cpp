// A Qt process that starts and exits at once: the floor of a link hand-over.
#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 0;
}
