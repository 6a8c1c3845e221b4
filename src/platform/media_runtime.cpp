#include "platform/media_runtime.h"

#include <QDir>
#include <QLibraryInfo>

namespace zelvora {

bool initMediaRuntime(QString* error) {
    static int state = 0;  // 0 unknown, 1 ok, 2 missing
    static QString reason;
    if (state == 0) {
        // Looking for the backend plugin is enough here; loading it would
        // cost start-up time that the first video view pays anyway.
        const QString dir =
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/multimedia");
        const QStringList plugins = QDir(dir).entryList(
            {QStringLiteral("*.so"), QStringLiteral("*.dylib"), QStringLiteral("*.dll")},
            QDir::Files);
        if (plugins.isEmpty()) {
            state = 2;
            reason = QStringLiteral("media backend not installed: no plugin in ") + dir;
        } else {
            state = 1;
        }
    }
    if (state == 2 && error) *error = reason;
    return state == 1;
}

}  // namespace zelvora
