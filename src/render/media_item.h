#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace zelvora::render {

// One picture or video handed to the image viewer.
struct MediaItem {
    QString url;
    bool isVideo = false;
    QString messageId;
    std::optional<QString> thumbnail;
    // `url` (or `thumbnail`) may name a file on this computer: only the
    // user's own message before the server confirmed it. Anything else must
    // be an http(s) address.
    bool localFile = false;
    bool operator==(const MediaItem&) const = default;
};

using MediaList = QList<MediaItem>;

// Position of the first item of `messageId`; 0 when there is none.
[[nodiscard]] int mediaIndexOf(const MediaList& mediaList, const QString& messageId);

}  // namespace zelvora::render
