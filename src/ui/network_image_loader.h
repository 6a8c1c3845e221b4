#pragma once

#include <QByteArray>
#include <QCache>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace zelvora::ui {

class ImageCache;

// The one loader of pictures for the whole client: avatars, bubbles,
// thumbnails, viewers, stickers. Network addresses come through the disk
// image cache (one download per address however many views ask); local
// files are read as they are. Decoding runs on worker threads, at the size
// shown (QImageReader scales while it reads), into a bounded memory cache by
// address and size, so a repaint never decodes or scales again.
class NetworkImageLoader : public QObject {
    Q_OBJECT
public:
    // Delivers the encoded bytes of an address, or nothing when it cannot be
    // had; called on the UI thread and must answer there (at once or later).
    // Replaces the disk cache (tests and benches serve pictures from memory).
    using Fetcher =
        std::function<void(const QUrl& url, std::function<void(std::optional<QByteArray>)> done)>;
    using Callback = std::function<void(const QPixmap& pixmap)>;

    // How a picture fills the box asked for: covering it (cropped to the
    // centre, exactly the box) or inside it (its own shape, as large as fits
    // and never larger than the picture itself).
    enum class Fit { cover, contain };

    static constexpr qint64 kMemoryBytes = 64 * 1024 * 1024;

    explicit NetworkImageLoader(ImageCache* cache = nullptr);
    ~NetworkImageLoader() override;
    static NetworkImageLoader& instance();

    // Replaces the byte source; empty restores the disk cache.
    void setFetcher(Fetcher fetcher);
    // The disk cache behind network addresses (the process-wide one unless set).
    void setCache(ImageCache* cache);
    [[nodiscard]] ImageCache& cache() const;

    // The picture of `url` already in memory at `size` (logical pixels) and
    // `dpr`; null when not cached.
    [[nodiscard]] QPixmap cached(const QString& url, QSize size, qreal dpr = 1.0,
                                 Fit fit = Fit::cover) const;
    // Calls `callback` once on the UI thread with the picture at `size` (from
    // memory at once when cached), or a null pixmap when the address cannot be
    // loaded or decoded. Nothing is called once `receiver` is gone. Only http
    // and https addresses (or what a replaced fetcher accepts) are loaded.
    void load(const QString& url, QSize size, qreal dpr, QObject* receiver, Callback callback,
              Fit fit = Fit::cover);
    // For painted views that repaint on pictureReady: starts loading `url` at
    // `size` unless it is in memory, in flight, or failed in the last minute.
    void request(const QString& url, QSize size, qreal dpr, Fit fit = Fit::cover);
    // True while a request() for `url` failed in the last minute (not retried yet).
    [[nodiscard]] bool failedRecently(const QString& url) const;
    // Lets the next request() for `url` try again at once (a page shown anew).
    void forgetFailure(const QString& url) { failedAt_.remove(url); }
    // The same for a file on this computer (the user's own pictures).
    void loadFile(const QString& path, QSize size, qreal dpr, QObject* receiver, Callback callback,
                  Fit fit = Fit::cover);

    // Keeps the encoded bytes of `url` (a picture the user just uploaded from
    // these bytes) in the disk cache, so that loading it needs no download.
    void put(const QString& url, const QByteArray& bytes, const QString& extension);
    // The same from the file at `path`, copied off the UI thread; false when
    // it could not be kept.
    QCoro::Task<bool> putFile(QString url, QString path, QString extension);
    // The encoded bytes kept for `url`; nullopt when not cached.
    [[nodiscard]] std::optional<QByteArray> seeded(const QString& url) const;
    // The cached file of `url` (for animated pictures, saving, scanning).
    [[nodiscard]] std::optional<QString> cachedFile(const QString& url) const;
    // Forgets `url` in memory and on disk: the next load downloads again.
    void evict(const QString& url);

    // The picture's own size once it was read (EXIF turn applied); local
    // files by localKey().
    [[nodiscard]] std::optional<QSize> naturalSize(const QString& url) const;
    // The memory-cache name of a local file, apart from addresses.
    [[nodiscard]] static QString localKey(const QString& path);

    // Requests now in flight (one per address).
    [[nodiscard]] int inFlight() const { return int(pending_.size()); }
    // Bytes of decoded pictures kept in memory.
    [[nodiscard]] qint64 memoryBytes() const { return pixmaps_.totalCost(); }
    // Decodes that ran on the UI thread (a fault; tests check it stays 0).
    [[nodiscard]] static int decodesOnUiThread();
    // Empties the memory cache.
    void clear();

Q_SIGNALS:
    // A picture of `url` has just come into memory (at some size).
    void pictureReady(const QString& url);
    // A request() for `url` could not be loaded.
    void pictureFailed(const QString& url);

private:
    struct Waiter {
        QPointer<QObject> receiver;
        QSize size;
        qreal dpr;
        Fit fit;
        Callback callback;
    };
    struct Source {
        QString path;      // a file to read
        QByteArray bytes;  // or its bytes
    };
    void enqueue(const QString& key, bool local, Waiter waiter);
    void sourceDone(const QString& key, std::optional<Source> source);
    void deliver(const QString& key, const QList<Waiter>& waiters, const Source& source);
    static QString keyOfPixels(const QString& key, QSize pixels, Fit fit);

    Fetcher fetcher_;
    QPointer<ImageCache> cache_;
    QHash<QString, QList<Waiter>> pending_;
    QCache<QString, QPixmap> pixmaps_;
    QHash<QString, QSize> natural_;
    // Addresses that failed for request(), by when (ms since the epoch).
    QHash<QString, qint64> failedAt_;
};

}  // namespace zelvora::ui
