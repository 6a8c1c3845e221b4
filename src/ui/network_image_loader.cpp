/*
 * Turns addresses and local paths into pixmaps of the size asked for and remembers them. load()
 * and loadFile() answer from memory or hand a Waiter to enqueue(), which starts one source per key
 * however many wait. sourceDone() takes the waiters off pending_, and deliver() decodes once on a
 * worker thread for all of them, then returns to the application's thread to fill the maps and run
 * the callbacks. The maps have no lock, so everything but the decoding belongs on the loader's
 * thread.
 */
#include "ui/network_image_loader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "ui/image_cache.h"

namespace zelvora::ui {
namespace {

// Limit on encoded data, 33,554,432 bytes: put() does not keep more than this, and a larger
// fetched answer or file ends as a null picture.
constexpr qint64 kLoaderMaxImageBytes = 32 * 1024 * 1024;

std::atomic<int> g_uiThreadDecodes{0};

QSize loaderPixelSize(QSize size, qreal dpr) {
    // At least one pixel a side, so a tiny box never becomes an empty request: 33x20 at 1.25 gives
    // 41x25.
    return QSize(std::max(1, qRound(size.width() * dpr)), std::max(1, qRound(size.height() * dpr)));
}

// Scales to cover `target` and crops the centre.
QImage loaderCover(const QImage& source, QSize target) {
    if (source.isNull()) return {};
    if (source.size() == target) return source;
    // 400x300 for a 100x100 target becomes 133x100, then 16 columns are cut on the left and 17 on
    // the right.
    const QImage scaled =
        source.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = (scaled.width() - target.width()) / 2;
    const int y = (scaled.height() - target.height()) / 2;
    return scaled.copy(x, y, target.width(), target.height());
}

// The picture's own shape, as large as fits in `box`, never enlarged.
QImage loaderContain(const QImage& source, QSize box) {
    if (source.isNull()) return {};
    if (source.width() <= box.width() && source.height() <= box.height()) return source;
    return source.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Decodes run here, on at most half the cores: a screenful of new pictures
// must not crowd out the UI thread that is painting them.
QThreadPool& loaderDecodePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
        // A decode still running when the process ends would read through
        // image plugins that are being unloaded: the application waits for
        // the pool as it goes (queued decodes are dropped).
        qAddPostRoutine([] {
            pool->clear();
            pool->waitForDone();
        });
        return p;
    }();
    return *pool;
}

// What lets two waiters share one result: 40x40 at ratio 2 and 80x80 at ratio 1 are both 80x80
// pixels.
struct LoaderRequest {
    QSize pixels;
    NetworkImageLoader::Fit fit;
    bool operator==(const LoaderRequest&) const = default;
};

// A request() that failed is not tried again for this long.
constexpr qint64 kRetryFailedAfterMs = 60'000;

}  // namespace

NetworkImageLoader::NetworkImageLoader(ImageCache* cache) : cache_(cache), pixmaps_(kMemoryBytes) {}

NetworkImageLoader::~NetworkImageLoader() = default;

NetworkImageLoader& NetworkImageLoader::instance() {
    static auto* loader = new NetworkImageLoader;
    return *loader;
}

void NetworkImageLoader::setFetcher(Fetcher fetcher) {
    fetcher_ = std::move(fetcher);
}

void NetworkImageLoader::setCache(ImageCache* cache) {
    cache_ = cache;
}

ImageCache& NetworkImageLoader::cache() const {
    // cache_ is a QPointer, so once a cache given to setCache() is deleted, this falls back to the
    // process-wide one.
    return cache_ ? *cache_ : ImageCache::instance();
}

QString NetworkImageLoader::localKey(const QString& path) {
    return QStringLiteral("file\x1f") + path;
}

int NetworkImageLoader::decodesOnUiThread() {
    return g_uiThreadDecodes.load();
}

QString NetworkImageLoader::keyOfPixels(const QString& key, QSize px, Fit fit) {
    // An 80x80 cover entry is named 80x80c|address. The address stays last because put(),
    // putFile() and evict() find every size by that ending. It is added after the arg() calls so
    // that percent escapes in it, such as %20, are not taken for placeholders.
    return QStringLiteral("%1x%2%3|")
               .arg(px.width())
               .arg(px.height())
               .arg(fit == Fit::cover ? QLatin1Char('c') : QLatin1Char('f')) +
           key;
}

QPixmap NetworkImageLoader::cached(const QString& url, QSize size, qreal dpr, Fit fit) const {
    QPixmap* hit = pixmaps_.object(keyOfPixels(url, loaderPixelSize(size, dpr), fit));
    if (!hit) return {};
    // The ratio goes on a copy, since the stored pixmap may serve boxes of the same pixel size at
    // other ratios.
    QPixmap out = *hit;
    out.setDevicePixelRatio(dpr);
    return out;
}

// Loads in flight go on and fill the maps again when they finish.
void NetworkImageLoader::clear() {
    pixmaps_.clear();
    natural_.clear();
    failedAt_.clear();
}

void NetworkImageLoader::put(const QString& url, const QByteArray& bytes,
                             const QString& extension) {
    if (url.isEmpty() || bytes.isEmpty() || bytes.size() > kLoaderMaxImageBytes) return;
    // Pictures decoded from older bytes of this address are stale now.
    const QString suffix = QLatin1Char('|') + url;
    for (const QString& key : pixmaps_.keys())
        if (key.endsWith(suffix)) pixmaps_.remove(key);
    cache().store(url, bytes, extension);
}

// The strings come by value so that the coroutine keeps its own copies; references could dangle
// while it waits on storeFile().
QCoro::Task<bool> NetworkImageLoader::putFile(QString url, QString path, QString extension) {
    if (url.isEmpty() || path.isEmpty()) co_return false;
    const QString suffix = QLatin1Char('|') + url;
    for (const QString& key : pixmaps_.keys())
        if (key.endsWith(suffix)) pixmaps_.remove(key);
    const std::optional<QString> kept = co_await cache().storeFile(url, path, extension);
    co_return kept.has_value();
}

std::optional<QByteArray> NetworkImageLoader::seeded(const QString& url) const {
    const std::optional<QString> path = cache().lookup(url);
    if (!path) return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

std::optional<QString> NetworkImageLoader::cachedFile(const QString& url) const {
    return cache().lookup(url);
}

void NetworkImageLoader::evict(const QString& url) {
    const QString suffix = QLatin1Char('|') + url;
    for (const QString& key : pixmaps_.keys())
        if (key.endsWith(suffix)) pixmaps_.remove(key);
    natural_.remove(url);
    failedAt_.remove(url);
    cache().remove(url);
}

std::optional<QSize> NetworkImageLoader::naturalSize(const QString& url) const {
    const auto it = natural_.constFind(url);
    if (it == natural_.constEnd()) return std::nullopt;
    return *it;
}

void NetworkImageLoader::load(const QString& url, QSize size, qreal dpr, QObject* receiver,
                              Callback callback, Fit fit) {
    if (!callback) return;
    if (size.isEmpty() || url.isEmpty()) {
        callback(QPixmap());
        return;
    }
    // A memory hit calls back before load() returns, so callers must have their state ready before
    // the call.
    if (const QPixmap hit = cached(url, size, dpr, fit); !hit.isNull()) {
        callback(hit);
        return;
    }
    enqueue(url, false, Waiter{receiver, size, dpr, fit, std::move(callback)});
}

void NetworkImageLoader::request(const QString& url, QSize size, qreal dpr, Fit fit) {
    // A load in flight for this address stops the request even if it is for another size; the
    // view's repaint on pictureReady asks again.
    if (url.isEmpty() || size.isEmpty() || pending_.contains(url)) return;
    if (!cached(url, size, dpr, fit).isNull()) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (const auto it = failedAt_.constFind(url); it != failedAt_.constEnd()) {
        // With a failure at 0 ms, a request at 59,999 is turned away and one at 60,000 goes
        // through.
        if (now - *it < kRetryFailedAfterMs) return;
        failedAt_.remove(url);
    }
    QPointer<NetworkImageLoader> self(this);
    // The loader is its own receiver, so the callback runs as long as the loader lives. It only
    // records failures, as pictureReady tells of success.
    load(
        url, size, dpr, this,
        [self, url](const QPixmap& pm) {
            if (!self || !pm.isNull()) return;
            self->failedAt_.insert(url, QDateTime::currentMSecsSinceEpoch());
            Q_EMIT self->pictureFailed(url);
        },
        fit);
}

bool NetworkImageLoader::failedRecently(const QString& url) const {
    const auto it = failedAt_.constFind(url);
    return it != failedAt_.constEnd() &&
           QDateTime::currentMSecsSinceEpoch() - *it < kRetryFailedAfterMs;
}

void NetworkImageLoader::loadFile(const QString& path, QSize size, qreal dpr, QObject* receiver,
                                  Callback callback, Fit fit) {
    if (!callback) return;
    const QString key = localKey(path);
    if (size.isEmpty() || path.isEmpty()) {
        callback(QPixmap());
        return;
    }
    if (const QPixmap hit = cached(key, size, dpr, fit); !hit.isNull()) {
        callback(hit);
        return;
    }
    enqueue(key, true, Waiter{receiver, size, dpr, fit, std::move(callback)});
}

void NetworkImageLoader::enqueue(const QString& key, bool local, Waiter waiter) {
    const bool started = pending_.contains(key);
    // The waiter must be in the list before the source starts: a fetcher may answer at once, and
    // sourceDone() would then find nobody to serve.
    pending_[key].append(std::move(waiter));
    if (started) return;
    QPointer<NetworkImageLoader> self(this);
    if (local) {
        // Answered from the event loop, like a download, so callers see one order.
        QMetaObject::invokeMethod(
            this,
            [this, key] {
                sourceDone(key, Source{key.mid(localKey(QString()).size()), {}});
            },
            Qt::QueuedConnection);
        return;
    }
    if (fetcher_) {
        fetcher_(QUrl(key), [self, key](std::optional<QByteArray> bytes) {
            if (!self) return;
            if (!bytes || bytes->isEmpty() || bytes->size() > kLoaderMaxImageBytes)
                self->sourceDone(key, std::nullopt);
            else
                self->sourceDone(key, Source{{}, *bytes});
        });
        return;
    }
    cache().fetch(key, [self, key](const ImageCache::Result& result) {
        if (!self) return;
        self->sourceDone(key, result ? std::optional<Source>(Source{*result, {}}) : std::nullopt);
    });
}

void NetworkImageLoader::sourceDone(const QString& key, std::optional<Source> source) {
    // With the list taken out first, a callback that loads the same key again starts a new fetch
    // instead of joining a finished one. An answer that finds nobody waiting is dropped.
    const QList<Waiter> waiters = pending_.take(key);
    if (waiters.isEmpty()) return;
    if (!source) {
        for (const Waiter& w : waiters)
            if (w.receiver) w.callback(QPixmap());
        return;
    }
    deliver(key, waiters, *source);
}

void NetworkImageLoader::deliver(const QString& key, const QList<Waiter>& waiters,
                                 const Source& source) {
    QList<LoaderRequest> requests;
    for (const Waiter& w : waiters) {
        const LoaderRequest r{loaderPixelSize(w.size, w.dpr), w.fit};
        if (!requests.contains(r)) requests.append(r);
    }
    QPointer<NetworkImageLoader> self(this);
    QThread* uiThread = thread();
    // The task holds copies of what it needs, so the loader may go away while it runs; self is
    // looked at only back on the application's thread.
    loaderDecodePool().start([self, key, waiters, source, requests, uiThread] {
        if (QThread::currentThread() == uiThread) ++g_uiThreadDecodes;
        // Declared before the reader so that they outlive it: QImageReader only borrows its
        // device.
        QBuffer buffer;
        QFile file;
        QImageReader reader;
        if (!source.path.isEmpty()) {
            file.setFileName(source.path);
            // Without a device the reader gives no size and no image, so an unreadable or
            // oversized file reaches the waiters as a null picture.
            if (file.open(QIODevice::ReadOnly) && file.size() <= kLoaderMaxImageBytes)
                reader.setDevice(&file);
        } else {
            buffer.setData(source.bytes);
            buffer.open(QIODevice::ReadOnly);
            reader.setDevice(&buffer);
        }
        reader.setAutoTransform(true);
        // Read no larger than what the biggest box asked for needs: a photo
        // of several megapixels shown as a tile or an avatar decodes at about
        // that size (JPEG scales while decoding), in a fraction of the time
        // and memory.
        QSize full = reader.size();
        // The 270 degree turn contains the same bit, so each turn that swaps width and height is
        // caught. A file stored as 4000x3000 then counts as 3000x4000.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        QSize natural = turned ? full.transposed() : full;
        QSize wanted;
        for (const LoaderRequest& r : requests) {
            const QSize need = r.fit == Fit::cover
                                   ? natural.scaled(r.pixels, Qt::KeepAspectRatioByExpanding)
                                   : natural.scaled(r.pixels, Qt::KeepAspectRatio);
            // A 4000x3000 photo wanted as a 100x100 cover (133x100) and a 200x200 contain
            // (200x150) is read once at 200x150, then scaled for each.
            wanted = wanted.expandedTo(need);
        }
        // Reading only ever shrinks. A picture no larger than wanted is read in full, as is one
        // whose size is not known beforehand.
        if (natural.isValid() && wanted.isValid() && wanted.width() < natural.width() &&
            wanted.height() < natural.height()) {
            // The scaled size applies before an EXIF turn.
            reader.setScaledSize(turned ? wanted.transposed() : wanted);
        }
        const QImage image = reader.device() ? reader.read() : QImage();
        if (!natural.isValid() && !image.isNull()) natural = image.size();
        auto scaled = std::make_shared<QList<QImage>>();
        for (const LoaderRequest& r : requests)
            scaled->append(r.fit == Fit::cover ? loaderCover(image, r.pixels)
                                               : loaderContain(image, r.pixels));
        // Pixmaps are made on the GUI thread. Posting to the application instead of the loader
        // lets the waiters get their pictures even when the loader is gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, key, waiters, requests, scaled, natural] {
                QList<QPixmap> pixmaps;
                for (QImage& img : *scaled) pixmaps.append(QPixmap::fromImage(std::move(img)));
                // Stored before the callbacks run, so naturalSize() already answers inside them.
                if (self && !pixmaps.isEmpty() && !pixmaps.first().isNull() && natural.isValid())
                    self->natural_.insert(key, natural);
                bool any = false;
                for (int i = 0; i < requests.size(); ++i) {
                    if (!self || pixmaps[i].isNull()) continue;
                    const QSize px = pixmaps[i].size();
                    // The cache owns this copy and deletes it at once if it costs more than the
                    // whole limit, so the callbacks below use the pixmaps list instead. An 80x80
                    // picture costs 25,600 bytes.
                    self->pixmaps_.insert(keyOfPixels(key, requests[i].pixels, requests[i].fit),
                                          new QPixmap(pixmaps[i]),
                                          std::max(1, px.width() * px.height() * 4));
                    any = true;
                }
                for (const Waiter& w : waiters) {
                    if (!w.receiver) continue;
                    const int i =
                        int(requests.indexOf(LoaderRequest{loaderPixelSize(w.size, w.dpr), w.fit}));
                    QPixmap pm = i >= 0 ? pixmaps[i] : QPixmap();
                    if (!pm.isNull()) pm.setDevicePixelRatio(w.dpr);
                    w.callback(pm);
                }
                // Sent once per decode, after the callbacks, however many sizes were made. self is
                // checked again because a callback can delete the loader.
                if (self && any) Q_EMIT self->pictureReady(key);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zelvora::ui
