#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

#include "dev_server_p.h"
#include "object_reply.h"

namespace zelvora {

namespace {

constexpr qint64 kMaxUploadBytes = 512LL * 1024 * 1024;

// The hex HMAC that makes an object address usable without a token until it expires
// (unix seconds); the expiry is signed with the key so it cannot be moved.
QByteArray objectSignature(const QByteArray& secret, const QString& key, qint64 expires) {
    return QMessageAuthenticationCode::hash(key.toUtf8() + '\n' + QByteArray::number(expires),
                                            secret, QCryptographicHash::Sha256)
        .toHex();
}

// Constant time, so a forger learns nothing from how fast a guess is refused.
bool sameBytesInObjectStore(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

QString randomHex(int bytes) {
    QByteArray raw = QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122();
    return QString::fromLatin1(raw.left(bytes).toHex());
}

QString DevServerPrivate::presign(const QString& key) const {
    const qint64 expires = nowMs() / 1000 + presignLifetimeSeconds;
    return origin() + QStringLiteral("/objects/") + key + QStringLiteral("?expires=") +
           QString::number(expires) + QStringLiteral("&signature=") +
           QString::fromLatin1(objectSignature(urlSecret, key, expires));
}

DevServerPrivate::Signature DevServerPrivate::checkSignature(const QString& key,
                                                             const QString& query) const {
    const QUrlQuery q(query);
    const QString given = q.queryItemValue(QStringLiteral("signature"));
    bool ok = false;
    const qint64 expires = q.queryItemValue(QStringLiteral("expires")).toLongLong(&ok);
    if (!ok || given.isEmpty() ||
        !sameBytesInObjectStore(given.toLatin1(), objectSignature(urlSecret, key, expires)))
        return Signature::Invalid;
    return nowMs() / 1000 > expires ? Signature::Expired : Signature::Valid;
}

QString DevServerPrivate::newObjectKey(const QString& category, const QString& userId,
                                       const QString& extension) const {
    QString key = category + '/' + userId + '/' + randomHex(12);
    if (!extension.isEmpty()) key += '.' + extension.toLower();
    return key;
}

HttpReply DevServerPrivate::routeObjects(const HttpRequest& r, const QString& key) {
    static const QRegularExpression safeKey(QStringLiteral("^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$"));
    if (!safeKey.match(key).hasMatch() || key.contains(QLatin1String("..")))
        return apiError(400, QStringLiteral("对象路径无效"));
    if (r.method == "PUT") {
        switch (checkSignature(key, r.query)) {
            case Signature::Invalid:
                return apiError(403, QStringLiteral("上传签名无效"));
            case Signature::Expired:
                return apiError(403, QStringLiteral("上传地址已过期"));
            case Signature::Valid:
                break;
        }
        if (r.body.size() > kMaxUploadBytes)
            return apiError(413, QStringLiteral("文件超出大小限制"));
        // A part belongs to a multipart upload that is still open: once it was
        // completed or aborted, its part addresses take nothing more.
        if (key.startsWith(QLatin1String("parts/")) && !store.upload(key.section('/', 1, 1)))
            return apiError(404, QStringLiteral("上传任务不存在"));
        QByteArray etag;
        if (!store.putObject(key, r.header("content-type"), r.body, &etag))
            return apiError(500, QStringLiteral("对象写入失败"));
        return HttpReply{200, {}, {{"ETag", etag}}};
    }
    if (r.method == "GET" || r.method == "HEAD") {
        QByteArray contentType, etag;
        // Resize and format queries ("x-oss-process") are accepted and the original is served.
        const std::optional<QByteArray> data = store.object(key, &contentType, &etag);
        if (!data) return apiError(404, QStringLiteral("对象不存在"));
        return objectGetReply(r, key, *data, contentType, etag);
    }
    return apiError(405, QStringLiteral("不支持的请求方法"));
}

}  // namespace zelvora
