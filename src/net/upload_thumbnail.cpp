#include "net/upload_thumbnail.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <cmath>

namespace zelvora {
namespace {
constexpr int kThumbWidth = 200;
}  // namespace

std::optional<QByteArray> makeThumbnailBytes(const QString& path, const QString& extension) {
    QImageReader reader(path);
    reader.setAutoTransform(true);  // EXIF orientation
    // The upright size, from the header: the height follows the whole picture's
    // proportions even when it is decoded smaller below.
    const QSize stored = reader.size();
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    QSize upright = turned ? stored.transposed() : stored;
    // Decoded at twice the thumbnail's width at most: a JPEG decoder then
    // skips most of a large photo's pixels instead of converting all of them.
    if (upright.width() > 2 * kThumbWidth) {
        const double f = 2.0 * kThumbWidth / upright.width();
        reader.setScaledSize(QSize(qMax(1, int(std::lround(stored.width() * f))),
                                   qMax(1, int(std::lround(stored.height() * f)))));
    }
    const QImage image = reader.read();
    if (image.isNull() || image.width() <= 0) return std::nullopt;
    if (!upright.isValid() || upright.width() <= 0) upright = image.size();
    const int height =
        qMax(1, int(std::lround(double(upright.height()) * kThumbWidth / upright.width())));
    const QImage scaled =
        image.scaled(kThumbWidth, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
