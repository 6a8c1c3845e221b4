// Usage: zelvora_prefs_probe <key> [value]
// Opens the process-wide preferences the way the client's start-up does and
// prints "file=<ini path>", "prefix=<prefix>" and "read=<value>" (or
// "read=<absent>") before writing the optional value.
#include <QCoreApplication>
#include <cstdio>

#include "platform/preferences.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Zelvora"));
    QCoreApplication::setApplicationName(QStringLiteral("Zelvora"));
    if (argc < 2) return 2;
    const QString key = QString::fromLocal8Bit(argv[1]);
    using zelvora::Preferences;
    Preferences::setKeyPrefix(Preferences::defaultKeyPrefix());
    Preferences& prefs = Preferences::instance();
    const auto read = prefs.getString(key);
    std::printf("file=%s\nprefix=%s\nread=%s\n", qPrintable(Preferences::defaultFilePath()),
                qPrintable(prefs.prefix()), read ? qPrintable(*read) : "<absent>");
    if (argc > 2) {
        prefs.setValue(key, QString::fromLocal8Bit(argv[2]));
        prefs.sync();
    }
    return 0;
}
