#include "ui/network_image_loader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <QThreadPool>
#include <memory>

namespace zelvora::ui {
namespace {

constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;
constexpr int kCacheBytes = 64 * 1024 * 1024;
constexpr int kSeedKiB = 64 * 1024;

QSize pixelSize(QSize size, qreal dpr) {
    return QSize(std::max(1, qRound(size.width() * dpr)), std::max(1, qRound(size.height() * dpr)));
}

// Scales to cover `target` and crops the centre.
QImage cover(const QImage& source, QSize target) {
    if (source.isNull()) return {};
    const QImage scaled =
        source.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const int x = (scaled.width() - target.width()) / 2;
    const int y = (scaled.height() - target.height()) / 2;
    return scaled.copy(x, y, target.width(), target.height());
}

// Decodes run here, on at most half the cores: a screenful of new pictures
// must not crowd out the UI thread that is painting them.
QThreadPool& decodePool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
        return p;
    }();
    return *pool;
}

}  // namespace

NetworkImageLoader::NetworkImageLoader() : pixmaps_(kCacheBytes), seeds_(kSeedKiB) {}

NetworkImageLoader::~NetworkImageLoader() = default;

NetworkImageLoader& NetworkImageLoader::instance() {
    static auto* loader = new NetworkImageLoader;
    return *loader;
}

void NetworkImageLoader::setFetcher(Fetcher fetcher) {
    fetcher_ = std::move(fetcher);
}

QString NetworkImageLoader::keyOf(const QString& url, QSize size, qreal dpr) {
    return keyOfPixels(url, pixelSize(size, dpr));
}

QString NetworkImageLoader::keyOfPixels(const QString& url, QSize px) {
    return QStringLiteral("%1x%2|").arg(px.width()).arg(px.height()) + url;
}

QPixmap NetworkImageLoader::cached(const QString& url, QSize size, qreal dpr) const {
    QPixmap* hit = pixmaps_.object(keyOf(url, size, dpr));
    if (!hit) return {};
    QPixmap out = *hit;
    out.setDevicePixelRatio(dpr);
    return out;
}

void NetworkImageLoader::clear() {
    pixmaps_.clear();
    seeds_.clear();
}

void NetworkImageLoader::put(const QString& url, const QByteArray& bytes,
                             const QString& extension) {
    if (url.isEmpty() || bytes.isEmpty() || bytes.size() > kMaxImageBytes) return;
    // Pictures decoded from older bytes of this address are stale now.
    const QString suffix = QLatin1Char('|') + url;
    for (const QString& key : pixmaps_.keys())
        if (key.endsWith(suffix)) pixmaps_.remove(key);
    seeds_.insert(url, new Seed{bytes, extension}, int(std::max<qint64>(1, bytes.size() / 1024)));
}

std::optional<QByteArray> NetworkImageLoader::seeded(const QString& url) const {
    const Seed* seed = seeds_.object(url);
    if (!seed) return std::nullopt;
    return seed->bytes;
}

void NetworkImageLoader::load(const QString& url, QSize size, qreal dpr, QObject* receiver,
                              Callback callback) {
    if (!callback) return;
    if (size.isEmpty() || url.isEmpty()) {
        callback(QPixmap());
        return;
    }
    if (const QPixmap hit = cached(url, size, dpr); !hit.isNull()) {
        callback(hit);
        return;
    }
    const bool started = pending_.contains(url);
    pending_[url].append(Waiter{receiver, size, dpr, std::move(callback)});
    if (started) return;
    const QUrl address(url);
    auto done = [this, url](std::optional<QByteArray> bytes) { fetchDone(url, std::move(bytes)); };
    if (const Seed* seed = seeds_.object(url)) {
        // Answered from the event loop, like a reply, so callers see one order.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), bytes = seed->bytes] { done(bytes); },
            Qt::QueuedConnection);
        return;
    }
    if (fetcher_)
        fetcher_(address, std::move(done));
    else
        fetchOverHttp(address, std::move(done));
}

void NetworkImageLoader::fetchOverHttp(const QUrl& url,
                                       std::function<void(std::optional<QByteArray>)> done) {
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        // Answered from the event loop, like a reply, so callers see one order.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxImageBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            done(std::nullopt);
            return;
        }
        done(reply->readAll());
    });
}

void NetworkImageLoader::fetchDone(const QString& url, std::optional<QByteArray> bytes) {
    const QList<Waiter> waiters = pending_.take(url);
    if (waiters.isEmpty()) return;
    if (!bytes || bytes->isEmpty()) {
        for (const Waiter& w : waiters)
            if (w.receiver) w.callback(QPixmap());
        return;
    }
    deliver(url, waiters, *bytes);
}

void NetworkImageLoader::deliver(const QString& url, const QList<Waiter>& waiters,
                                 const QByteArray& bytes) {
    QList<QSize> sizes;
    for (const Waiter& w : waiters) {
        const QSize px = pixelSize(w.size, w.dpr);
        if (!sizes.contains(px)) sizes.append(px);
    }
    QPointer<NetworkImageLoader> self(this);
    decodePool().start([self, url, waiters, bytes, sizes] {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        reader.setAutoTransform(true);
        // Read no larger than what covers the biggest box asked for: a photo
        // of several megapixels shown as a tile or an avatar decodes at about
        // that size (JPEG scales while decoding), in a fraction of the time
        // and memory.
        QSize largest;
        for (const QSize& px : sizes) largest = largest.expandedTo(px);
        const QSize full = reader.size();
        if (full.isValid() && !largest.isEmpty()) {
            // The scaled size applies before an EXIF turn.
            const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
            const QSize box = turned ? largest.transposed() : largest;
            const QSize covering = full.scaled(box, Qt::KeepAspectRatioByExpanding);
            if (covering.width() < full.width() && covering.height() < full.height())
                reader.setScaledSize(covering);
        }
        const QImage image = reader.read();
        auto scaled = std::make_shared<QList<QImage>>();
        for (const QSize& px : sizes) scaled->append(cover(image, px));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, url, waiters, sizes, scaled] {
                QList<QPixmap> pixmaps;
                for (const QImage& img : *scaled) pixmaps.append(QPixmap::fromImage(img));
                for (int i = 0; i < sizes.size(); ++i) {
                    if (!self || pixmaps[i].isNull()) continue;
                    const QSize px = sizes[i];
                    self->pixmaps_.insert(keyOfPixels(url, px), new QPixmap(pixmaps[i]),
                                          std::max(1, px.width() * px.height() * 4));
                }
                for (const Waiter& w : waiters) {
                    if (!w.receiver) continue;
                    const int i = int(sizes.indexOf(pixelSize(w.size, w.dpr)));
                    QPixmap pm = i >= 0 ? pixmaps[i] : QPixmap();
                    if (!pm.isNull()) pm.setDevicePixelRatio(w.dpr);
                    w.callback(pm);
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zelvora::ui
