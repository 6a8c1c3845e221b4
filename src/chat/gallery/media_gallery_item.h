#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace zelvora::store {
struct Message;
}

namespace zelvora::chat {

// One picture or video of the conversation gallery, made from a stored row.
struct MediaGalleryItem {
    QString url;
    // 1 image, 3 video (0 when the row had none).
    int contentType = 0;
    // Milliseconds since the epoch; 0 when the row had no time.
    qint64 createdAt = 0;
    std::optional<QString> messageId;
    // A video's preview picture (the content's "thumbnail"), as its bubble shows.
    std::optional<QString> thumbnail;

    [[nodiscard]] bool isVideo() const { return contentType == 3; }
    // What the tile shows: a picture's url, a video's thumbnail (empty when
    // it has none: a video is no picture to load).
    [[nodiscard]] QString tileAddress() const;
    bool operator==(const MediaGalleryItem&) const = default;
};

// The item of a stored media row: the content's JSON "url" text, else the
// content itself when it begins with "http"; nothing when neither gives a
// non-empty address.
[[nodiscard]] std::optional<MediaGalleryItem> mediaGalleryItemFromRow(const store::Message& row);

// "7月" in `currentYear`, "2023年7月" in any other year (local time); the
// empty text for a time below 1.
[[nodiscard]] QString monthLabel(qint64 createdAtMs, int currentYear);
// The same against the clock's current local year.
[[nodiscard]] QString monthLabel(qint64 createdAtMs);

// Items of one month label, by their positions in the item list.
struct MonthGroup {
    QString label;
    QList<int> positions;
    bool operator==(const MonthGroup&) const = default;
};

// Groups in the order their first item comes (newest month first); items
// keep their order inside a group.
[[nodiscard]] QList<MonthGroup> buildMonthGroups(const QList<MediaGalleryItem>& items,
                                                 int currentYear);

// The clock's current local year.
[[nodiscard]] int currentLocalYear();

}  // namespace zelvora::chat
