// Media objects for tests and the seed: stored bytes and the fixtures
// committed under devserver/media.

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>

#include "dev_server.h"
#include "dev_server_p.h"

namespace zelvora {

namespace {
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
// A three-page PDF, written when asked for (the file page's preview).
QByteArray generatedReportPdf() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setTitle(QStringLiteral("季度报告"));
    QPainter painter(&writer);
    for (int page = 1; page <= 3; ++page) {
        if (page > 1) writer.newPage();
        painter.drawText(QPointF(600, 800), QStringLiteral("季度报告 第 %1 页").arg(page));
    }
    painter.end();
    return bytes;
}
}  // namespace

QString DevServer::putObject(const QString& key, const QByteArray& data,
                             const QByteArray& contentType) {
    if (!d->store.putObject(key, contentType, data)) return {};
    return origin() + QStringLiteral("/objects/") + key;
}

QByteArray DevServer::mediaFixture(const QString& name) {
    if (name.contains(QLatin1Char('/'))) return {};
    if (name == QLatin1String("report.pdf")) return generatedReportPdf();
    QFile file(QStringLiteral(":/devserver/media/") + name);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString DevServer::putMediaFixture(const QString& name) {
    const QByteArray data = mediaFixture(name);
    if (data.isEmpty()) return {};
    return putObject(QStringLiteral("seed/") + name, data, mediaFixtureType(name));
}

}  // namespace zelvora
