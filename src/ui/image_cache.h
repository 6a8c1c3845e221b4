#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <tl/expected.hpp>

class QNetworkAccessManager;

namespace zelvora::ui {

// The files of network pictures (images, stickers, thumbnails), one file per
// address, in a folder under the cache location. Downloads carry no
// credentials; only complete 2xx answers are kept (written to a part file,
// renamed when whole); one download per address is in flight however many
// ask; the folder is bounded and the least recently used files go first.
// Everything runs on the UI thread except the transfer itself.
class ImageCache : public QObject {
    Q_OBJECT
public:
    // The path of the cached file, or why there is none.
    using Result = tl::expected<QString, QString>;
    using Callback = std::function<void(const Result& result)>;

    static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
    static constexpr qint64 kDefaultCapacityBytes = 512LL * 1024 * 1024;
    // A download that receives nothing for this long fails.
    static constexpr int kTransferTimeoutMs = 20'000;

    explicit ImageCache(QString directory, qint64 capacityBytes = kDefaultCapacityBytes,
                        QObject* parent = nullptr);
    ~ImageCache() override;
    // The process-wide cache in "<cache location>/images".
    static ImageCache& instance();

    [[nodiscard]] QString directory() const { return dir_; }
    [[nodiscard]] qint64 capacityBytes() const { return capacity_; }
    [[nodiscard]] qint64 totalBytes() const;

    // The cached file of `url`, without downloading; marks it as used.
    [[nodiscard]] std::optional<QString> lookup(const QString& url);
    // Downloads `url` into the cache unless it is there; `done` is called
    // later on the UI thread (never before this returns) with the file.
    void fetch(const QString& url, Callback done);
    // The same as a coroutine.
    QCoro::Task<Result> download(QString url);
    // Keeps `bytes` as the file of `url`, named with `extension` ("png",
    // without the dot); replaces what was cached for it. The file, or
    // nothing when it could not be written.
    std::optional<QString> store(const QString& url, const QByteArray& bytes,
                                 const QString& extension);
    // The same for the file at `source`, copied off the UI thread (a large
    // picture just sent is not written there).
    QCoro::Task<std::optional<QString>> storeFile(QString url, QString source, QString extension);
    // Forgets the file of `url` (the next use downloads again).
    void remove(const QString& url);

    // Downloads started since construction (one per address in flight).
    [[nodiscard]] int downloadsStarted() const { return downloadsStarted_; }
    [[nodiscard]] int downloadsInFlight() const { return int(inFlight_.size()); }

    // The cache file name of an address without extension (MD5 of it).
    [[nodiscard]] static QString keyOf(const QString& url);

Q_SIGNALS:
    // A file for `url` arrived or was stored.
    void stored(const QString& url, const QString& path);

private:
    struct Entry {
        QString fileName;
        qint64 size = 0;
        qint64 lastUsed = 0;
    };
    void ensureIndex() const;
    void touch(Entry& entry);
    void admit(const QString& key, const QString& fileName, qint64 size);
    void evict(const QString& keep);
    void finish(const QString& url, const Result& result);
    void startDownload(const QString& url);
    QString pathOf(const Entry& entry) const;

    QString dir_;
    qint64 capacity_;
    mutable bool indexed_ = false;
    mutable QHash<QString, Entry> entries_;  // by key
    mutable qint64 total_ = 0;
    qint64 clock_ = 0;
    QNetworkAccessManager* network_ = nullptr;
    QHash<QString, QList<Callback>> inFlight_;  // by address
    int downloadsStarted_ = 0;
};

}  // namespace zelvora::ui
