#include <QApplication>
#include <QElapsedTimer>

#include "account/login_page.h"
#include "app/home_install.h"
#include "app/main_window.h"
#include "app/root_view.h"
#include "app/startup.h"
#include "chat/chat_frames.h"
#include "contacts/contact_frames.h"
#include "contacts/contact_sync_service.h"
#include "messaging/message_frames.h"
#include "platform/deep_link_source.h"

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    zelvora::MainWindow::setProcessClock(sinceStart);

    // A link for an instance that already runs is handed over before
    // anything else starts (no window, no node selection, no key store).
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const std::optional<QString> link = zelvora::DeepLinkSource::linkFromArguments(arguments);
    const QString linkSocket = zelvora::DeepLinkSource::defaultServerName();
    if (link && zelvora::DeepLinkSource::forwardToRunningInstance(*link, linkSocket)) return 0;

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELVORA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("zelvora"));

    // This instance takes the links of later processes (when no other does).
    zelvora::DeepLinkSource links(link);
    links.listen(linkSocket);
    zelvora::DeepLinkSource::setInstance(&links);

    // The first page of every process.
    zelvora::RootView::setLoginPageFactory([] { return zelvora::LoginPage::create(); });
    // The frame rows of the features, before the first session's sync layer
    // is built from the tables.
    zelvora::messaging::registerMessageFrames();
    zelvora::chat::registerChatFrames();
    zelvora::contacts::registerContactFrames();
    // Every authentication of a session's socket restarts the contact sync.
    zelvora::contacts::ContactSyncService::registerHook();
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
