#pragma once

#include <QHash>
#include <QString>
#include <list>

#include "net/http_types.h"

namespace zelvora {

// In-memory HTTP cache of GET answers keyed by URL: served while fresh under
// the server's Cache-Control/Expires, revalidated with ETag/Last-Modified
// otherwise, and never used once 5 minutes passed since it was stored or last
// refreshed. Entries above 2 MiB are not kept; the whole store stays under
// 50 MiB, least recently used first out. Time comes from the clock seam.
class ResponseCache {
public:
    static constexpr qint64 kMaxEntryBytes = 2 * 1024 * 1024;
    static constexpr qint64 kMaxTotalBytes = 50 * 1024 * 1024;
    static constexpr qint64 kMaxStaleMs = 5 * 60 * 1000;

    enum class Kind { Miss, Fresh, Revalidate };
    struct Lookup {
        Kind kind = Kind::Miss;
        NetResponse response;   // Fresh: the stored answer
        HeaderList validators;  // Revalidate: If-None-Match / If-Modified-Since
    };

    explicit ResponseCache(qint64 maxTotalBytes = kMaxTotalBytes) : maxTotalBytes_(maxTotalBytes) {}

    Lookup lookup(const QString& url);
    // Stores a 200 answer when its headers allow it; returns whether it did.
    bool store(const QString& url, const NetResponse& response);
    // Completes a 304 from the stored answer (headers merged, clock restarted).
    std::optional<NetResponse> refresh(const QString& url, const NetResponse& notModified);
    void remove(const QString& url);
    void clear();

    int count() const { return static_cast<int>(entries_.size()); }
    qint64 totalBytes() const { return totalBytes_; }

private:
    struct Entry {
        NetResponse response;
        qint64 storedAtMs = 0;
        qint64 freshForMs = 0;  // 0: must revalidate
        qint64 bytes = 0;
        std::list<QString>::iterator lru;
    };
    static qint64 entryBytes(const NetResponse& r);
    static std::optional<qint64> freshnessMs(const NetResponse& r, bool* storable);
    void touch(Entry& e, const QString& url);
    void evict();

    QHash<QString, Entry> entries_;
    std::list<QString> lru_;  // front = most recently used
    qint64 totalBytes_ = 0;
    qint64 maxTotalBytes_;
};

}  // namespace zelvora
