#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace zelvora::render {

// How saving a picture or video into the photo album ended.
struct AlbumSave {
    enum class Result { saved, refused, failed };
    Result result = Result::failed;
    QString error;  // for failed: what went wrong
    QString savedPath;
    [[nodiscard]] bool ok() const { return result == Result::saved; }
};

struct AlbumSaveRequest {
    QString url;
    bool asVideo = false;
    // A local path may be saved (the user's own unconfirmed message);
    // anything else must be an http(s) address.
    bool localAllowed = false;
    // The temporary download's name before its milliseconds ("" or "avatar_").
    QString tempPrefix;
    // Asks the album for access first (a refusal ends with `refused`).
    bool askAccess = true;
};

// Saves through the current album: the address downloaded first (a fresh
// client, a complete 2xx answer, named by its Content-Type) into the app's
// own folder, then copied into the album and the download removed.
QCoro::Task<AlbumSave> saveMediaToAlbum(AlbumSaveRequest request);

// "已保存到相册" and the saved file, so the user can find it.
[[nodiscard]] QString albumSavedText(const QString& savedPath);

// The toast of a finished save: albumSavedText(), "未授权访问相册" or
// "保存失败: " and the error.
void showAlbumSaveToast(QWidget* context, const AlbumSave& saved);

// Fetches a picture's bytes and saves them as "image_" + milliseconds.
QCoro::Task<AlbumSave> savePictureBytesToAlbum(QString url);

}  // namespace zelvora::render
