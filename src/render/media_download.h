#pragma once

#include <QCoroTask>
#include <QString>
#include <tl/expected.hpp>

class QNetworkAccessManager;

namespace zelvora::render {

// The client of downloads for saving and scanning: not the API client, so
// no credentials go with them.
[[nodiscard]] QNetworkAccessManager& mediaDownloadNetwork();

// Fetches a picture or video for saving or scanning: a plain GET (no
// credentials travel), written to a new owner-only
// file in the app's folder for outgoing files, named `prefix`, the current
// milliseconds and the extension the answer's Content-Type (else the
// address's path, else "jpg" or "mp4") gives. Only a complete 2xx answer
// counts. The caller releases the file (send_temp::release) when done.
[[nodiscard]] QCoro::Task<tl::expected<QString, QString>> downloadMediaFile(QString url,
                                                                            QString prefix,
                                                                            bool isVideo);

// The extension for a Content-Type ("image/jpeg" gives "jpg"); empty when unknown.
[[nodiscard]] QString extensionForContentType(const QString& contentType);

}  // namespace zelvora::render
