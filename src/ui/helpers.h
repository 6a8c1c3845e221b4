#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace zelvora {

// The object-storage domain whose image URLs accept the resize query
// ("aliyuncs.com" unless the deployment sets another).
QString objectStorageDomain();
void setObjectStorageDomain(const QString& domain);

// Appends the server-side square fill-crop (size × size, quality 80) to an
// object-storage image URL; other URLs come back unchanged, null as "".
QString resizedImageUrl(const std::optional<QString>& url, int size = 100);
inline QString resizedImageUrl(const QString& url, int size = 100) {
    return resizedImageUrl(std::optional<QString>(url), size);
}

// Lower-case MD5 hex of the text's UTF-8 bytes (32 characters).
QString digestHex(const QString& text);

struct GalleryPick {
    std::optional<QString> file;  // none when the user cancelled
    QString error;                // set when the arguments were refused
    bool ok() const { return error.isEmpty(); }
};

// One image from the gallery through the platform picker. With a quality
// (0..100) the image is re-encoded as JPEG at that quality into the cache.
QCoro::Task<GalleryPick> pickGalleryImage(std::optional<int> imageQuality = std::nullopt);

}  // namespace zelvora
