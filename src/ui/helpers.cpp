/*
 * Rewrites image URLs for server-side resizing, hashes text, and lets the user pick a gallery
 * image that may be re-encoded as JPEG. The URL helpers share one process-wide domain setting; the
 * picker is a coroutine that falls back to the picked file when re-encoding does not work out.
 */
#include "ui/helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>
#include <QStandardPaths>
#include <QUuid>

#include "platform/image_picker.h"
#include "platform/log.h"
#include "platform/private_files.h"

namespace zelvora {

namespace {
QString& domainSlot() {
    static QString domain = QStringLiteral("aliyuncs.com");
    return domain;
}
}  // namespace

QString objectStorageDomain() {
    return domainSlot();
}
void setObjectStorageDomain(const QString& domain) {
    if (!domain.isEmpty()) domainSlot() = domain;
}

QString resizedImageUrl(const std::optional<QString>& url, int size) {
    if (!url) return QString();
    const QString& u = *url;
    if (u.isEmpty() || !u.startsWith(QLatin1String("http"))) return u;
    // The second test makes the call repeatable: a URL that already carries the resize query comes
    // back as it is.
    if (!u.contains(objectStorageDomain()) || u.contains(QLatin1String("x-oss-process"))) return u;
    return u +
           QStringLiteral("?x-oss-process=image/resize,m_fill,w_%1,h_%1/quality,q_80").arg(size);
}

QString digestHex(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QCoro::Task<GalleryPick> pickGalleryImage(std::optional<int> imageQuality) {
    GalleryPick result;
    if (imageQuality && (*imageQuality < 0 || *imageQuality > 100)) {
        result.error = QStringLiteral("Invalid argument (imageQuality): must be between 0 and 100");
        co_return result;
    }
    // -1 stands for "keep the file as picked", because 0 is a valid quality.
    const int quality = imageQuality.value_or(-1);
    std::optional<QString> picked;
    picked = co_await ImagePicker::current().pickImage();
    if (!picked) co_return result;
    const QString path = *picked;
    // Set before the re-encoding starts, so the early returns below hand back the original.
    result.file = path;
    if (quality < 0) co_return result;

    // Re-encode at the requested quality; an unreadable file is handed back
    // as picked, and the caller reports it.
    QImageReader reader(path);
    // Turns the pixels by the photo's orientation tag; the new JPEG is written from the pixels and
    // would otherwise appear rotated.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) co_return result;
    const QString dir =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/picked");
    if (!makePrivateDir(dir)) co_return result;
    const QString out =
        dir + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jpg";
    QImageWriter writer(out, "jpg");
    writer.setQuality(quality);
    // JPEG has no alpha channel, hence RGB888. The result moves to the new file only once it is
    // written in full.
    if (writer.write(image.convertToFormat(QImage::Format_RGB888))) {
        restrictFile(out);
        result.file = out;
    } else {
        logLine(QStringLiteral("[ImagePicker]"),
                QStringLiteral("re-encode failed: ") + writer.errorString());
    }
    co_return result;
}

}  // namespace zelvora
