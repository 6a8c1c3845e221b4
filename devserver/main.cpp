#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "dev_server.h"
#include "platform/log.h"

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
    parser.addOptions({portOption, memoryOption, dbOption, seedOption, adminOption});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        QTextStream(stderr) << "invalid --port\n";
        return 2;
    }
    zelvora::DevServer server;
    server.setRecording(false);
    server.setAdminEnabled(parser.isSet(adminOption));
    const QString db = parser.isSet(memoryOption) ? QString() : parser.value(dbOption);
    if (!server.start(quint16(port), db)) {
        QTextStream(stderr) << "cannot start: " << server.lastError() << '\n';
        return 1;
    }
    if (parser.isSet(seedOption)) {
        const QString seed = parser.value(seedOption);
        const bool ok = seed == QLatin1String("default")
                            ? server.loadSeed(zelvora::DevServer::defaultSeed())
                            : server.loadSeedFile(seed);
        if (!ok) {
            QTextStream(stderr) << server.lastError() << '\n';
            return 1;
        }
    }
    zelvora::logLine(QStringLiteral("[DevServer]"),
                     QStringLiteral("listening on ") + server.origin() +
                         QStringLiteral(" (config ") + server.cdnUrl() + ')');
    QTextStream(stdout) << "PORT " << server.port() << Qt::endl;
    return app.exec();
}
