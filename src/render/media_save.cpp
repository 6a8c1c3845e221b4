/*
 * Copies a picture or video into the photo album and returns the outcome as an AlbumSave, which
 * showAlbumSaveToast turns into a message. saveMediaToAlbum works through a file, either a
 * temporary download or a permitted local path, while savePictureBytesToAlbum holds the picture in
 * memory and takes web addresses only. Both are coroutines that share no state between calls. Only
 * the first can end with `refused`, as the second does not ask for access.
 */
#include "render/media_save.h"

#include <QCoroSignal>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

#include "platform/clock.h"
#include "platform/photo_album.h"
#include "platform/send_temp_files.h"
#include "render/media_download.h"
#include "ui/toast.h"

namespace zelvora::render {

namespace {
AlbumSave albumFailure(QString error) {
    return AlbumSave{AlbumSave::Result::failed, std::move(error), {}};
}
// Equals 67,108,864 bytes and limits only the in-memory route; a picture of exactly this size
// still passes.
constexpr qint64 kMaxSavedPictureBytes = 64 * 1024 * 1024;
}  // namespace

QCoro::Task<AlbumSave> saveMediaToAlbum(AlbumSaveRequest request) {
    PhotoAlbum& album = PhotoAlbum::current();
    // Access is settled before any download, so a refusal costs no transfer, and the request is
    // made only when access is not already there.
    if (request.askAccess) {
        bool granted = co_await album.hasAccess();
        if (!granted) granted = co_await album.requestAccess();
        if (!granted) co_return AlbumSave{AlbumSave::Result::refused, {}, {}};
    }
    QString path = request.url;
    QString download;
    const bool web = request.url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     request.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // `download` is filled only on this branch. It stays empty for a local path, which keeps the
    // user's own file from being released below.
    if (web) {
        const tl::expected<QString, QString> fetched =
            co_await downloadMediaFile(request.url, request.tempPrefix, request.asVideo);
        if (!fetched) co_return albumFailure(fetched.error());
        path = download = *fetched;
    } else if (!request.localAllowed || request.url.isEmpty()) {
        co_return albumFailure(QStringLiteral("不支持的地址"));
    }
    // One co_await per statement: GCC 12 mishandles temporaries of a co_await
    // inside a conditional expression.
    PhotoAlbum::Saved saved = tl::unexpected(QString());
    if (request.asVideo)
        saved = co_await album.saveVideo(path);
    else
        saved = co_await album.savePicture(path);
    // Must follow the awaited save, which reads the file, and precede the error check, so that a
    // failed copy gives up its download too.
    if (!download.isEmpty()) send_temp::release(download);
    if (!saved) co_return albumFailure(saved.error());
    co_return AlbumSave{AlbumSave::Result::saved, {}, *saved};
}

QString albumSavedText(const QString& savedPath) {
    const QString saved = QStringLiteral("已保存到相册");
    return savedPath.isEmpty() ? saved
                               : saved + QLatin1Char(' ') + QDir::toNativeSeparators(savedPath);
}

void showAlbumSaveToast(QWidget* context, const AlbumSave& saved) {
    switch (saved.result) {
        case AlbumSave::Result::refused:
            showToast(context, QStringLiteral("未授权访问相册"), ui::AppToastType::error);
            return;
        case AlbumSave::Result::failed:
            showToast(context, QStringLiteral("保存失败: ") + saved.error, ui::AppToastType::error);
            return;
        case AlbumSave::Result::saved:
            showToast(context, albumSavedText(saved.savedPath), ui::AppToastType::info);
            return;
    }
}

QCoro::Task<AlbumSave> savePictureBytesToAlbum(QString url) {
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return albumFailure(QStringLiteral("不支持的地址"));
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = mediaDownloadNetwork().get(request);
    // The abort is queued so that it runs from the event loop and not inside the reply's own
    // progress signal.
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > kMaxSavedPictureBytes)
                QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // never end.
    if (!reply->isFinished()) co_await qCoro(reply, &QNetworkReply::finished);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray bytes = reply->readAll();
    const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorString();
    reply->deleteLater();
    // A transport error (status 0) or an abort halfway through a 200 answer gives Qt's error text.
    // A 404 also sets an error but falls through, and is reported as "HTTP 404".
    if (error != QNetworkReply::NoError && status < 300) co_return albumFailure(errorText);
    if (status < 200 || status > 299) co_return albumFailure(QStringLiteral("HTTP %1").arg(status));
    // A declared length must match the bytes read: 1000 announced and 900 received is a failure.
    // Without a declared length only an empty body is refused.
    if (bytes.isEmpty() || (declared.isValid() && declared.toLongLong() != bytes.size()))
        co_return albumFailure(QStringLiteral("下载不完整"));
    const QString name = QStringLiteral("image_") + QString::number(Clock::current().nowMs());
    const PhotoAlbum::Saved saved = co_await PhotoAlbum::current().savePictureBytes(bytes, name);
    if (!saved) co_return albumFailure(saved.error());
    co_return AlbumSave{AlbumSave::Result::saved, {}, *saved};
}

}  // namespace zelvora::render
