#include <QApplication>
#include <QElapsedTimer>

#include "account/login_page.h"
#include "app/home_install.h"
#include "app/main_window.h"
#include "app/root_view.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    zelvora::MainWindow::setProcessClock(sinceStart);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVORA_VERSION));

    // The first page of every process.
    zelvora::RootView::setLoginPageFactory([] { return zelvora::LoginPage::create(); });
    // The page after every login.
    zelvora::app::installHomeShell();

    bool failed = false;
    bool done = false;
    auto startup = zelvora::runStartup(app).then([&](bool ok) {
        done = true;
        failed = !ok;
        if (!ok) QCoreApplication::exit(1);
    });
    if (done && failed) return 1;
    return app.exec();
}
