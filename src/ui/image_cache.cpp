/*
 * Keeps pictures on disk under hashed names, with an in-memory index built from the folder on
 * first use. fetch answers from the index or queues the callback by address; the first caller
 * starts the transfer, whose outcome reaches the waiting callbacks through finish. Downloads,
 * store and storeFile put their file in place first and then call admit, which updates the index
 * and the byte total and evicts old files. The index, the total and the waiting lists have no
 * lock, so they must be used from one thread; worker threads get copies of the paths they need.
 */
#include "ui/image_cache.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent>
#include <memory>

#include "platform/private_files.h"

namespace zelvora::ui {

// One awaited fetch: the callback fills it and says so. (Outside the
// anonymous namespace: a coroutine frame holds it.)
class ImageCacheWait : public QObject {
    Q_OBJECT
public:
    // Starts as a failure, because a default-constructed expected would count as success with an
    // empty path.
    ImageCache::Result result = tl::unexpected(QStringLiteral("下载失败"));
Q_SIGNALS:
    void done();
};

namespace {

// Marks names that are not cache entries. Eviction uses it too, so ensureIndex skips a doomed file
// that was not yet deleted when the process ended.
constexpr const char* kPartMark = ".part-";
// A partial download not written to for this long has no writer any more.
constexpr qint64 kStalePartMs = 60LL * 60 * 1000;

bool isImageCacheWebUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// The extension a downloaded file is named with: the address path's when it
// names a picture kind, else nothing.
QString imageCacheExtensionOf(const QUrl& url) {
    // The query is not part of path(), so "/a/B.PNG?x=1" gives "png", while "/a/view.php" gives
    // nothing.
    const QString suffix = QFileInfo(url.path()).suffix().toLower();
    static const QStringList known{QStringLiteral("jpg"),  QStringLiteral("jpeg"),
                                   QStringLiteral("png"),  QStringLiteral("gif"),
                                   QStringLiteral("webp"), QStringLiteral("bmp")};
    return known.contains(suffix) ? suffix : QString();
}

}  // namespace

// Touches no disk: the folder is created and read at first use. The capacity is at least 1 byte.
ImageCache::ImageCache(QString directory, qint64 capacityBytes, QObject* parent)
    : QObject(parent), dir_(std::move(directory)), capacity_(std::max<qint64>(1, capacityBytes)) {}

// The lists are moved out before the callbacks run, so a callback that asks finds no download in
// flight.
ImageCache::~ImageCache() {
    // Whoever still waits hears that nothing comes.
    const auto waiting = std::exchange(inFlight_, {});
    for (const QList<Callback>& callbacks : waiting)
        for (const Callback& cb : callbacks) cb(tl::unexpected(QStringLiteral("下载已取消")));
}

// Created at first use and not deleted, so it stays usable while other static objects are
// destroyed at exit.
ImageCache& ImageCache::instance() {
    static auto* cache =
        new ImageCache(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                       QStringLiteral("/images"));
    return *cache;
}

// The address is hashed as written, so two spellings of one address are two entries. ensureIndex
// relies on the result being 32 characters long.
QString ImageCache::keyOf(const QString& url) {
    return QString::fromLatin1(
        QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString ImageCache::pathOf(const Entry& entry) const {
    return dir_ + QLatin1Char('/') + entry.fileName;
}

qint64 ImageCache::totalBytes() const {
    // Without this the total would read 0 until some other call had built the index.
    ensureIndex();
    return total_;
}

// Const because totalBytes() needs it; the members it fills are mutable for that reason.
void ImageCache::ensureIndex() const {
    if (indexed_) return;
    // Set before the folder is tried, so a failure is not retried here; the index then starts
    // empty and grows through admit.
    indexed_ = true;
    if (!makePrivateDir(dir_)) return;
    const QFileInfoList files = QDir(dir_).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (name.contains(QLatin1String(kPartMark))) {
            // Left by a download that never finished. A recent one may be
            // another running client's download still under way.
            if (file.lastModified().msecsTo(QDateTime::currentDateTime()) > kStalePartMs)
                QFile::remove(file.absoluteFilePath());
            continue;
        }
        const QString key = name.section(QLatin1Char('.'), 0, 0);
        // A name whose part before the first dot is not 32 characters long was not made by keyOf.
        // Such a file is neither counted nor evicted: "notes.txt" gives "notes", 5 characters.
        if (key.size() != 32) continue;
        if (const auto it = entries_.constFind(key); it != entries_.constEnd()) {
            // Two files of one address: keep the newer.
            QFile::remove(dir_ + QLatin1Char('/') + it->fileName);
            total_ -= it->size;
        }
        // Uses are not written to disk, so after a restart the file's modification time stands in
        // for its last use.
        entries_.insert(key, Entry{name, file.size(), file.lastModified().toMSecsSinceEpoch()});
        total_ += file.size();
    }
}

// The counter separates uses within one millisecond: at time 1000 with clock_ at 4, two new
// entries get 1005 and 1006.
void ImageCache::touch(Entry& entry) {
    // Uses after this run's start order above files found on disk.
    entry.lastUsed = std::max(QDateTime::currentMSecsSinceEpoch(), entry.lastUsed) + (++clock_);
}

std::optional<QString> ImageCache::lookup(const QString& url) {
    if (url.isEmpty()) return std::nullopt;
    ensureIndex();
    const auto it = entries_.find(keyOf(url));
    if (it == entries_.end()) return std::nullopt;
    const QString path = pathOf(*it);
    // The index is not told when another program deletes a file, so the disk is asked before a
    // path is handed out.
    if (!QFileInfo::exists(path)) {
        // Removed behind our back (a cleaner, the user).
        total_ -= it->size;
        entries_.erase(it);
        return std::nullopt;
    }
    touch(*it);
    return path;
}

// Expects the file to be in place under fileName already, with size as its length.
void ImageCache::admit(const QString& key, const QString& fileName, qint64 size) {
    if (const auto it = entries_.constFind(key); it != entries_.constEnd()) {
        // With an equal name the new file has already replaced the old one, and removing it would
        // delete the new picture. With another extension, say .jpg before and .png now, the old
        // file would be left behind.
        if (it->fileName != fileName) QFile::remove(dir_ + QLatin1Char('/') + it->fileName);
        total_ -= it->size;
    }
    Entry entry{fileName, size, 0};
    touch(entry);
    entries_.insert(key, entry);
    total_ += size;
    // The new key is passed along so that the picture just stored is not evicted, even if it is
    // larger than the target by itself.
    evict(key);
}

void ImageCache::evict(const QString& keep) {
    if (total_ <= capacity_) return;
    // Down to nine tenths, so that the next files do not evict one by one.
    const qint64 target = capacity_ / 10 * 9;
    QList<std::pair<qint64, QString>> order;
    order.reserve(entries_.size());
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        if (it.key() != keep) order.append({it->lastUsed, it.key()});
    // Pairs sort by last use first, so the least recently used come to the front; the key breaks
    // ties.
    std::sort(order.begin(), order.end());
    // Unlinking large files is slow: they are renamed out of the way here
    // (their names are free at once) and removed off the UI thread.
    QStringList doomed;
    // Walks the sorted copy, because take() changes entries_ and would upset an iteration over it.
    for (const auto& [used, key] : order) {
        if (total_ <= target) break;
        const Entry entry = entries_.take(key);
        // The random tail keeps this name apart from a part file of the same address.
        const QString gone = dir_ + QLatin1Char('/') + key + QLatin1String(kPartMark) +
                             QUuid::createUuid().toString(QUuid::Id128).left(12);
        // If the rename fails, the file is deleted right here instead.
        if (QFile::rename(pathOf(entry), gone))
            doomed.append(gone);
        else
            QFile::remove(pathOf(entry));
        total_ -= entry.size;
    }
    // The worker gets its own copy of the list and uses no member, so it may outlive the cache.
    if (!doomed.isEmpty()) {
        (void)QtConcurrent::run([doomed] {
            for (const QString& path : doomed) QFile::remove(path);
        });
    }
}

std::optional<QString> ImageCache::store(const QString& url, const QByteArray& bytes,
                                         const QString& extension) {
    if (url.isEmpty() || bytes.size() > kMaxFileBytes) return std::nullopt;
    ensureIndex();
    if (!makePrivateDir(dir_)) return std::nullopt;
    const QString key = keyOf(url);
    QString ext = extension.toLower();
    // Dropping both kinds of slash keeps the file inside dir_: "a/b" becomes "ab".
    ext.remove(QLatin1Char('/'));
    ext.remove(QLatin1Char('\\'));
    const QString fileName = ext.isEmpty() ? key : key + QLatin1Char('.') + ext;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the earlier file and its index entry as they were.
    QSaveFile file(dir_ + QLatin1Char('/') + fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return std::nullopt;
    restrictFile(file.fileName());
    // Admitted before the signal, so a slot that calls lookup finds the picture.
    admit(key, fileName, bytes.size());
    const QString path = dir_ + QLatin1Char('/') + fileName;
    Q_EMIT stored(url, path);
    return path;
}

namespace {

// Copies `source` into the new file `part`; its size, or -1.
qint64 copyIntoPart(const QString& source, const QString& part, qint64 limit) {
    // Runs on a worker thread and works on its arguments and locals alone.
    QFile in(source);
    QFile out(part);
    // NewOnly makes the open fail if the part name exists, so another writer's file is not
    // overwritten.
    if (!in.open(QIODevice::ReadOnly) || in.size() > limit ||
        !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return -1;
    restrictFile(part);
    QByteArray buffer(1024 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    // The limit is checked again while copying, since the source can grow after its size was read.
    // On failure the partial file stays, and the caller removes it.
    for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0; total += n)
        if (total + n > limit || out.write(buffer.constData(), n) != n) return -1;
    return total;
}

}  // namespace

// The strings are taken by value: the coroutine is suspended during the copy, when the caller's
// own strings may be gone.
QCoro::Task<std::optional<QString>> ImageCache::storeFile(QString url, QString source,
                                                          QString extension) {
    if (url.isEmpty()) co_return std::nullopt;
    ensureIndex();
    if (!makePrivateDir(dir_)) co_return std::nullopt;
    const QString key = keyOf(url);
    QString ext = extension.toLower();
    ext.remove(QLatin1Char('/'));
    ext.remove(QLatin1Char('\\'));
    const QString fileName = ext.isEmpty() ? key : key + QLatin1Char('.') + ext;
    const QString path = dir_ + QLatin1Char('/') + fileName;
    const QString part = dir_ + QLatin1Char('/') + key + QLatin1String(kPartMark) +
                         QUuid::createUuid().toString(QUuid::Id128).left(12);
    // The cache can be destroyed while the copy runs; this pointer then becomes null.
    const QPointer<ImageCache> self(this);
    QFuture<qint64> copying = QtConcurrent::run(&copyIntoPart, source, part, kMaxFileBytes);
    const qint64 size = co_await copying;
    // Tested before any member is used again. The path of the part file lives in the coroutine
    // frame, so cleaning up works without the cache. An empty source, size 0, is refused as well.
    if (size <= 0 || !self) {
        QFile::remove(part);
        co_return std::nullopt;
    }
    // QFile::rename does not overwrite, so the earlier file has to go first.
    QFile::remove(path);
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        co_return std::nullopt;
    }
    admit(key, fileName, size);
    Q_EMIT stored(url, path);
    co_return path;
}

// Does not cancel a download in flight; when that one completes, the address is cached again.
void ImageCache::remove(const QString& url) {
    ensureIndex();
    const auto it = entries_.find(keyOf(url));
    if (it == entries_.end()) return;
    QFile::remove(pathOf(*it));
    total_ -= it->size;
    entries_.erase(it);
}

void ImageCache::fetch(const QString& url, Callback done) {
    if (!done) return;
    if (const std::optional<QString> hit = lookup(url)) {
        // Answered from the event loop, like a download, so callers see one order.
        QMetaObject::invokeMethod(
            this, [done = std::move(done), path = *hit] { done(path); }, Qt::QueuedConnection);
        return;
    }
    // Tells whether the address already has a download. It must be read before the next line,
    // where operator[] creates the list.
    const bool started = inFlight_.contains(url);
    inFlight_[url].append(std::move(done));
    if (!started) startDownload(url);
}

QCoro::Task<ImageCache::Result> ImageCache::download(QString url) {
    // Works because fetch does not call back before it returns: a callback run inside fetch would
    // emit done() before the co_await below listens, and the coroutine would not resume.
    auto* wait = new ImageCacheWait;
    ImageCacheWait* guard = wait;
    fetch(url, [guard](const Result& result) {
        guard->result = result;
        Q_EMIT guard->done();
    });
    co_await qCoro(wait, &ImageCacheWait::done);
    Result result = wait->result;
    // Deferred, because the coroutine may have been resumed from inside this object's own done()
    // signal.
    wait->deleteLater();
    co_return result;
}

void ImageCache::finish(const QString& url, const Result& result) {
    // Taken out before the calls, so a callback that fetches the same address again starts a new
    // download instead of joining a list already being answered.
    const QList<Callback> callbacks = inFlight_.take(url);
    for (const Callback& cb : callbacks) cb(result);
}

void ImageCache::startDownload(const QString& url) {
    const QUrl address(url);
    if (!isImageCacheWebUrl(address)) {
        // Queued to keep the promise of fetch that callbacks come after it returns.
        QMetaObject::invokeMethod(
            this, [this, url] { finish(url, tl::unexpected(QStringLiteral("不支持的地址"))); },
            Qt::QueuedConnection);
        return;
    }
    ensureIndex();
    // ensureIndex tries the folder just once, so it is checked again for this download.
    if (!makePrivateDir(dir_)) {
        QMetaObject::invokeMethod(
            this, [this, url] { finish(url, tl::unexpected(QStringLiteral("无法写入缓存"))); },
            Qt::QueuedConnection);
        return;
    }
    // Addresses refused above are not counted.
    ++downloadsStarted_;
    if (!network_) network_ = new QNetworkAccessManager(this);
    // The redirect policy set below follows redirects, except from https to http.
    QNetworkRequest request(address);
    // A plain GET: no cookies, no credentials, no cache of Qt's own.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // A stalled answer ends as a failure rather than a picture that never comes.
    request.setTransferTimeout(kTransferTimeoutMs);

    // Key and extension come from the address asked for, not from where a redirect leads, so a
    // later lookup finds the file.
    const QString key = keyOf(url);
    const QString ext = imageCacheExtensionOf(address);
    // The random tail lets two running clients download the same address without sharing a part
    // file.
    const QString partPath = dir_ + QLatin1Char('/') + key + QLatin1String(kPartMark) +
                             QUuid::createUuid().toString(QUuid::Id128).left(12);
    // The file and the failure text are shared by the handlers below and live as long as the last
    // of them. An empty text means that nothing has gone wrong so far.
    auto part = std::make_shared<QFile>(partPath);
    auto failure = std::make_shared<QString>();
    if (!part->open(QIODevice::WriteOnly | QIODevice::NewOnly))
        *failure = QStringLiteral("无法写入缓存");
    else
        restrictFile(partPath);

    // Sent even if the part file did not open, so that this failure too is cleaned up and reported
    // by the finished handler.
    QNetworkReply* reply = network_->get(request);
    // Aborts are queued: a reply must not be aborted inside its own signals.
    if (!failure->isEmpty())
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, failure] {
        const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString().toLower();
        // A video or a sound is no picture: not worth its download.
        if (type.startsWith(QLatin1String("video/")) || type.startsWith(QLatin1String("audio/"))) {
            *failure = QStringLiteral("不是图片");
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
        // A missing length reads as 0 and passes; the readyRead handler then enforces the limit on
        // the bytes that arrive.
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (length > kMaxFileBytes) {
            *failure = QStringLiteral("图片过大");
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, part, failure] {
        // The abort is queued, so more data can arrive before it takes effect; it is ignored.
        if (!failure->isEmpty()) return;
        const QByteArray chunk = reply->readAll();
        // Checked before writing, so the part file does not grow past the limit.
        if (part->size() + chunk.size() > kMaxFileBytes) {
            *failure = QStringLiteral("图片过大");
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
            return;
        }
        if (part->write(chunk) != chunk.size()) {
            *failure = QStringLiteral("无法写入缓存");
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });
    // With the cache as context this does not run once the cache is gone; the destructor has
    // answered the waiting callbacks by then.
    connect(reply, &QNetworkReply::finished, this, [this, reply, part, failure, url, key, ext] {
        reply->deleteLater();
        // Bytes that came with the end of the transfer may not have been read yet.
        if (failure->isEmpty() && reply->bytesAvailable() > 0) {
            const QByteArray rest = reply->readAll();
            if (part->write(rest) != rest.size()) *failure = QStringLiteral("无法写入缓存");
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        const qint64 written = part->size();
        part->close();
        // A reason set earlier is kept; otherwise the error text of the abort would hide that,
        // say, the picture was too large. A declared length of 5000 with 4200 bytes written counts
        // as incomplete.
        if (failure->isEmpty()) {
            if (reply->error() != QNetworkReply::NoError)
                *failure = reply->errorString();
            else if (status < 200 || status > 299)
                *failure = QStringLiteral("HTTP %1").arg(status);
            else if (declared.isValid() && declared.toLongLong() != written)
                *failure = QStringLiteral("下载不完整");
            else if (written == 0)
                *failure = QStringLiteral("空文件");
        }
        if (!failure->isEmpty()) {
            // The part file goes, while an earlier cached file and its index entry stay untouched.
            part->remove();
            finish(url, tl::unexpected(*failure));
            return;
        }
        const QString fileName = ext.isEmpty() ? key : key + QLatin1Char('.') + ext;
        const QString path = dir_ + QLatin1Char('/') + fileName;
        // Removed first because QFile::rename does not replace an existing file.
        QFile::remove(path);
        if (!part->rename(path)) {
            part->remove();
            finish(url, tl::unexpected(QStringLiteral("无法写入缓存")));
            return;
        }
        // Comes before the signal and the callbacks, so a lookup made from either finds the new
        // file.
        admit(key, fileName, written);
        Q_EMIT stored(url, path);
        finish(url, path);
    });
}

}  // namespace zelvora::ui

#include "image_cache.moc"
