#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace zelvora {
class ApiClient;
class DatabaseService;
class UploadService;
namespace ui {
class ImageCache;
}
}  // namespace zelvora

namespace zelvora::render {

// The user's favourite stickers, kept on the server and mirrored in the
// local table "stickers" (rows as maps: "id", "original_url", "local_path",
// "is_favorite", "sort_order", "created_at"). It keeps nothing itself
// between calls: it pulls the whole set (pages of 50, never deleting rows),
// adds a sticker from an address already on the server, prepares a picked
// picture as a sticker file (off the UI thread), uploads such a file and
// adds it, and removes one. The pictures live in the image cache.
class StickerService : public QObject {
    Q_OBJECT
public:
    // The open store of the signed-in user, or nullptr.
    using DatabaseSource = std::function<DatabaseService*()>;

    // Exactly one of the two is set.
    struct Added {
        std::optional<QVariantMap> row;
        std::optional<QString> error;
    };
    struct Removed {
        std::optional<QString> error;
        bool ok = false;
    };

    static constexpr int kPageSize = 50;
    static constexpr int kStickerSide = 300;
    // A picked file larger than this is not read.
    static constexpr qint64 kMaxSourceBytes = 20 * 1024 * 1024;

    StickerService(ApiClient& api, UploadService& uploads, ui::ImageCache& cache,
                   DatabaseSource database, QObject* parent = nullptr);
    // The process-wide service over the app's API client, uploads and image cache.
    static StickerService& instance();
    void setDatabaseSource(DatabaseSource database) { database_ = std::move(database); }

    QCoro::Task<void> syncStickersFromBackend();
    QCoro::Task<Added> addStickerFromUrl(QString url);
    // The processed sticker file, or nothing (logged) when it cannot be made.
    QCoro::Task<std::optional<QString>> prepareStickerImage(QString sourcePath);
    QCoro::Task<Added> uploadStickerFile(QString path);
    QCoro::Task<Removed> removeSticker(QString id);
    // The stored favourites, newest sort order first; empty without a store.
    QCoro::Task<QList<QVariantMap>> loadFavoriteStickers();

    // ".gif", ".webp", ".jpg" or ".png" by the address's path (query and
    // fragment aside, any case); ".png" for anything else.
    [[nodiscard]] static QString stickerExtensionForUrl(const QString& url);
    // The preparation itself, for a worker thread: GIF and WEBP kept as they
    // are, any other picture cropped to its centre square and made a 300 ×
    // 300 PNG, written to `tempDirPath` as "sticker_" + MD5 + extension.
    [[nodiscard]] static std::optional<QString> preprocessStickerImage(const QString& sourcePath,
                                                                       const QString& tempDirPath);

private:
    DatabaseService* database() const;

    ApiClient& api_;
    UploadService& uploads_;
    ui::ImageCache& cache_;
    DatabaseSource database_;
};

// Gives the process-wide service its store and fills the message menu's
// "收藏表情" with it (at start-up).
void installStickerService(StickerService::DatabaseSource database);

}  // namespace zelvora::render
