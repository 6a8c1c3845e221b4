#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

namespace zelvora {

// The largest file the chat page sends (20 GiB; exactly this size is accepted).
inline constexpr qint64 maxFileSendBytes = 21'474'836'480LL;

// Case-insensitive test of the path's ending against the video / image lists.
bool isVideoPath(const QString& path);
bool isImagePath(const QString& path);

// The user text for an upload failure text.
QString uploadErrorText(const QString& error);

// The object-storage resize address (fit inside width x height, quality 80)
// for an http(s) URL on the storage domain without a processing query; any
// other URL unchanged; an empty URL gives "".
QString fittedImageUrl(const QString& url, int width = 400, int height = 400);

// The local files of a drop (each dropped item becomes a file by its path).
QStringList droppedFilePaths(const QMimeData* mime);

// Settings of the video thumbnails the chat page asks the platform for.
struct VideoThumbnailSettings {
    static constexpr int width = 512;
    static constexpr int height = 512;
    static constexpr const char* format = "jpeg";
    static constexpr int quality = 75;
};

}  // namespace zelvora
