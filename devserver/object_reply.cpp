/*
 * Turns a stored object's bytes into the HTTP answer for GET and HEAD. objectGetReply decides in a
 * fixed order: a matching ETag, then HEAD, then objects sent without a length, then the Range
 * header. parseObjectRange has three outcomes that select the status: no value gives 200 with
 * everything, an empty range 416, a usable one 206.
 */
#include "object_reply.h"

#include <QList>
#include <QPair>
#include <optional>

#include "http_connection.h"

namespace zelvora {

namespace {

struct ObjectByteRange {
    qint64 first = 0;
    qint64 last = 0;  // inclusive
};

// One range of "bytes=a-b", "bytes=a-" or "bytes=-n" against `size`;
// nothing when the header is not of that form (the whole object is
// answered), an empty range (first > last) when it asks past the end.
std::optional<ObjectByteRange> parseObjectRange(const QByteArray& header, qint64 size) {
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes=") || value.contains(',')) return std::nullopt;
    const QByteArray range = value.mid(6).trimmed();
    const qsizetype dash = range.indexOf('-');
    if (dash < 0) return std::nullopt;
    const QByteArray a = range.left(dash).trimmed();
    const QByteArray b = range.mid(dash + 1).trimmed();
    bool okA = true, okB = true;
    if (a.isEmpty()) {
        // "bytes=-500" asks for the last 500 bytes: of 2000 that is 1500 to 1999. A suffix longer
        // than the object starts at 0, and a zero-byte object gives 0 to -1, which counts as
        // empty.
        const qint64 suffix = b.toLongLong(&okB);
        if (!okB || suffix <= 0) return std::nullopt;
        return ObjectByteRange{std::max<qint64>(0, size - suffix), size - 1};
    }
    const qint64 first = a.toLongLong(&okA);
    const qint64 last = b.isEmpty() ? size - 1 : b.toLongLong(&okB);
    if (!okA || !okB || first < 0) return std::nullopt;
    // Must come before the next check: "bytes=2000-" on 2000 bytes has last = 1999, and would
    // otherwise be ignored instead of answered with 416.
    if (first >= size) return ObjectByteRange{1, 0};
    if (last < first) return std::nullopt;
    return ObjectByteRange{first, std::min(last, size - 1)};
}

}  // namespace

HttpReply objectGetReply(const HttpRequest& r, const QString& key, const QByteArray& data,
                         const QByteArray& contentType, const QByteArray& etag) {
    const qint64 size = data.size();
    QList<QPair<QByteArray, QByteArray>> headers{
        {"Content-Type", contentType.isEmpty() ? "application/octet-stream" : contentType},
        {"ETag", etag},
        {"Accept-Ranges", "bytes"},
        {"Cache-Control", "public, max-age=86400"}};
    if (r.header("if-none-match") == etag) return HttpReply{304, {}, headers};
    const bool unsized = key.startsWith(QLatin1String("unsized/"));
    if (r.method == "HEAD") {
        // The body is left empty, so the size a GET would have is stated by hand.
        if (!unsized) headers.append({"Content-Length", QByteArray::number(size)});
        return HttpReply{200, {}, headers};
    }
    if (unsized) {
        headers.append({QByteArray(kUnsizedReplyHeader), QByteArray("1")});
        return HttpReply{200, data, headers};
    }
    const std::optional<ObjectByteRange> range = parseObjectRange(r.header("range"), size);
    if (!range) return HttpReply{200, data, headers};
    if (range->first > range->last) {
        headers.append({"Content-Range", "bytes */" + QByteArray::number(size)});
        return HttpReply{416, {}, headers};
    }
    headers.append({"Content-Range", "bytes " + QByteArray::number(range->first) + '-' +
                                         QByteArray::number(range->last) + '/' +
                                         QByteArray::number(size)});
    // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes.
    return HttpReply{206, data.mid(range->first, range->last - range->first + 1), headers};
}

}  // namespace zelvora
