/*
 * Fetches one http or https address into a temporary file and gives back its path, or an error
 * text in place of it. The reply's signals do the work while the coroutine waits for the end: the
 * headers decide whether a file is made and under which extension, and the data that follows is
 * appended to it. The handlers and the coroutine share the file and the failure text; the first
 * failure stops the writing and ends the request. After the wait the result is judged once, and a
 * file that was begun is released on failure.
 */
#include "render/media_download.h"

#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <memory>

#include "platform/clock.h"
#include "platform/send_temp_files.h"

namespace zelvora::render {

namespace {
// 4 GiB, or 4,294,967,296 bytes. The LL suffix makes the product 64 bits wide; in plain int it
// would overflow.
constexpr qint64 kMaxMediaDownloadBytes = 4LL * 1024 * 1024 * 1024;
}

// Made on the first call and kept until the process ends. It belongs to the thread of that first
// call, and requests must be made there.
QNetworkAccessManager& mediaDownloadNetwork() {
    // Its own client, never the API client's: it holds no token and no
    // cookie, so nothing of the user's travels with a download.
    static auto* network = new QNetworkAccessManager;
    return *network;
}

QString extensionForContentType(const QString& contentType) {
    // Parameters are cut off and case is ignored: "image/JPEG; q=1" becomes "image/jpeg" and gives
    // "jpg".
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    static const QHash<QString, QString> known{
        {QStringLiteral("image/jpeg"), QStringLiteral("jpg")},
        {QStringLiteral("image/jpg"), QStringLiteral("jpg")},
        {QStringLiteral("image/png"), QStringLiteral("png")},
        {QStringLiteral("image/gif"), QStringLiteral("gif")},
        {QStringLiteral("image/webp"), QStringLiteral("webp")},
        {QStringLiteral("image/bmp"), QStringLiteral("bmp")},
        {QStringLiteral("image/heic"), QStringLiteral("heic")},
        {QStringLiteral("video/mp4"), QStringLiteral("mp4")},
        {QStringLiteral("video/quicktime"), QStringLiteral("mov")},
        {QStringLiteral("video/webm"), QStringLiteral("webm")},
        {QStringLiteral("video/x-matroska"), QStringLiteral("mkv")},
        {QStringLiteral("video/x-msvideo"), QStringLiteral("avi")},
    };
    return known.value(type);
}

QCoro::Task<tl::expected<QString, QString>> downloadMediaFile(QString url, QString prefix,
                                                              bool isVideo) {
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return tl::unexpected(QStringLiteral("不支持的地址"));

    // A client of its own: nothing of the app's (token, cookies) goes along.
    QNetworkAccessManager* network = &mediaDownloadNetwork();
    QNetworkRequest request(address);
    // Redirects are followed, but not from https down to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network->get(request);
    // Shared pointers, because both the signal handlers on the reply and this coroutine use these
    // two objects.
    auto file = std::make_shared<QFile>();
    auto failure = std::make_shared<QString>();
    const qint64 startedMs = Clock::current().nowMs();
    QObject::connect(
        reply, &QNetworkReply::metaDataChanged, reply,
        [reply, file, failure, url, prefix, isVideo, startedMs] {
            // The signal can come more than once for a reply; a second file must not be made.
            if (file->isOpen() || !failure->isEmpty()) return;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // An error page gets no file, and its body is thrown away as it arrives.
            if (status < 200 || status > 299) return;  // told when finished
            QString ext = extensionForContentType(
                reply->header(QNetworkRequest::ContentTypeHeader).toString());
            if (ext.isEmpty()) {
                static const QRegularExpression plain(QStringLiteral("^[a-z0-9]{1,5}$"));
                // Only the path is looked at, so "/a/clip.MOV?x=1" gives "mov". The pattern keeps
                // long or odd suffixes out of the file name.
                const QString fromPath = QFileInfo(QUrl(url).path()).suffix().toLower();
                ext = plain.match(fromPath).hasMatch()
                          ? fromPath
                          : (isVideo ? QStringLiteral("mp4") : QStringLiteral("jpg"));
            }
            const std::optional<QString> path =
                send_temp::create(prefix, startedMs, QLatin1Char('.') + ext);
            if (!path) {
                *failure = QStringLiteral("无法写入临时文件");
                // Queued, because abort() emits finished at once, which would resume the coroutine
                // while this handler is still running.
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                return;
            }
            file->setFileName(*path);
            if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
                *failure = file->errorString();
                // The file name is already set here, so the end of the coroutine releases the
                // file.
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            }
        });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file, failure] {
        if (!file->isOpen() || !failure->isEmpty()) {
            reply->readAll();
            return;
        }
        const QByteArray chunk = reply->readAll();
        // Checked before writing, so the chunk that would pass the limit is not stored.
        if (file->size() + chunk.size() > kMaxMediaDownloadBytes) {
            *failure = QStringLiteral("文件过大");
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        if (file->write(chunk) != chunk.size()) {
            *failure = file->errorString();
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    if (file->isOpen() && failure->isEmpty() && reply->bytesAvailable() > 0) {
        const QByteArray rest = reply->readAll();
        if (file->write(rest) != rest.size()) *failure = file->errorString();
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Compared with the bytes written: 1000 declared and 900 on disk is a failure. Without the
    // header there is no such check.
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 written = file->isOpen() ? file->size() : 0;
    if (file->isOpen()) file->close();
    if (failure->isEmpty()) {
        // For an HTTP error Qt sets an error code too. Those are passed on to the next branch, so
        // a 404 reads "HTTP 404", while a refused connection, which has no status, keeps Qt's
        // text.
        if (reply->error() != QNetworkReply::NoError &&
            !(status >= 300 && reply->error() >= QNetworkReply::ContentAccessDenied))
            *failure = reply->errorString();
        else if (status < 200 || status > 299)
            *failure = QStringLiteral("HTTP %1").arg(status);
        else if (declared.isValid() && declared.toLongLong() != written)
            *failure = QStringLiteral("下载不完整");
        else if (!file->isOpen() && file->fileName().isEmpty())
            *failure = QStringLiteral("无法写入临时文件");
    }
    // Not deleted directly, since the coroutine may have been resumed from inside this reply's own
    // signal.
    reply->deleteLater();
    if (!failure->isEmpty()) {
        if (!file->fileName().isEmpty()) send_temp::release(file->fileName());
        co_return tl::unexpected(*failure);
    }
    co_return file->fileName();
}

}  // namespace zelvora::render
