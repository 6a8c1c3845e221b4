#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <tl/expected.hpp>

namespace zelvora {

// Where saved pictures and videos go: the photo album of a phone, a folder
// of the user's on this desktop. Access may be refused; a save answers the
// saved file or why it failed.
class PhotoAlbum {
public:
    using Saved = tl::expected<QString, QString>;

    virtual ~PhotoAlbum() = default;

    virtual QCoro::Task<bool> hasAccess() = 0;
    // Asks for access; true when it is granted now.
    virtual QCoro::Task<bool> requestAccess() = 0;
    // Copies a picture file (or a video file) into the album.
    virtual QCoro::Task<Saved> savePicture(QString path) = 0;
    virtual QCoro::Task<Saved> saveVideo(QString path) = 0;
    // Saves picture bytes under `name` (without extension: the bytes' own kind gives it).
    virtual QCoro::Task<Saved> savePictureBytes(QByteArray bytes, QString name) = 0;

    // The process-wide album (the desktop folders unless replaced).
    static PhotoAlbum& current();
    // nullptr restores the desktop album.
    static void setCurrent(PhotoAlbum* album);
};

// Pictures go to "Pictures/Zelvora", videos to "Videos/Zelvora" (the user's
// standard folders, or two given ones). Access is the folders being
// writable. A name already there gets " (2)", " (3)"... before its
// extension; files are copied off the UI thread.
class DesktopPhotoAlbum : public PhotoAlbum {
public:
    DesktopPhotoAlbum();
    DesktopPhotoAlbum(QString picturesDir, QString videosDir);

    QCoro::Task<bool> hasAccess() override;
    QCoro::Task<bool> requestAccess() override;
    QCoro::Task<Saved> savePicture(QString path) override;
    QCoro::Task<Saved> saveVideo(QString path) override;
    QCoro::Task<Saved> savePictureBytes(QByteArray bytes, QString name) override;

    [[nodiscard]] QString picturesDir() const { return pictures_; }
    [[nodiscard]] QString videosDir() const { return videos_; }

private:
    QCoro::Task<Saved> copyInto(QString path, QString dir);

    QString pictures_;
    QString videos_;
};

}  // namespace zelvora
