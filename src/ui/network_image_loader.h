#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace zelvora::ui {

// The one loader of network images (avatars on the rail and in lists, the
// banner, AvatarView). One request per address is in flight however many
// views ask for it; the decoded picture is kept in memory at each display
// size that was asked for, so a repaint never decodes or scales again.
// Decoding and scaling run on a worker thread.
class NetworkImageLoader : public QObject {
    Q_OBJECT
public:
    // Delivers the encoded bytes of an address, or nothing when it cannot be
    // had; called on the UI thread and must answer there (at once or later).
    // The default fetches over HTTP(S); a disk cache can take its place.
    using Fetcher =
        std::function<void(const QUrl& url, std::function<void(std::optional<QByteArray>)> done)>;
    using Callback = std::function<void(const QPixmap& pixmap)>;

    NetworkImageLoader();
    ~NetworkImageLoader() override;
    static NetworkImageLoader& instance();

    // Replaces the byte source; empty restores the HTTP fetcher.
    void setFetcher(Fetcher fetcher);

    // The picture of `url` already in memory at `size` (logical pixels,
    // covering the box, centre-cropped) and `dpr`; null when not cached.
    [[nodiscard]] QPixmap cached(const QString& url, QSize size, qreal dpr = 1.0) const;
    // Calls `callback` once on the UI thread with the picture at `size` (from
    // memory at once when cached), or a null pixmap when the address cannot be
    // loaded or decoded. Nothing is called once `receiver` is gone. Only http
    // and https addresses (or what a replaced fetcher accepts) are loaded.
    void load(const QString& url, QSize size, qreal dpr, QObject* receiver, Callback callback);

    // Seeds the encoded bytes of `url` (a picture the user just uploaded from
    // these bytes), so that loading it needs no download. `extension` names
    // the kind of file ("jpg") for a cache that keeps files.
    void put(const QString& url, const QByteArray& bytes, const QString& extension);
    // Bytes seeded for `url` and still kept; nullopt otherwise.
    [[nodiscard]] std::optional<QByteArray> seeded(const QString& url) const;

    // Requests now in flight (one per address).
    [[nodiscard]] int inFlight() const { return int(pending_.size()); }
    // Empties the memory cache.
    void clear();

private:
    struct Waiter {
        QPointer<QObject> receiver;
        QSize size;
        qreal dpr;
        Callback callback;
    };
    void fetchDone(const QString& url, std::optional<QByteArray> bytes);
    void deliver(const QString& url, const QList<Waiter>& waiters, const QByteArray& bytes);
    static QString keyOf(const QString& url, QSize size, qreal dpr);
    static QString keyOfPixels(const QString& url, QSize pixels);
    void fetchOverHttp(const QUrl& url, std::function<void(std::optional<QByteArray>)> done);

    Fetcher fetcher_;
    QNetworkAccessManager* network_ = nullptr;
    QHash<QString, QList<Waiter>> pending_;
    QCache<QString, QPixmap> pixmaps_;
    struct Seed {
        QByteArray bytes;
        QString extension;
    };
    // Cost in KiB.
    QCache<QString, Seed> seeds_;
};

}  // namespace zelvora::ui
