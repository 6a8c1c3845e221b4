#include "platform/photo_album.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent>

#include "platform/private_files.h"

namespace zelvora {

namespace {

PhotoAlbum* g_album = nullptr;

QString albumFolder(QStandardPaths::StandardLocation location) {
    QString base = QStandardPaths::writableLocation(location);
    if (base.isEmpty()) base = QDir::homePath();
    return base + QStringLiteral("/Zelvora");
}

// A name in `dir` not taken yet: "a.jpg", "a (2).jpg", "a (3).jpg"...
QString freeAlbumName(const QString& dir, const QString& fileName) {
    const QFileInfo info(fileName);
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = dir + QLatin1Char('/') + fileName;
    for (int n = 2; QFileInfo::exists(candidate) && n < 10000; ++n)
        candidate = dir + QLatin1Char('/') + stem + QStringLiteral(" (%1)").arg(n) + suffix;
    return candidate;
}

bool albumWritable(const QString& dir) {
    return QDir().mkpath(dir) && QFileInfo(dir).isWritable();
}

// Runs off the UI thread: the copy of a video may take a while.
PhotoAlbum::Saved copyAlbumFile(const QString& source, const QString& dir) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) return tl::unexpected(in.errorString());
    if (!QDir().mkpath(dir)) return tl::unexpected(QStringLiteral("无法创建文件夹 ") + dir);
    const QString target = freeAlbumName(dir, QFileInfo(source).fileName());
    // Saved chat media stay the user's alone, as the app's own files do; the
    // save file takes the mode of the empty file standing there.
    if (!makePrivateFile(target)) return tl::unexpected(QStringLiteral("无法写入 ") + target);
    QSaveFile out(target);
    // Nothing is left behind when the copy fails, not even the empty file.
    const auto failed = [&target](const QString& error) -> PhotoAlbum::Saved {
        QFile::remove(target);
        return tl::unexpected(error);
    };
    if (!out.open(QIODevice::WriteOnly)) return failed(out.errorString());
    QByteArray chunk;
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return failed(out.errorString());
        }
    }
    if (in.error() != QFileDevice::NoError) {
        out.cancelWriting();
        return failed(in.errorString());
    }
    if (!out.commit()) return failed(out.errorString());
    return target;
}

PhotoAlbum::Saved writeAlbumBytes(const QByteArray& bytes, const QString& dir,
                                  const QString& fileName) {
    if (!QDir().mkpath(dir)) return tl::unexpected(QStringLiteral("无法创建文件夹 ") + dir);
    const QString target = freeAlbumName(dir, fileName);
    if (!writePrivateFile(target, bytes))
        return tl::unexpected(QStringLiteral("无法写入 ") + target);
    return target;
}

}  // namespace

PhotoAlbum& PhotoAlbum::current() {
    static DesktopPhotoAlbum desktop;
    return g_album ? *g_album : desktop;
}

void PhotoAlbum::setCurrent(PhotoAlbum* album) {
    g_album = album;
}

DesktopPhotoAlbum::DesktopPhotoAlbum()
    : DesktopPhotoAlbum(albumFolder(QStandardPaths::PicturesLocation),
                        albumFolder(QStandardPaths::MoviesLocation)) {}

DesktopPhotoAlbum::DesktopPhotoAlbum(QString picturesDir, QString videosDir)
    : pictures_(std::move(picturesDir)), videos_(std::move(videosDir)) {}

QCoro::Task<bool> DesktopPhotoAlbum::hasAccess() {
    co_return albumWritable(pictures_) && albumWritable(videos_);
}

QCoro::Task<bool> DesktopPhotoAlbum::requestAccess() {
    // Nothing to ask on the desktop: the folders are the user's.
    const bool granted = co_await hasAccess();
    co_return granted;
}

QCoro::Task<PhotoAlbum::Saved> DesktopPhotoAlbum::copyInto(QString path, QString dir) {
    if (!QFileInfo(path).isFile()) co_return tl::unexpected(QStringLiteral("文件不存在"));
    // Named, not returned straight from the co_await: GCC 12 destroys such a
    // temporary twice.
    QFuture<Saved> copying = QtConcurrent::run(copyAlbumFile, path, dir);
    Saved saved = co_await copying;
    co_return saved;
}

QCoro::Task<PhotoAlbum::Saved> DesktopPhotoAlbum::savePicture(QString path) {
    Saved saved = co_await copyInto(path, pictures_);
    co_return saved;
}

QCoro::Task<PhotoAlbum::Saved> DesktopPhotoAlbum::saveVideo(QString path) {
    Saved saved = co_await copyInto(path, videos_);
    co_return saved;
}

QCoro::Task<PhotoAlbum::Saved> DesktopPhotoAlbum::savePictureBytes(QByteArray bytes, QString name) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (format.isEmpty()) co_return tl::unexpected(QStringLiteral("不是图片"));
    const QString extension =
        format == "jpeg" ? QStringLiteral("jpg") : QString::fromLatin1(format).toLower();
    QString safe = QFileInfo(name).fileName();
    if (safe.isEmpty() || safe.startsWith(QLatin1Char('.'))) safe = QStringLiteral("image");
    const QString dir = pictures_;
    const QString fileName = safe + QLatin1Char('.') + extension;
    // Started before the co_await, not inside it: GCC 12 destroys the
    // captures of a lambda temporary in a co_await expression twice.
    QFuture<Saved> writing = QtConcurrent::run(writeAlbumBytes, bytes, dir, fileName);
    Saved saved = co_await writing;
    co_return saved;
}

}  // namespace zelvora
