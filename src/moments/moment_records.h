#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>
#include <tl/expected.hpp>

// The records of one moments post and its parts, as the server sends them, as
// the feed keeps them and as the local cache stores them. Plain values.
namespace zelvora::moments {

// An image or video of a post.
struct MomentMedia {
    QString url;
    QString type;  // "IMAGE" or "VIDEO"
    qint64 sortOrder = 0;
    std::optional<QString> thumbnailUrl;  // a video's cover picture

    [[nodiscard]] static tl::expected<MomentMedia, QString> fromJson(const QJsonObject& o);
    // "url", "type", "sortOrder" and, only when there is one, "thumbnailUrl".
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const MomentMedia&) const = default;
};

struct MomentLike {
    QString id;
    QString userId;
    QString userDisplayName;
    qint64 createdAt = 0;

    [[nodiscard]] static tl::expected<MomentLike, QString> fromJson(const QJsonObject& o);
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const MomentLike&) const = default;
};

// A comment, or a reply to another user's comment.
struct MomentComment {
    QString id;
    QString userId;
    QString userDisplayName;
    std::optional<QString> replyToUserId;
    std::optional<QString> replyToUserDisplayName;
    QString content;  // lines; a line that is a picture's address shows as the picture
    qint64 createdAt = 0;

    [[nodiscard]] static tl::expected<MomentComment, QString> fromJson(const QJsonObject& o);
    // All seven members, the missing reply target as null.
    [[nodiscard]] QJsonObject toJson() const;
    bool operator==(const MomentComment&) const = default;
};

// Where a post was written. Read only: the publish page writes its own form.
struct MomentLocation {
    QString name;
    std::optional<QString> address;
    std::optional<double> latitude;
    std::optional<double> longitude;

    [[nodiscard]] static tl::expected<MomentLocation, QString> fromJson(const QJsonObject& o);
    bool operator==(const MomentLocation&) const = default;
};

// One post.
struct Moment {
    QString id;
    QString userId;
    QString userAvatarUrl;
    QString userDisplayName;
    QString content;
    std::optional<MomentLocation> location;
    QString visibilityType = QStringLiteral("PUBLIC");  // "PRIVATE": the author alone sees it
    qint64 createdAt = 0;
    QList<MomentMedia> medias;
    QList<MomentLike> likes;
    QList<MomentComment> comments;  // oldest first

    // Any member of the wrong kind fails the whole post.
    [[nodiscard]] static tl::expected<Moment, QString> fromJson(const QJsonObject& o);
    // Every member but the location.
    [[nodiscard]] QJsonObject toJson() const;
    // A row of the moments cache (column name to value); no location, the
    // stored comment order kept.
    [[nodiscard]] static tl::expected<Moment, QString> fromCacheRow(const QVariantMap& row);
    // A copy with the likes and/or the comments replaced.
    [[nodiscard]] Moment withInteractions(
        std::optional<QList<MomentLike>> newLikes,
        std::optional<QList<MomentComment>> newComments = {}) const;
    bool operator==(const Moment&) const = default;
};

// One page of the timeline.
struct MomentPage {
    QList<Moment> moments;
    bool hasMore = false;
};

// Reads a list of posts; the first bad element fails the list.
[[nodiscard]] tl::expected<QList<Moment>, QString> momentsFromJson(const QJsonArray& list);

}  // namespace zelvora::moments
