#pragma once

#include <QHash>
#include <QString>
#include <optional>

// What the moment card makes of a post's texts and times.
namespace zelvora::moments {

// "刚刚", "N分钟前", "N小时前", "N天前", else "M-D HH:mm" in local time; now
// comes from the clock seam. A time in the future is "刚刚".
[[nodiscard]] QString formatMomentTime(qint64 createdAtMs);

// A comment's content split into its text lines and its picture: every line
// that is a picture's address is taken out, the last one shown.
struct CommentParts {
    std::optional<QString> text;
    std::optional<QString> imageUrl;
    bool operator==(const CommentParts&) const = default;
};
[[nodiscard]] CommentParts splitCommentContent(const QString& content);
// An http(s) address whose path ends in .jpg, .jpeg, .png, .gif or .webp
// (any case; a query does not matter).
[[nodiscard]] bool isImageUrl(const QString& line);

// Friend remarks of post authors by user id, misses remembered; one store
// lookup per author while a session lasts. Emptied when a session ends, so
// the next account does not see the previous one's remarks.
class MomentRemarkCache {
public:
    static MomentRemarkCache& instance();
    // Present with a value: the remark; present without: a remembered miss.
    [[nodiscard]] std::optional<std::optional<QString>> lookup(const QString& userId) const;
    void store(const QString& userId, const std::optional<QString>& remark);
    void clear() {
        remarks_.clear();
        ++generation_;
    }
    [[nodiscard]] int size() const { return int(remarks_.size()); }
    // Changes with every clear: an answer asked for before one is not stored.
    [[nodiscard]] quint64 generation() const { return generation_; }

private:
    QHash<QString, std::optional<QString>> remarks_;
    quint64 generation_ = 0;
};

inline MomentRemarkCache& momentRemarkCache() {
    return MomentRemarkCache::instance();
}

}  // namespace zelvora::moments
