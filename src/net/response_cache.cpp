/*
 * Keeps 200 answers by URL and decides from their headers whether a request can be answered from
 * memory, needs a conditional request or has to go out in full. lookup gives that verdict, store
 * takes in a new answer, and refresh turns a 304 into a full answer using the stored body.
 * entries_, lru_ and totalBytes_ describe the same set, so an entry leaves through remove or
 * clear, which keep the three in step.
 */
#include "net/response_cache.h"

#include <QDateTime>
#include <QLocale>

#include "platform/clock.h"

namespace zelvora {
namespace {

// Empty or unreadable text gives an invalid date. The pattern treats GMT as plain text, so the
// result has to be marked as UTC or it would count as local time.
QDateTime parseHttpDate(const QByteArray& text) {
    const QString s = QString::fromLatin1(text).trimmed();
    if (s.isEmpty()) return {};
    QDateTime dt = QLocale::c().toDateTime(s, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    if (dt.isValid()) dt.setTimeSpec(Qt::UTC);
    return dt;
}

struct CacheControl {
    bool noStore = false;
    bool noCache = false;
    std::optional<qint64> maxAge;
};

// Directives are compared in lower case and unknown ones are skipped. max-age=60 and max-age="60"
// both give 60; a negative or non-numeric value leaves maxAge unset, so Expires gets its turn.
CacheControl parseCacheControl(const QByteArray& value) {
    CacheControl cc;
    for (const QByteArray& raw : value.split(',')) {
        const QByteArray d = raw.trimmed().toLower();
        if (d == "no-store") {
            cc.noStore = true;
        } else if (d == "no-cache" || d.startsWith("no-cache=")) {
            cc.noCache = true;
        } else if (d.startsWith("max-age=")) {
            bool ok = false;
            const qint64 v = d.mid(8).replace('"', "").toLongLong(&ok);
            if (ok && v >= 0) cc.maxAge = v;
        }
    }
    return cc;
}

}  // namespace

// An estimate for the size limits: the URL and the structures around the answer are not counted.
qint64 ResponseCache::entryBytes(const NetResponse& r) {
    qint64 n = r.body.size();
    for (const auto& h : r.headers) n += h.first.size() + h.second.size() + 4;
    return n;
}

// How long the answer may be served without asking; nullopt when it must not
// be stored at all.
std::optional<qint64> ResponseCache::freshnessMs(const NetResponse& r, bool* storable) {
    *storable = false;
    const CacheControl cc = parseCacheControl(r.header("Cache-Control"));
    if (cc.noStore || r.header("Vary").trimmed() == "*") return std::nullopt;
    const bool hasValidator = !r.header("ETag").isEmpty() || !r.header("Last-Modified").isEmpty();
    qint64 fresh = 0;
    if (cc.maxAge) {
        fresh = *cc.maxAge * 1000;
    } else if (const QDateTime expires = parseHttpDate(r.header("Expires")); expires.isValid()) {
        // Expires is measured against the server's own Date, so a difference between its clock and
        // the local one cancels out. Local time stands in when Date is missing or unreadable.
        QDateTime date = parseHttpDate(r.header("Date"));
        if (!date.isValid())
            date = QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs(), Qt::UTC);
        fresh = qMax<qint64>(0, date.msecsTo(expires));
    }
    // no-cache still allows storing, but zero freshness makes lookup ask the server first.
    if (cc.noCache) fresh = 0;
    bool okAge = false;
    const qint64 age = r.header("Age").trimmed().toLongLong(&okAge);
    // Time already spent in caches on the way counts against the answer: max-age=60 with Age 20
    // leaves 40000 ms.
    if (okAge && age > 0) fresh = qMax<qint64>(0, fresh - age * 1000);
    // Without freshness or a validator the entry could be neither served nor revalidated.
    if (fresh <= 0 && !hasValidator) return std::nullopt;
    *storable = true;
    return fresh;
}

ResponseCache::Lookup ResponseCache::lookup(const QString& url) {
    Lookup out;
    auto it = entries_.find(url);
    if (it == entries_.end()) return out;
    const qint64 age = Clock::current().nowMs() - it->storedAtMs;
    // The limit also ends entries that are still fresh: max-age=600 is dropped after 300 seconds.
    // A negative age means the clock was set back, which makes the stored time meaningless.
    if (age > kMaxStaleMs || age < 0) {
        remove(url);
        return out;
    }
    touch(*it, url);
    if (age < it->freshForMs) {
        out.kind = Kind::Fresh;
        out.response = it->response;
        out.response.fromCache = true;
        return out;
    }
    const QByteArray etag = it->response.header("ETag");
    const QByteArray modified = it->response.header("Last-Modified");
    if (etag.isEmpty() && modified.isEmpty()) {
        remove(url);
        return out;
    }
    out.kind = Kind::Revalidate;
    if (!etag.isEmpty()) out.validators.append({"If-None-Match", etag});
    if (!modified.isEmpty()) out.validators.append({"If-Modified-Since", modified});
    return out;
}

bool ResponseCache::store(const QString& url, const NetResponse& response) {
    // Other answers leave a stored entry alone, while a 200 that may not be kept removes it below.
    if (response.status != 200 || response.error != HttpErrorKind::None) return false;
    bool storable = false;
    const std::optional<qint64> fresh = freshnessMs(response, &storable);
    const qint64 bytes = entryBytes(response);
    if (!storable || !fresh || bytes > kMaxEntryBytes || bytes > maxTotalBytes_) {
        remove(url);
        return false;
    }
    // The old entry goes first; a plain insert over it would leave its list node and its bytes
    // behind.
    remove(url);
    lru_.push_front(url);
    Entry e;
    e.response = response;
    e.response.fromCache = false;
    e.storedAtMs = Clock::current().nowMs();
    e.freshForMs = *fresh;
    e.bytes = bytes;
    e.lru = lru_.begin();
    entries_.insert(url, e);
    totalBytes_ += bytes;
    evict();
    return true;
}

std::optional<NetResponse> ResponseCache::refresh(const QString& url,
                                                  const NetResponse& notModified) {
    auto it = entries_.find(url);
    if (it == entries_.end() || notModified.status != 304) return std::nullopt;
    NetResponse merged = it->response;
    // The 304's headers replace the stored ones of the same name.
    for (const auto& h : notModified.headers) {
        const QByteArray name = h.first.toLower();
        // These headers describe the 304 message itself, not the stored body.
        if (name == "content-length" || name == "transfer-encoding" || name == "connection")
            continue;
        merged.headers.removeIf([&](const auto& old) { return old.first.toLower() == name; });
        merged.headers.append(h);
    }
    merged.status = 200;
    merged.error = HttpErrorKind::None;
    bool storable = false;
    const std::optional<qint64> fresh = freshnessMs(merged, &storable);
    if (storable && fresh) {
        totalBytes_ -= it->bytes;
        it->response = merged;
        it->bytes = entryBytes(merged);
        totalBytes_ += it->bytes;
        it->freshForMs = *fresh;
        it->storedAtMs = Clock::current().nowMs();
        touch(*it, url);
        // merged is a copy, so it can still be returned when evict drops this very entry.
        evict();
    } else {
        remove(url);
    }
    merged.fromCache = true;
    return merged;
}

void ResponseCache::remove(const QString& url) {
    auto it = entries_.find(url);
    if (it == entries_.end()) return;
    totalBytes_ -= it->bytes;
    // When evict calls, url refers to this list node, so it must not be read after the erase.
    lru_.erase(it->lru);
    entries_.erase(it);
}

void ResponseCache::clear() {
    entries_.clear();
    lru_.clear();
    totalBytes_ = 0;
}

void ResponseCache::touch(Entry& e, const QString& url) {
    lru_.erase(e.lru);
    lru_.push_front(url);
    e.lru = lru_.begin();
}

void ResponseCache::evict() {
    while (totalBytes_ > maxTotalBytes_ && !lru_.empty()) remove(lru_.back());
}

}  // namespace zelvora
