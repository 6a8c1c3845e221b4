#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zelvora {

// A 200 px wide thumbnail of an image file, upright by its EXIF orientation:
// PNG for "png"/"gif" sources, JPEG at quality 85 otherwise. nullopt when the
// file cannot be read or decoded. Pure; safe to run off the UI thread.
std::optional<QByteArray> makeThumbnailBytes(const QString& path, const QString& extension);

// The content type the thumbnail is sent with.
QString thumbnailContentType(const QString& extension);

}  // namespace zelvora
