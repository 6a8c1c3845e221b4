// Uploads: presigned PUT addresses, multipart uploads and the form upload.
// The object store itself (PUT/GET under "/objects/") is object_store.cpp.

#include <QJsonArray>
#include <QRegularExpression>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Takes files in three ways: a presigned address for one PUT, a multipart upload in presigned
// pieces, and a form whose bytes arrive in the request itself. In each case the server makes the
// object key, so the client chooses just the category and the extension. A multipart upload is
// recorded at init, its parts land under keys built by partKey, and complete checks them against
// that record before joining them. Abort drops the record instead.
constexpr qint64 kMaxUploadBytes = 512LL * 1024 * 1024;
// As many parts as the object store's multipart protocol allows.
constexpr qint64 kMaxParts = 10000;

const QStringList kCategories{"images", "videos", "audio", "files", "avatars", "stickers"};

// An extension becomes part of an object key: letters and digits only.
bool validExtension(const QString& ext) {
    // An empty extension passes, so files without one can be uploaded.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{0,10}$"));
    return re.match(ext).hasMatch();
}

// The parts of a multipart/form-data body: name -> (filename, content type, bytes).
struct FormPart {
    QString filename;
    QByteArray contentType;
    QByteArray data;
};

// Walks the body from delimiter to delimiter and puts one FormPart per field name into `out`. It
// returns true only on reaching the closing delimiter, so a body cut short is refused as a whole;
// `out` may then already hold some parts.
bool parseForm(const HttpRequest& r, QMap<QString, FormPart>* out) {
    const QByteArray type = r.header("content-type");
    const int b = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || b < 0) return false;
    // 9 is the length of "boundary=". Parameters after a semicolon and surrounding quotes are
    // taken off next, as neither belongs to the delimiter in the body.
    QByteArray boundary = type.mid(b + 9);
    if (const int semi = boundary.indexOf(';'); semi >= 0) boundary.truncate(semi);
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = r.body;
    // Whatever stands before the first delimiter is skipped.
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0) return false;
    for (;;) {
        // At the top of each round `pos` is at the start of a delimiter; the last line of the loop
        // restores this.
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") return true;  // closing delimiter
        pos += 2;                                   // CRLF
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0) return false;
        const QByteArray head = body.mid(pos, headEnd - pos);
        // The line break before a delimiter belongs to the delimiter, not to the data. Searching
        // for both together keeps two extra bytes out of the stored file.
        const QByteArray separator = QByteArray("\r\n") + delimiter;
        const qsizetype next = body.indexOf(separator, headEnd + 4);
        if (next < 0) return false;
        FormPart part;
        QString name;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                // The word boundary keeps this from matching the "name=" inside "filename=".
                static const QRegularExpression nameRe(QStringLiteral("\\bname=\"([^\"]*)\""));
                static const QRegularExpression fileRe(QStringLiteral("filename=\"([^\"]*)\""));
                const QString text = QString::fromUtf8(l);
                name = nameRe.match(text).captured(1);
                part.filename = fileRe.match(text).captured(1);
            } else if (l.toLower().startsWith("content-type:")) {
                part.contentType = l.mid(13).trimmed();
            }
        }
        // headEnd + 4 steps over the blank line that ends the headers. With headEnd at 100 and
        // next at 150, the data is the 46 bytes from 104 to 149.
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        // A repeated field name replaces the earlier part, so the last one counts.
        out->insert(name, part);
        pos = next + 2;
    }
}

QString objectUrl(const DevServerPrivate& server, const QString& key) {
    return server.origin() + QStringLiteral("/objects/") + key;
}

// Init presigns these keys and complete reads them back, so both must build them here. Numbers
// start at 1.
QString partKey(const QString& uploadId, int number) {
    return QStringLiteral("parts/") + uploadId + '/' + QString::number(number);
}

HttpReply presignDirect(RestCall& c) {
    const QString category = c.body.value("category").toString();
    const QString ext = c.body.value("extension").toString();
    if (!kCategories.contains(category)) return apiError(400, QStringLiteral("上传类别无效"));
    if (!validExtension(ext)) return apiError(400, QStringLiteral("文件扩展名无效"));
    const QString key = c.server.newObjectKey(category, c.userId, ext);
    QJsonObject data{{"putUrl", c.server.presign(key)}, {"fileUrl", objectUrl(c.server, key)}};
    if (category == QLatin1String("images") || category == QLatin1String("videos")) {
        // The thumbnail's key is derived from the picture's, so whoever knows the file's address
        // can work out the thumbnail's.
        const QString thumbKey = key + QStringLiteral("_thumb");
        data.insert("thumbnailPutUrl", c.server.presign(thumbKey));
        data.insert("thumbnailUrl", objectUrl(c.server, thumbKey));
    }
    return apiOk(data);
}

HttpReply multipartInit(RestCall& c) {
    const QString category = c.body.value("category").toString();
    const QString ext = c.body.value("extension").toString();
    if (!kCategories.contains(category)) return apiError(400, QStringLiteral("上传类别无效"));
    if (!validExtension(ext)) return apiError(400, QStringLiteral("文件扩展名无效"));
    // Whole numbers only, checked before any arithmetic on them: a part size near the
    // 64-bit limit would overflow the part count below.
    const QJsonValue sizeValue = c.body.value("fileSize");
    const QJsonValue partValue = c.body.value("partSize");
    // A missing part size is fine and gets the default below; one that is present but not a whole
    // number is refused.
    if (!isInteger(sizeValue) || (!partValue.isUndefined() && !isInteger(partValue)))
        return apiError(400, QStringLiteral("文件大小无效"));
    const qint64 size = sizeValue.toInteger();
    const qint64 partSize = partValue.isUndefined() ? 10485760 : partValue.toInteger();
    if (size <= 0 || partSize <= 0 || partSize > kMaxUploadBytes)
        return apiError(400, QStringLiteral("文件大小无效"));
    if (size > kMaxUploadBytes)
        return apiError(413, QStringLiteral("文件超出大小限制 (size exceeds limit)"));
    // Rounds up: 25 MiB in parts of 10 MiB gives 2 full parts and 1 for the rest, so 3. An exact
    // multiple adds nothing.
    const qint64 parts = size / partSize + (size % partSize != 0 ? 1 : 0);
    if (parts > kMaxParts) return apiError(400, QStringLiteral("分片数量过多"));
    const QString uploadId = randomHex(16);
    const QString key = c.server.newObjectKey(category, c.userId, ext);
    // The record holds what complete compares with later: owner, key, number of parts and declared
    // size.
    c.server.store.createUpload(
        uploadId, {key, c.userId, c.body.value("contentType").toString(), int(parts), size});
    QJsonArray urls;
    for (int i = 1; i <= int(parts); ++i) urls.append(c.server.presign(partKey(uploadId, i)));
    return apiOk(QJsonObject{{"uploadId", uploadId}, {"key", key}, {"presignedUrls", urls}});
}

// Complete and abort both name an upload of the caller's.
std::optional<DevStore::Upload> ownUpload(RestCall& c, QString* uploadId) {
    *uploadId = c.body.value("uploadId").toString();
    std::optional<DevStore::Upload> upload = c.server.store.upload(*uploadId);
    // An unknown upload, another user's upload and a wrong key look the same to the caller, so the
    // answer does not reveal which ids exist.
    if (!upload || upload->userId != c.userId || upload->key != c.body.value("key").toString())
        return std::nullopt;
    return upload;
}

HttpReply multipartComplete(RestCall& c) {
    QString uploadId;
    const std::optional<DevStore::Upload> upload = ownUpload(c, &uploadId);
    if (!upload) return apiError(404, QStringLiteral("上传任务不存在"));
    DevStore& store = c.server.store;
    // The whole list is checked before a byte is copied: every part uploaded, named
    // in order with its own tag, and together exactly the size declared at init.
    const QJsonArray parts = c.body.value("parts").toArray();
    if (parts.size() != upload->partCount) return apiError(400, QStringLiteral("分片数量不一致"));
    QStringList keys;
    qint64 total = 0;
    for (int i = 0; i < upload->partCount; ++i) {
        const QJsonObject part = parts.at(i).toObject();
        // A missing or non-numeric part number reads as 0 and so cannot match, since the expected
        // numbers start at 1.
        if (part.value("partNumber").toInt() != i + 1)
            return apiError(400, QStringLiteral("分片编号不连续"));
        QByteArray etag;
        // Size and tag come from the stored object, not from the client's list.
        const std::optional<qint64> size = store.objectSize(partKey(uploadId, i + 1), &etag);
        if (!size) return apiError(400, QStringLiteral("分片缺失: ") + QString::number(i + 1));
        if (part.value("etag").toString().toLatin1() != etag)
            return apiError(400, QStringLiteral("分片校验失败: ") + QString::number(i + 1));
        total += *size;
        keys.append(partKey(uploadId, i + 1));
    }
    // Init records a positive size; a negative one would skip this comparison, which leaves the
    // limit below as the check on the total.
    if (upload->fileSize >= 0 && total != upload->fileSize)
        return apiError(400, QStringLiteral("分片总大小与文件大小不一致"));
    if (total > kMaxUploadBytes) return apiError(413, QStringLiteral("文件超出大小限制"));
    if (!store.putObjectFromParts(upload->key, upload->contentType.toLatin1(), keys))
        return apiError(500, QStringLiteral("对象写入失败"));
    // Reached only after the object was written. After a refusal or a failed write the record
    // stays, and the client can call complete again.
    store.removeUpload(uploadId);
    return apiOk(QJsonObject{{"url", objectUrl(c.server, upload->key)}});
}

HttpReply multipartAbort(RestCall& c) {
    QString uploadId;
    if (!ownUpload(c, &uploadId)) return apiError(404, QStringLiteral("上传任务不存在"));
    c.server.store.removeUpload(uploadId);
    return apiOk(QJsonValue::Null);
}

HttpReply formUpload(RestCall& c) {
    QMap<QString, FormPart> form;
    if (!parseForm(c.request, &form) || !form.contains("file"))
        return apiError(400, QStringLiteral("缺少上传文件"));
    const QString category = QString::fromUtf8(form.value("category").data);
    if (!kCategories.contains(category)) return apiError(400, QStringLiteral("上传类别无效"));
    const FormPart file = form.value("file");
    // Takes the text after the last dot: "photo.tar.gz" gives "gz". Without a dot, section returns
    // the whole name, which the next line recognises and clears.
    QString ext = file.filename.section('.', -1);
    // An unusable extension is dropped here and the file is still stored, whereas the presign and
    // init routes refuse the request.
    if (ext == file.filename || !validExtension(ext)) ext.clear();
    const QString key = c.server.newObjectKey(category, c.userId, ext);
    if (!c.server.store.putObject(key, file.contentType, file.data))
        return apiError(500, QStringLiteral("对象写入失败"));
    return apiOk(QJsonObject{{"url", objectUrl(c.server, key)}}, QStringLiteral("上传成功"));
}

const DevServerModule uploadsModule("uploads", [](DevServerTables& t) {
    t.routes.add("POST", QStringLiteral("/api/upload/direct/presign"), presignDirect);
    t.routes.add("POST", QStringLiteral("/api/upload/multipart/init"), multipartInit);
    t.routes.add("POST", QStringLiteral("/api/upload/multipart/complete"), multipartComplete);
    t.routes.add("POST", QStringLiteral("/api/upload/multipart/abort"), multipartAbort);
    t.routes.add("POST", QStringLiteral("/api/upload"), formUpload);
});

}  // namespace
}  // namespace zelvora
