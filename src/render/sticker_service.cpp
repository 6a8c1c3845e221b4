/*
 * Keeps the local sticker rows in step with the server: an add or a removal goes to the API first,
 * and the local table changes only after the server has accepted it. Replies pass through
 * readServerSticker, which checks them, and stickerRow, which shapes them for the store. The store
 * is asked for again after network waits, because it can change or close while a coroutine is
 * suspended. A picked picture takes two calls in order: prepareStickerImage makes the file, then
 * uploadStickerFile takes that file's path.
 */
#include "render/sticker_service.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>
#include <QtConcurrent>
#include <cmath>

#include "net/api_client.h"
#include "net/upload_service.h"
#include "platform/log.h"
#include "platform/private_files.h"
#include "platform/send_temp_files.h"
#include "render/menu_ports.h"
#include "store/auxiliary_dao.h"
#include "store/database_error.h"
#include "store/database_service.h"
#include "ui/image_cache.h"

namespace zelvora::render {

// One sticker as the server gives it; the four keys are read with exactly
// these kinds. (Outside the anonymous namespace: coroutine frames hold it.)
struct ServerSticker {
    QString id;
    QString originalUrl;
    qint64 sortOrder = 0;
    qint64 createdAt = 0;
};

namespace {

const QString kStickerLogTag = QStringLiteral("[Sticker]");
const QString kStickersPath = QStringLiteral("/api/v1/stickers");

// JSON numbers are tested as doubles, so 3 and 3.0 pass while 3.5, text and a missing key do not.
bool isWholeNumber(const QJsonValue& v) {
    return v.isDouble() && std::floor(v.toDouble()) == v.toDouble();
}

// Gives either a complete sticker or the reason for the first mismatch. A missing key reads as
// undefined and fails like a wrong kind; empty text passes, because only the kind is tested.
tl::expected<ServerSticker, QString> readServerSticker(const QJsonValue& value) {
    if (!value.isObject()) return tl::unexpected(QStringLiteral("sticker is not an object"));
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue url = o.value(QLatin1String("originalUrl"));
    const QJsonValue sort = o.value(QLatin1String("sortOrder"));
    const QJsonValue created = o.value(QLatin1String("createdAt"));
    if (!id.isString()) return tl::unexpected(QStringLiteral("id is not text"));
    if (!url.isString()) return tl::unexpected(QStringLiteral("originalUrl is not text"));
    if (!isWholeNumber(sort)) return tl::unexpected(QStringLiteral("sortOrder is not an integer"));
    if (!isWholeNumber(created))
        return tl::unexpected(QStringLiteral("createdAt is not an integer"));
    return ServerSticker{id.toString(), url.toString(), qint64(sort.toDouble()),
                         qint64(created.toDouble())};
}

// A sticker without a local file gets a null variant, not empty text, so the two stay distinct in
// the store.
QVariantMap stickerRow(const ServerSticker& s, const std::optional<QString>& localPath) {
    return QVariantMap{
        {QStringLiteral("id"), s.id},
        {QStringLiteral("original_url"), s.originalUrl},
        {QStringLiteral("local_path"), localPath ? QVariant(*localPath) : QVariant()},
        {QStringLiteral("is_favorite"), 1},
        {QStringLiteral("sort_order"), s.sortOrder},
        {QStringLiteral("created_at"), s.createdAt}};
}

// An answer that never arrived or was not 2xx (as opposed to one that says
// "success": false).
bool isHttpFailure(const ApiResult& r) {
    // A 404 or a status of 0 gives true; a 200 whose body reports a failure gives false.
    return r.statusCode == 0 || r.statusCode < 200 || r.statusCode > 299;
}

// GIF87a and GIF89a both begin with these three bytes, so one test covers the two versions.
bool stickerIsGif(const QByteArray& bytes) {
    return bytes.size() >= 3 && bytes.startsWith("GIF");
}

// WebP is a RIFF container with its own tag in bytes 8 to 11, after "RIFF" and a length, hence the
// minimum of 12 bytes.
bool stickerIsWebp(const QByteArray& bytes) {
    return bytes.size() >= 12 && bytes.mid(8, 4) == "WEBP";
}

// The name comes from the MD5 of the content, so the same bytes always lead to the same path in a
// folder. The extension is passed without its dot, which is added here.
std::optional<QString> writeStickerFile(const QString& dir, const QByteArray& bytes,
                                        const QString& extension) {
    const QString name =
        QStringLiteral("sticker_") +
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex()) +
        QLatin1Char('.') + extension;
    const QString path = dir + QLatin1Char('/') + name;
    if (!writePrivateFile(path, bytes)) {
        logLine(kStickerLogTag,
                QStringLiteral("Error preprocessing sticker isolate: cannot write ") + path);
        return std::nullopt;
    }
    return path;
}

}  // namespace

StickerService::StickerService(ApiClient& api, UploadService& uploads, ui::ImageCache& cache,
                               DatabaseSource database, QObject* parent)
    : QObject(parent),
      api_(api),
      uploads_(uploads),
      cache_(cache),
      database_(std::move(database)) {}

// Built on first use and never deleted, so no destructor runs for it at exit. It starts with an
// empty source, and database() gives nullptr until a source is set.
StickerService& StickerService::instance() {
    static auto* service = new StickerService(ApiClient::instance(), UploadService::instance(),
                                              ui::ImageCache::instance(), {});
    return *service;
}

// A source that was never set counts the same as nobody being signed in.
DatabaseService* StickerService::database() const {
    return database_ ? database_() : nullptr;
}

QString StickerService::stickerExtensionForUrl(const QString& url) {
    const QUrl parsed(url);
    if (!parsed.isValid()) return QStringLiteral(".png");
    // path() leaves out the query and lower case removes the case question: "/a/B.GIF?w=10"
    // becomes "/a/b.gif" and gives ".gif".
    const QString path = parsed.path().toLower();
    if (path.endsWith(QLatin1String(".gif"))) return QStringLiteral(".gif");
    if (path.endsWith(QLatin1String(".webp"))) return QStringLiteral(".webp");
    if (path.endsWith(QLatin1String(".png"))) return QStringLiteral(".png");
    if (path.endsWith(QLatin1String(".jpg")) || path.endsWith(QLatin1String(".jpeg")))
        return QStringLiteral(".jpg");
    return QStringLiteral(".png");
}

// A DatabaseError is logged and does not reach the caller, who then gets the same empty list as
// without a store.
QCoro::Task<QList<QVariantMap>> StickerService::loadFavoriteStickers() {
    QPointer<DatabaseService> db = database();
    if (!db) co_return QList<QVariantMap>{};
    QList<QVariantMap> rows;
    try {
        rows = co_await db->auxiliary().getFavoriteStickers();
    } catch (const DatabaseError& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("favourite stickers read failed: ") + e.message());
    }
    co_return rows;
}

// Pages are fetched one after another and each sticker is saved on its own, so a sync that stops
// part way keeps the rows saved before that point.
QCoro::Task<void> StickerService::syncStickersFromBackend() {
    // Nobody is signed in: there is no set to sync.
    if (!database()) co_return;
    // Pages count from 0, so with 50 per page the value 2 asks for the third fifty.
    int page = 0;
    for (;;) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("page"), QString::number(page));
        query.addQueryItem(QStringLiteral("limit"), QString::number(kPageSize));
        const ApiResult result = co_await api_.get(kStickersPath, query);
        // Any refusal ends the sync, but only a transport or HTTP failure is logged; a 2xx reply
        // with success false ends it silently.
        if (!result.success) {
            if (isHttpFailure(result))
                logLine(kStickerLogTag,
                        QStringLiteral("Error syncing stickers from backend: ") + result.message);
            co_return;
        }
        const QJsonObject data = result.data.toObject();
        const QJsonValue items = data.value(QLatin1String("items"));
        // A missing or null list counts as an empty page, since toArray() turns both into an empty
        // array. Another kind, such as an object, ends the sync.
        if (!items.isUndefined() && !items.isNull() && !items.isArray()) {
            logLine(kStickerLogTag,
                    QStringLiteral("Error syncing stickers from backend: items is not a list"));
            co_return;
        }
        for (const QJsonValue& item : items.toArray()) {
            // One malformed sticker ends the whole sync; it is not skipped, and later pages are
            // not requested.
            const tl::expected<ServerSticker, QString> sticker = readServerSticker(item);
            if (!sticker) {
                logLine(kStickerLogTag,
                        QStringLiteral("Error syncing stickers from backend: ") + sticker.error());
                co_return;
            }
            // Asked for again on each round, because every save suspends and the store may be gone
            // when the coroutine resumes. The QPointer also turns null if the service is
            // destroyed.
            QPointer<DatabaseService> db = database();
            if (!db) co_return;
            // No download here: a picture not cached yet is fetched when shown.
            const std::optional<QString> cached = cache_.lookup(sticker->originalUrl);
            try {
                const QVariantMap row = stickerRow(*sticker, cached);
                co_await db->auxiliary().saveSticker(row);
            } catch (const DatabaseError& e) {
                logLine(kStickerLogTag,
                        QStringLiteral("Error syncing stickers from backend: ") + e.message());
                co_return;
            }
        }
        // Only a literal JSON true asks for another page; a missing key, null, 1 or "true" ends
        // the sync.
        if (data.value(QLatin1String("hasMore")) != QJsonValue(true)) co_return;
        ++page;
    }
}

// The steps run in the order server, picture, row, and a failure in one returns before the next.
// The address is taken by value so that the coroutine frame owns it across the waits.
QCoro::Task<StickerService::Added> StickerService::addStickerFromUrl(QString url) {
    QJsonObject body;
    body.insert(QStringLiteral("url"), url);
    const ApiResult result = co_await api_.post(kStickersPath, body);
    if (!result.success)
        co_return Added{std::nullopt,
                        result.message.isEmpty() ? QStringLiteral("收藏失败") : result.message};
    const tl::expected<ServerSticker, QString> sticker = readServerSticker(result.data);
    if (!sticker) {
        logLine(kStickerLogTag,
                QStringLiteral("Error caching sticker from URL: ") + sticker.error());
        co_return Added{std::nullopt, QStringLiteral("收藏失败")};
    }
    // The extension follows the address in the server's reply, which need not be the one passed
    // in.
    const QString ext = stickerExtensionForUrl(sticker->originalUrl);
    const ui::ImageCache::Result cached = co_await cache_.download(sticker->originalUrl);
    if (!cached) {
        // The server keeps the sticker; the next sync brings its row.
        logLine(kStickerLogTag,
                QStringLiteral("Error caching sticker from URL: ") + cached.error());
        co_return Added{std::nullopt, QStringLiteral("收藏失败")};
    }
    QString localPath = *cached;
    // ".png" is also the answer for unknown addresses, so it does not cause a second store. For an
    // address ending in ".gif" whose cached path ends differently, the bytes are stored again as
    // "gif".
    if (ext != QLatin1String(".png") && !localPath.endsWith(ext)) {
        // The cached copy takes the picture's own extension, and the row
        // names the file that now exists.
        QFile file(localPath);
        if (file.open(QIODevice::ReadOnly)) {
            // mid(1) drops the dot, as store() is given "gif" and not ".gif". If storing fails,
            // the path from the download stays in use.
            const std::optional<QString> renamed =
                cache_.store(sticker->originalUrl, file.readAll(), ext.mid(1));
            if (renamed) localPath = *renamed;
        }
    }
    const QVariantMap row = stickerRow(*sticker, localPath);
    QPointer<DatabaseService> db = database();
    try {
        // Without a store the save is skipped and the caller still receives the row.
        if (db) co_await db->auxiliary().saveSticker(row);
    } catch (const DatabaseError& e) {
        logLine(kStickerLogTag, QStringLiteral("Error caching sticker from URL: ") + e.message());
        co_return Added{std::nullopt, QStringLiteral("收藏失败")};
    }
    co_return Added{row, std::nullopt};
}

// Works on QImage, which may be used outside the UI thread, unlike QPixmap. It is static and
// touches no member, so it shares no object state with that thread.
std::optional<QString> StickerService::preprocessStickerImage(const QString& sourcePath,
                                                              const QString& tempDirPath) {
    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly)) {
        logLine(kStickerLogTag,
                QStringLiteral("Error preprocessing sticker isolate: ") + source.errorString());
        return std::nullopt;
    }
    // Tested before readAll() so that an oversized file is not loaded into memory. The limit is
    // 20971520 bytes, and a file of exactly that size passes.
    if (source.size() > kMaxSourceBytes) {
        logLine(kStickerLogTag,
                QStringLiteral("Error preprocessing sticker isolate: file too large"));
        return std::nullopt;
    }
    const QByteArray bytes = source.readAll();
    // Animations survive: GIF and WEBP stay byte for byte.
    if (stickerIsGif(bytes)) return writeStickerFile(tempDirPath, bytes, QStringLiteral("gif"));
    if (stickerIsWebp(bytes)) return writeStickerFile(tempDirPath, bytes, QStringLiteral("webp"));
    // The format is found from the bytes, so a wrong file extension does no harm. Bytes that
    // cannot be decoded give a null image.
    const QImage image = QImage::fromData(bytes);
    if (image.isNull()) return std::nullopt;
    // For 800 × 600 the side is 600 and the crop starts at (100, 0). An odd remainder rounds down,
    // so a width of 801 also starts at 100.
    const int side = std::min(image.width(), image.height());
    const QImage square =
        image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    // The crop is already square, so ignoring the aspect ratio distorts nothing. Pictures smaller
    // than the target are scaled up.
    const QImage sticker =
        square.scaled(kStickerSide, kStickerSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Encoded in memory first, because the file name needs the hash of the finished bytes.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!sticker.save(&buffer, "PNG")) {
        logLine(kStickerLogTag,
                QStringLiteral("Error preprocessing sticker isolate: PNG encoding"));
        return std::nullopt;
    }
    return writeStickerFile(tempDirPath, png, QStringLiteral("png"));
}

QCoro::Task<std::optional<QString>> StickerService::prepareStickerImage(QString sourcePath) {
    const QString dir = send_temp::folder();
    if (dir.isEmpty()) {
        logLine(kStickerLogTag, QStringLiteral("Error preprocessing sticker: no temporary folder"));
        co_return std::nullopt;
    }
    // QtConcurrent::run copies its arguments, so the worker reads its own strings and not those in
    // the coroutine frame.
    QFuture<std::optional<QString>> preparing =
        QtConcurrent::run(&StickerService::preprocessStickerImage, sourcePath, dir);
    std::optional<QString> prepared = co_await preparing;
    co_return prepared;
}

// Each step needs the one before it: the upload yields an address, posting that address yields the
// sticker, and the cache and the row use the address in the sticker.
QCoro::Task<StickerService::Added> StickerService::uploadStickerFile(QString path) {
    const UploadResult upload = co_await uploads_.uploadFile(QStringLiteral("stickers"), path);
    // A successful upload without an address counts as a failure, since there would be nothing to
    // post.
    if (!upload.success || upload.url.isEmpty())
        co_return Added{std::nullopt,
                        upload.error.isEmpty() ? QStringLiteral("上传失败") : upload.error};
    QJsonObject body;
    body.insert(QStringLiteral("url"), upload.url);
    const ApiResult result = co_await api_.post(kStickersPath, body);
    if (!result.success)
        co_return Added{std::nullopt,
                        result.message.isEmpty() ? QStringLiteral("保存贴图失败") : result.message};
    const tl::expected<ServerSticker, QString> sticker = readServerSticker(result.data);
    if (!sticker) {
        logLine(kStickerLogTag,
                QStringLiteral("Error uploading and saving sticker: ") + sticker.error());
        co_return Added{std::nullopt, QStringLiteral("上传失败")};
    }
    // The file's bytes become the cached picture of its address.
    std::optional<QString> localPath;
    // A file that cannot be opened again does not fail the call; the row is then saved with a null
    // local path.
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // "sticker_ab.png" gives "png", without the dot; a path with no dot gives an empty
        // extension.
        const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
        const QString ext = dot >= 0 ? path.mid(dot + 1) : QString();
        cache_.store(sticker->originalUrl, file.readAll(), ext);
        // The path is read back from the cache, so the row names what a later lookup finds, or
        // nothing if storing failed.
        localPath = cache_.lookup(sticker->originalUrl);
    }
    const QVariantMap row = stickerRow(*sticker, localPath);
    QPointer<DatabaseService> db = database();
    try {
        if (db) co_await db->auxiliary().saveSticker(row);
    } catch (const DatabaseError& e) {
        logLine(kStickerLogTag,
                QStringLiteral("Error uploading and saving sticker: ") + e.message());
        co_return Added{std::nullopt, QStringLiteral("上传失败")};
    }
    co_return Added{row, std::nullopt};
}

// The server goes first: if it refuses, the local row stays. Without a store only the server's
// copy is removed, and the result is still ok.
QCoro::Task<StickerService::Removed> StickerService::removeSticker(QString id) {
    const QString path = kStickersPath + QLatin1Char('/') + ApiClient::pathSegment(id);
    const ApiResult result = co_await api_.del(path);
    if (!result.success)
        co_return Removed{result.message.isEmpty() ? QStringLiteral("删除失败") : result.message,
                          false};
    // The cached picture stays.
    QPointer<DatabaseService> db = database();
    try {
        if (db) co_await db->auxiliary().deleteSticker(id);
    } catch (const DatabaseError& e) {
        logLine(kStickerLogTag, QStringLiteral("Error removing sticker: ") + e.message());
        co_return Removed{QStringLiteral("删除失败"), false};
    }
    co_return Removed{std::nullopt, true};
}

void installStickerService(StickerService::DatabaseSource database) {
    StickerService::instance().setDatabaseSource(std::move(database));
    // The ports are copied, changed and put back as a whole, so the other entries keep their
    // values.
    MenuPorts ports = menuPorts();
    // The menu learns only whether a row came back and the error text; the row itself is not
    // passed on.
    ports.addStickerFromUrl = [](QString url) -> QCoro::Task<StickerAddResult> {
        const StickerService::Added added =
            co_await StickerService::instance().addStickerFromUrl(url);
        co_return StickerAddResult{added.row.has_value(), added.error};
    };
    setMenuPorts(std::move(ports));
}

}  // namespace zelvora::render
