// Media objects for tests and the seed: stored bytes and the fixtures
// committed under devserver/media.

#include <QFile>
#include <QFileInfo>

#include "dev_server.h"
#include "dev_server_p.h"

namespace zelvora {

namespace {
// Chosen by the text after the last dot, in any letter case: "a.b.PNG" gives image/png. A name
// without a dot has an empty suffix and falls through to the generic type.
QByteArray mediaFixtureType(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return "image/jpeg";
    if (suffix == QLatin1String("png")) return "image/png";
    if (suffix == QLatin1String("gif")) return "image/gif";
    if (suffix == QLatin1String("webp")) return "image/webp";
    if (suffix == QLatin1String("mp4")) return "video/mp4";
    if (suffix == QLatin1String("aac")) return "audio/aac";
    if (suffix == QLatin1String("pdf")) return "application/pdf";
    return "application/octet-stream";
}
}  // namespace

QString DevServer::putObject(const QString& key, const QByteArray& data,
                             const QByteArray& contentType) {
    // An empty address tells the caller that the store did not take the object.
    if (!d->store.putObject(key, contentType, data)) return {};
    return origin() + QStringLiteral("/objects/") + key;
}

QByteArray DevServer::mediaFixture(const QString& name) {
    // Refusing a slash keeps the name inside the one resource folder.
    if (name.contains(QLatin1Char('/'))) return {};
    QFile file(QStringLiteral(":/devserver/media/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString DevServer::putMediaFixture(const QString& name) {
    const QByteArray data = mediaFixture(name);
    // mediaFixture reports a missing file as empty bytes, so a fixture of zero length is not
    // stored either.
    if (data.isEmpty()) return {};
    return putObject(QStringLiteral("seed/") + name, data, mediaFixtureType(name));
}

}  // namespace zelvora
