#include "net/upload_thumbnail.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cmath>

namespace zelvora {

std::optional<QByteArray> makeThumbnailBytes(const QString& path, const QString& extension) {
    QImageReader reader(path);
    reader.setAutoTransform(true);  // EXIF orientation
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 0) return std::nullopt;
    const int height = qMax(1, int(std::lround(double(image.height()) * 200.0 / image.width())));
    const QImage scaled =
        image.scaled(200, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const bool png = extension == QLatin1String("png") || extension == QLatin1String("gif");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool ok = png ? scaled.save(&buffer, "PNG")
                        : scaled.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG", 85);
    if (!ok || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

QString thumbnailContentType(const QString& extension) {
    if (extension == QLatin1String("gif")) return QStringLiteral("image/png");
    return QStringLiteral("image/") + extension;
}

}  // namespace zelvora
