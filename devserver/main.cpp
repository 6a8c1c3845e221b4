#include <signal.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QTextStream>

#include "dev_server.h"
#include "platform/log.h"

namespace {

// The seed named by --seed: the built-in one for "default", else a file.
QJsonObject readSeed(const QString& name, QString* error) {
    // "default" is tested before the disk is looked at, so a file of that name has to be given as
    // "./default".
    if (name == QLatin1String("default")) return zelvora::DevServer::defaultSeed();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the seed file ") + name;
        return {};
    }
    QJsonParseError parse;
    // A syntax error gives a null document, so the isObject test below catches broken JSON as well
    // as valid JSON of another kind, such as an array. The returned object is then empty, and only
    // the error text tells this from an empty seed.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!doc.isObject())
        *error = QStringLiteral("the seed file is not a JSON object: ") + parse.errorString();
    return doc.object();
}

// Global because a signal handler is handed no context: [0] is the read end the event loop
// watches, [1] the end the handler writes to.
int quitSignalPipe[2] = {-1, -1};

void writeQuitSignal(int) {
    const char byte = 1;
    // write() may be called inside a signal handler, where Qt calls may not. One byte makes the
    // read end readable, and a failed write has nobody to report to.
    [[maybe_unused]] const auto written = ::write(quitSignalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT quit the application through its event loop.
void devServerQuitOnSignals() {
    // Without a pipe no handler is installed, and both signals keep the disposition they had.
    if (::pipe(quitSignalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(quitSignalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = writeQuitSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelvora-devserver"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Stand-in app server for local runs and tests"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0 = any)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption memoryOption(QStringLiteral("memory"),
                                          QStringLiteral("Keep all state in memory."));
    const QCommandLineOption dbOption(
        QStringLiteral("db"), QStringLiteral("SQLite file for the state."), QStringLiteral("file"),
        QStringLiteral("zelvora-devserver.db"));
    const QCommandLineOption seedOption(
        QStringLiteral("seed"),
        QStringLiteral("Load a seed file (\"default\" = the built-in seed)."),
        QStringLiteral("file"));
    const QCommandLineOption adminOption(
        QStringLiteral("admin"),
        QStringLiteral("Serve POST /dev/send, /dev/push and /dev/version to local tools."));
    const QCommandLineOption seedConversationsOption(
        QStringLiteral("seed-conversations"),
        QStringLiteral("Give the seed's first user N more conversations (once per database)."),
        QStringLiteral("N"));
    const QCommandLineOption rtcPortOption(
        QStringLiteral("rtc-port"),
        QStringLiteral("Port on 127.0.0.1 for the room server (0 = any)."), QStringLiteral("port"),
        QStringLiteral("0"));
    const QCommandLineOption rtcLazyOption(
        QStringLiteral("rtc-lazy"),
        QStringLiteral("Start the room server with the first call or meeting instead of now."));
    parser.addOptions({portOption, memoryOption, dbOption, seedOption, adminOption,
                       seedConversationsOption, rtcPortOption, rtcLazyOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Checked at full width: the quint16 cast further down would quietly turn 70000 into 4464.
    if (!portOk || port > 65535) {
        QTextStream(stderr) << "invalid --port\n";
        return 2;
    }
    const uint rtcPort = parser.value(rtcPortOption).toUInt(&portOk);
    if (!portOk || rtcPort > 65535) {
        QTextStream(stderr) << "invalid --rtc-port\n";
        return 2;
    }
    // Declared after app, so it is destroyed first, while the application object still exists.
    zelvora::DevServer server;
    server.setRecording(false);
    server.roomServer().setPort(quint16(rtcPort));
    server.setAdminEnabled(parser.isSet(adminOption));
    // --memory wins over --db: the name handed to start is then empty.
    const QString db = parser.isSet(memoryOption) ? QString() : parser.value(dbOption);
    if (!server.start(quint16(port), db)) {
        QTextStream(stderr) << "cannot start: " << server.lastError() << '\n';
        return 1;
    }
    int conversations = 0;
    if (parser.isSet(seedConversationsOption)) {
        bool ok = false;
        conversations = parser.value(seedConversationsOption).toInt(&ok);
        if (!ok || conversations < 1 || conversations > 100000 || !parser.isSet(seedOption)) {
            QTextStream(stderr) << "--seed-conversations needs a count from 1 to 100000 and a "
                                   "--seed whose first user gets them\n";
            return 2;
        }
    }
    if (parser.isSet(seedOption)) {
        QString error;
        const QJsonObject seed = readSeed(parser.value(seedOption), &error);
        if (!error.isEmpty() || !server.loadSeed(seed)) {
            QTextStream(stderr) << (error.isEmpty() ? server.lastError() : error) << '\n';
            return 1;
        }
        // With no users in the seed, at(0) is undefined and the chain ends in an empty username.
        const QString owner = server.userIdByName(
            seed.value("users").toArray().at(0).toObject().value("username").toString());
        // A database that holds them already (a restart) is left as it is.
        const bool seededBefore =
            !server.userIdByName(QStringLiteral("seed-") + owner + QStringLiteral("-0")).isEmpty();
        // For an owner id of "u1" the marker is the user "seed-u1-0"; if it exists, the count is
        // ignored. The tests short-circuit, so seedConversations runs only when new conversations
        // are wanted.
        if (conversations > 0 && !seededBefore &&
            server.seedConversations(owner, conversations).isEmpty()) {
            QTextStream(stderr) << "the seed has no user to give conversations to\n";
            return 1;
        }
    }
    zelvora::logLine(QStringLiteral("[DevServer]"),
                     QStringLiteral("listening on ") + server.origin() +
                         QStringLiteral(" (config ") + server.cdnUrl() + ')');
    // A terminating signal ends the event loop, so that janus is stopped with
    // us; caught before the port is announced, so whoever reads it may stop us.
    devServerQuitOnSignals();
    // Clients map the room application id to this address.
    QTextStream(stdout) << "RTC_URL " << server.roomServerUrl() << Qt::endl;
    // Ready before the first call, which would otherwise wait for janus to start.
    if (!parser.isSet(rtcLazyOption)) server.startRoomServer();
    // Comes last, when the seed is loaded. With --port 0 this line tells the parent which port was
    // chosen, and Qt::endl flushes it through a pipe at once.
    QTextStream(stdout) << "PORT " << server.port() << Qt::endl;
    return app.exec();
}
