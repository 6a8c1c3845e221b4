/*
 * Answers the REST calls and the object addresses in one chain of path and method tests. routeApi
 * handles login and registration first, then a push route where the user is optional, then demands
 * a valid bearer for the rest. Uploads go three ways: one presigned PUT, a multipart upload whose
 * parts are joined on completion, or a form post. The first two hand out signed addresses that
 * come back to routeObjects, which stores the bytes. The store holds users, tokens, objects and
 * open uploads, and so links one request to the next.
 */
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

#include "dev_server_p.h"

namespace zelvora {

namespace {

// Applied to the body of a PUT and to the size declared when a multipart upload begins.
constexpr qint64 kMaxUploadBytes = 512LL * 1024 * 1024;
// Each part costs one address in the init answer. At the default part size the largest file needs
// 52 parts, so this cap bites only when a client asks for small parts.
constexpr int kMaxParts = 1000;

// The category becomes the first segment of an object key, so client text outside this list never
// gets there. "parts" is absent, which keeps finished objects apart from the pieces of multipart
// uploads.
const QStringList kCategories{"images", "videos", "audio", "files", "avatars", "stickers"};

bool parseJsonBody(const HttpRequest& r, QJsonObject* out) {
    if (r.body.trimmed().isEmpty()) {
        *out = {};
        return true;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &error);
    // Arrays and bare values are refused too, and the output object is then left untouched.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return false;
    *out = doc.object();
    return true;
}

QString bearer(const HttpRequest& r) {
    const QByteArray h = r.header("authorization");
    // The scheme is matched with its exact case and one space; anything else counts as no token.
    if (!h.startsWith("Bearer ")) return {};
    return QString::fromLatin1(h.mid(7).trimmed());
}

// An extension becomes part of an object key: letters and digits only.
bool validExtension(const QString& ext) {
    // Empty is allowed and means no extension; newObjectKey then adds no dot.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{0,10}$"));
    return re.match(ext).hasMatch();
}

QString randomHex(int bytes) {
    // Two UUIDs give 32 raw bytes, the most this can return. Each byte becomes two characters, so
    // 12 bytes make 24 characters and 16 make 32.
    QByteArray raw = QUuid::createUuid().toRfc4122() + QUuid::createUuid().toRfc4122();
    return QString::fromLatin1(raw.left(bytes).toHex());
}

// The parts of a multipart/form-data body: name -> (filename, content type, bytes).
struct FormPart {
    // Stays empty for a plain form field.
    QString filename;
    QByteArray contentType;
    QByteArray data;
};

// Walks the body from delimiter to delimiter and succeeds only on reaching the closing one. On
// failure the map may already hold the parts read so far.
bool parseForm(const HttpRequest& r, QMap<QString, FormPart>* out) {
    const QByteArray type = r.header("content-type");
    const int b = type.indexOf("boundary=");
    if (!type.startsWith("multipart/form-data") || b < 0) return false;
    QByteArray boundary = type.mid(b + 9);
    // Drops parameters that follow the boundary, then the quotes around it: "abc" with its quotes
    // has 5 characters, of which the middle 3 are kept.
    if (const int semi = boundary.indexOf(';'); semi >= 0) boundary.truncate(semi);
    if (boundary.startsWith('"')) boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    const QByteArray& body = r.body;
    // Text ahead of the first delimiter is skipped.
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0) return false;
    for (;;) {
        // At the top of each round pos stands on the first dash of a delimiter. Past it come
        // either two dashes, which end the form, or the line break before the part's headers.
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") return true;  // closing delimiter
        pos += 2;                                   // CRLF
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0) return false;
        const QByteArray head = body.mid(pos, headEnd - pos);
        // The line break before a delimiter belongs to the delimiter. Searching for both together
        // keeps it out of the part's data, while line breaks within the data survive.
        const QByteArray separator = QByteArray("\r\n") + delimiter;
        const qsizetype next = body.indexOf(separator, headEnd + 4);
        if (next < 0) return false;
        FormPart part;
        QString name;
        for (const QByteArray& line : head.split('\n')) {
            const QByteArray l = line.trimmed();
            if (l.toLower().startsWith("content-disposition:")) {
                // The word boundary keeps this from matching the tail of filename="...", which
                // would give the part the wrong name when filename comes first.
                static const QRegularExpression nameRe(QStringLiteral("\\bname=\"([^\"]*)\""));
                static const QRegularExpression fileRe(QStringLiteral("filename=\"([^\"]*)\""));
                const QString text = QString::fromUtf8(l);
                name = nameRe.match(text).captured(1);
                part.filename = fileRe.match(text).captured(1);
            } else if (l.toLower().startsWith("content-type:")) {
                part.contentType = l.mid(13).trimmed();
            }
        }
        // The 4 skips the blank line's CRLF CRLF, both in the start and in the length.
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        // A repeated name replaces the earlier part. A part without a name lands under the empty
        // key.
        out->insert(name, part);
        // next points at the CR, so two further on is the delimiter's first dash, as the loop
        // expects.
        pos = next + 2;
    }
}

// The hex HMAC that makes an object address usable without a token.
QByteArray objectSignature(const QByteArray& secret, const QString& key) {
    return QMessageAuthenticationCode::hash(key.toUtf8(), secret, QCryptographicHash::Sha256)
        .toHex();
}

}  // namespace

// The address of a PUT. Without the query it is the address the object is read from, since
// routeObjects asks for a signature on PUT only.
QString DevServerPrivate::presign(const QString& key) const {
    return origin() + QStringLiteral("/objects/") + key + QStringLiteral("?signature=") +
           QString::fromLatin1(objectSignature(urlSecret, key));
}

bool DevServerPrivate::checkSignature(const QString& key, const QString& query) const {
    const QString given = QUrlQuery(query).queryItemValue(QStringLiteral("signature"));
    // The signature is computed again from the key in the path, so one issued for another key does
    // not match.
    return !given.isEmpty() && given.toLatin1() == objectSignature(urlSecret, key);
}

QString DevServerPrivate::newObjectKey(const QString& category, const QString& userId,
                                       const QString& extension) const {
    // For images, user "u1" and "JPG" this gives "images/u1/", 24 hex digits and ".jpg". The
    // random part lets one user store many objects without the names meeting.
    QString key = category + '/' + userId + '/' + randomHex(12);
    if (!extension.isEmpty()) key += '.' + extension.toLower();
    return key;
}

HttpReply DevServerPrivate::routeObjects(const HttpRequest& r, const QString& key) {
    static const QRegularExpression safeKey(QStringLiteral("^[A-Za-z0-9_.-]+(/[A-Za-z0-9_.-]+)*$"));
    // The pattern allows dots, so "images/../x" would pass it; the second test refuses it, along
    // with harmless names such as "a..b".
    if (!safeKey.match(key).hasMatch() || key.contains(QLatin1String("..")))
        return apiError(400, QStringLiteral("对象路径无效"));
    if (r.method == "PUT") {
        // The signature stands in for a login here: no bearer is read on object addresses.
        if (!checkSignature(key, r.query)) return apiError(403, QStringLiteral("上传签名无效"));
        if (r.body.size() > kMaxUploadBytes)
            return apiError(413, QStringLiteral("文件超出大小限制"));
        QByteArray etag;
        if (!store.putObject(key, r.header("content-type"), r.body, &etag))
            return apiError(500, QStringLiteral("对象写入失败"));
        // A multipart client must keep this ETag for each part, because completion compares it
        // with the stored one.
        return HttpReply{200, {}, {{"ETag", etag}}};
    }
    if (r.method == "GET" || r.method == "HEAD") {
        QByteArray contentType, etag;
        // Resize and format queries ("x-oss-process") are accepted and the original is served.
        const std::optional<QByteArray> data = store.object(key, &contentType, &etag);
        if (!data) return apiError(404, QStringLiteral("对象不存在"));
        // Shared by the 304, HEAD and full answers below.
        QList<QPair<QByteArray, QByteArray>> headers{
            {"Content-Type", contentType.isEmpty() ? "application/octet-stream" : contentType},
            {"ETag", etag},
            {"Cache-Control", "public, max-age=86400"}};
        if (r.header("if-none-match") == etag) return HttpReply{304, {}, headers};
        if (r.method == "HEAD") {
            // The body stays empty for HEAD, so the object's size has to be given explicitly.
            headers.append({"Content-Length", QByteArray::number(data->size())});
            return HttpReply{200, {}, headers};
        }
        return HttpReply{200, *data, headers};
    }
    return apiError(405, QStringLiteral("不支持的请求方法"));
}

HttpReply DevServerPrivate::routeApi(const HttpRequest& r, const QString& path,
                                     RecordedRequest& record) {
    const QByteArray& method = r.method;
    QJsonObject body;
    // Only noted here and reported later, route by route, so that a missing login is answered
    // before a malformed body. Multipart bodies are not JSON and are read by parseForm instead.
    const bool jsonOk =
        r.header("content-type").startsWith("multipart/") || parseJsonBody(r, &body);

    // Routes without a bearer.
    if (path == QLatin1String("/api/auth/login") && method == "POST") {
        if (!jsonOk) return apiError(400, QStringLiteral("请求体不是有效的 JSON"));
        const QJsonValue username = body.value("username"), password = body.value("password");
        // The type test comes first because toString turns a number or a missing field into empty
        // text.
        if (!username.isString() || !password.isString() || username.toString().isEmpty() ||
            password.toString().isEmpty())
            return apiError(400, QStringLiteral("请输入用户名和密码"));
        const QString userId = store.checkLogin(username.toString(), password.toString());
        // An empty id is the one sign of failure, and the answer does not say whether the name or
        // the password was wrong.
        if (userId.isEmpty())
            return apiError(400, QStringLiteral("用户名或密码错误"),
                            QStringLiteral("INVALID_CREDENTIALS"));
        const QString deviceId = body.value("deviceId").toString();
        const QString token = store.issueToken(userId, deviceId);
        const QJsonObject user = store.user(userId);
        record.userId = userId;
        // Token and user appear both at the top level and under "data", so the body is built by
        // hand here instead of with apiOk.
        const QJsonObject answer{{"success", true},
                                 {"token", token},
                                 {"user", user},
                                 {"data", QJsonObject{{"token", token}, {"user", user}}},
                                 {"message", QStringLiteral("登录成功")}};
        return HttpReply{200, QJsonDocument(answer).toJson(QJsonDocument::Compact), {}};
    }
    if (path == QLatin1String("/api/auth/register") && method == "POST") {
        if (!jsonOk) return apiError(400, QStringLiteral("请求体不是有效的 JSON"));
        const QJsonValue username = body.value("username"), password = body.value("password");
        if (!username.isString() || !password.isString())
            return apiError(400, QStringLiteral("请输入用户名和密码"));
        // The trimmed name is what gets checked and stored: " ann " registers "ann", and a name of
        // blanks counts as empty.
        const QString name = username.toString().trimmed();
        if (name.isEmpty() || name.size() > 64 || password.toString().isEmpty())
            return apiError(400, QStringLiteral("用户名或密码格式不正确"));
        const QJsonValue displayName = body.value("displayName");
        // Missing and null both mean no display name and reach createUser as empty text; a number
        // or an object is refused.
        if (!displayName.isNull() && !displayName.isUndefined() && !displayName.isString())
            return apiError(400, QStringLiteral("昵称格式不正确"));
        const QJsonValue invite = body.value("inviteCode");
        // A code is judged only if the server has a list and the client sent one; a missing or
        // null code passes.
        if (!inviteCodes.isEmpty() && !invite.isNull() && !invite.isUndefined() &&
            !inviteCodes.contains(invite.toString()))
            return apiError(400, QStringLiteral("邀请码无效"));
        const QString id = store.createUser(name, password.toString(), displayName.toString(),
                                            body.value("avatarUrl").toString());
        // createUser reports a taken name by an empty id. Success returns the user without a
        // token, so the client still has to log in.
        if (id.isEmpty()) return apiError(409, QStringLiteral("用户名已被注册"));
        return apiOk(store.user(id), QStringLiteral("注册成功"));
    }

    // Looked up before it is demanded, because the push route below records the user if there is
    // one.
    const QString userId = store.userForToken(bearer(r));
    // A push binding may be activated from a link before anyone signed in: the
    // bearer is taken when there is one and not required.
    if (path == QLatin1String("/api/push/pushda/active") && method == "POST") {
        record.userId = userId;
        if (!jsonOk) return apiError(400, QStringLiteral("请求体不是有效的 JSON"));
        if (!body.value("bindingUid").isString())
            return apiError(400, QStringLiteral("缺少 bindingUid"));
        return apiOk(QJsonValue::Null);
    }
    // Below this point userId is never empty, and the routes rely on that.
    if (userId.isEmpty()) return apiError(401, QStringLiteral("登录已过期，请重新登录"));
    record.userId = userId;
    if (!jsonOk) return apiError(400, QStringLiteral("请求体不是有效的 JSON"));

    // Hashes the finished body into an ETag and answers 304 without a body when the client already
    // has it. It replaces the reply's headers rather than adding to them, so a header set earlier
    // would be lost.
    auto cacheable = [&r](HttpReply reply, const QByteArray& cacheControl) {
        const QByteArray etag = entityTag(reply.body);
        reply.headers = {{"ETag", etag}, {"Cache-Control", cacheControl}};
        if (r.header("if-none-match") == etag) {
            reply.status = 304;
            reply.body.clear();
        }
        return reply;
    };

    if (path == QLatin1String("/api/auth/delete-account") && method == "DELETE") {
        const QString password = body.value("password").toString();
        // The bearer alone does not delete an account. A missing password reads as empty text and
        // goes through the same check.
        if (!store.checkPassword(userId, password))
            return apiError(400, QStringLiteral("密码错误"), QStringLiteral("WRONG_PASSWORD"));
        store.deleteUser(userId);
        for (int id : sessionIdsOf(userId)) closeSession(id, false);
        return apiOk(QJsonValue::Null, QStringLiteral("账号已注销"));
    }
    if (path == QLatin1String("/api/push/apns-token/clear") && method == "POST")
        return apiOk(QJsonValue::Null);
    if (path == QLatin1String("/api/open/version/check") && method == "GET") {
        const QUrlQuery query(r.query);
        // FullyDecoded resolves percent escapes, so a version sent as "1.2%2B5" is echoed as
        // "1.2+5".
        return apiOk(
            QJsonObject{{"hasUpdate", false},
                        {"forceUpdate", false},
                        {"latestVersion", QStringLiteral(ZELVORA_VERSION)},
                        {"buildNumber", QString::fromLatin1(ZELVORA_BUILD_NUMBER).toInt()},
                        {"downloadUrl", QString()},
                        {"releaseNotes", QString()},
                        {"currentVersion", query.queryItemValue("version", QUrl::FullyDecoded)}});
    }
    if (path.startsWith(QLatin1String("/api/user/")) && method == "GET") {
        // 10 is the length of "/api/user/"; the rest of the path is taken as the id.
        const QJsonObject user = store.user(path.mid(10));
        if (user.isEmpty()) return apiError(404, QStringLiteral("该用户不存在"));
        // A client may reuse a profile for 60 seconds without asking, whereas the friend list
        // below has to be revalidated on every use.
        return cacheable(apiOk(user), "private, max-age=60");
    }
    if (path == QLatin1String("/api/friend/list") && method == "GET")
        return cacheable(apiOk(store.friendList(userId)), "private, no-cache");
    if (path.startsWith(QLatin1String("/api/friend/check/")) && method == "GET") {
        const QString other = path.mid(18);
        return apiOk(QJsonObject{{"isFriend", store.areFriends(userId, other)}});
    }
    if (path == QLatin1String("/api/friend/requests") && method == "GET")
        return apiOk(store.friendRequests(userId));
    if (path == QLatin1String("/api/moments/latest-timestamp") && method == "GET")
        return apiOk(QJsonObject{{"latestTimestamp", 0}});
    if (path == QLatin1String("/api/moments/unread-count") && method == "GET")
        return apiOk(QJsonObject{{"count", 0}});
    if (path == QLatin1String("/api/report") && method == "POST") {
        if (!body.value("targetId").isString() || !body.value("category").isString())
            return apiError(400, QStringLiteral("举报内容不完整"));
        // A failed report still has HTTP status 200: the failure is told in the body, so a client
        // that looks only at the status misses it.
        if (!reportSucceeds)
            return HttpReply{
                200, apiBody(false, QJsonValue::Null, QStringLiteral("举报提交失败")), {}};
        return apiOk(QJsonValue::Null, QStringLiteral("提交成功"));
    }

    // Uploads.
    if (path == QLatin1String("/api/upload/direct/presign") && method == "POST") {
        const QString category = body.value("category").toString();
        const QString ext = body.value("extension").toString();
        if (!kCategories.contains(category)) return apiError(400, QStringLiteral("上传类别无效"));
        if (!validExtension(ext)) return apiError(400, QStringLiteral("文件扩展名无效"));
        const QString key = newObjectKey(category, userId, ext);
        // Nothing is stored yet: the client PUTs the bytes to putUrl and then passes on fileUrl,
        // which is the same address without the signature.
        QJsonObject data{{"putUrl", presign(key)},
                         {"fileUrl", QString(origin() + QStringLiteral("/objects/") + key)}};
        if (category == QLatin1String("images") || category == QLatin1String("videos")) {
            // The suffix follows the extension, as in "x.jpg_thumb". It makes a separate key,
            // which needs a signature of its own.
            const QString thumbKey = key + QStringLiteral("_thumb");
            data.insert("thumbnailPutUrl", presign(thumbKey));
            data.insert("thumbnailUrl", QString(origin() + QStringLiteral("/objects/") + thumbKey));
        }
        return apiOk(data);
    }
    if (path == QLatin1String("/api/upload/multipart/init") && method == "POST") {
        const QString category = body.value("category").toString();
        const QString ext = body.value("extension").toString();
        // A missing or non-integer size becomes -1 and fails the check below, while a missing part
        // size falls back to 10 MiB.
        const qint64 size = body.value("fileSize").toInteger(-1);
        const qint64 partSize = body.value("partSize").toInteger(10485760);
        if (!kCategories.contains(category)) return apiError(400, QStringLiteral("上传类别无效"));
        if (!validExtension(ext)) return apiError(400, QStringLiteral("文件扩展名无效"));
        if (size <= 0 || partSize <= 0) return apiError(400, QStringLiteral("文件大小无效"));
        if (size > kMaxUploadBytes)
            return apiError(413, QStringLiteral("文件超出大小限制 (size exceeds limit)"));
        // Rounds up so that a short last part counts: 25000000 bytes at 10485760 per part give 3,
        // and exactly 20971520 give 2.
        const qint64 parts = (size + partSize - 1) / partSize;
        if (parts > kMaxParts) return apiError(400, QStringLiteral("分片数量过多"));
        const QString uploadId = randomHex(16);
        const QString key = newObjectKey(category, userId, ext);
        // Records owner, key and part count, which complete and abort check the caller against.
        store.createUpload(uploadId, key, userId, body.value("contentType").toString(), int(parts));
        QJsonArray urls;
        // Part numbers start at 1. The parts are ordinary objects named "parts/<uploadId>/<n>",
        // uploaded through routeObjects like any other PUT.
        for (qint64 i = 1; i <= parts; ++i)
            urls.append(presign(QStringLiteral("parts/") + uploadId + '/' + QString::number(i)));
        return apiOk(QJsonObject{{"uploadId", uploadId}, {"key", key}, {"presignedUrls", urls}});
    }
    if ((path == QLatin1String("/api/upload/multipart/complete") ||
         path == QLatin1String("/api/upload/multipart/abort")) &&
        method == "POST") {
        const QString uploadId = body.value("uploadId").toString();
        QString key, owner, contentType;
        int partCount = 0;
        // An unknown upload, another user's upload and a wrong key get the same answer, so the
        // reply does not reveal that someone else's upload exists.
        if (!store.uploadInfo(uploadId, &key, &owner, &contentType, &partCount) ||
            owner != userId || key != body.value("key").toString())
            return apiError(404, QStringLiteral("上传任务不存在"));
        if (path.endsWith(QLatin1String("abort"))) {
            store.removeUpload(uploadId);
            return apiOk(QJsonValue::Null);
        }
        const QJsonArray parts = body.value("parts").toArray();
        // The client must list every part, in order, since entry i is taken as part i + 1: a list
        // starting with number 2 fails at once.
        if (parts.size() != partCount) return apiError(400, QStringLiteral("分片数量不一致"));
        QByteArray whole;
        for (int i = 0; i < partCount; ++i) {
            const QJsonObject part = parts.at(i).toObject();
            if (part.value("partNumber").toInt() != i + 1)
                return apiError(400, QStringLiteral("分片编号不连续"));
            QByteArray etag;
            const std::optional<QByteArray> data = store.object(
                QStringLiteral("parts/") + uploadId + '/' + QString::number(i + 1), nullptr, &etag);
            if (!data) return apiError(400, QStringLiteral("分片缺失: ") + QString::number(i + 1));
            // The client's ETag is compared with that of the stored part, so a part overwritten
            // with other bytes since its upload is noticed.
            if (part.value("etag").toString().toLatin1() != etag)
                return apiError(400, QStringLiteral("分片校验失败: ") + QString::number(i + 1));
            // Done at the first part: with equal parts and a shorter last one, its size times the
            // count covers the whole, so appending need not reallocate.
            if (whole.isEmpty()) whole.reserve(qsizetype(data->size()) * partCount);
            whole.append(*data);
        }
        // Written before the upload is removed, so that after a failed write the client can try to
        // complete it again.
        if (!store.putObject(key, contentType.toLatin1(), whole))
            return apiError(500, QStringLiteral("对象写入失败"));
        store.removeUpload(uploadId);
        const QString url = origin() + QStringLiteral("/objects/") + key;
        return apiOk(QJsonObject{{"url", url}});
    }
    if (path == QLatin1String("/api/upload") && method == "POST") {
        QMap<QString, FormPart> form;
        if (!parseForm(r, &form) || !form.contains("file"))
            return apiError(400, QStringLiteral("缺少上传文件"));
        const QString category = QString::fromUtf8(form.value("category").data);
        if (!kCategories.contains(category)) return apiError(400, QStringLiteral("上传类别无效"));
        const FormPart file = form.value("file");
        // "a.tar.gz" gives "gz". A name without a dot gives the whole name back, which is why
        // equality with the filename means no extension. An unsuitable extension is dropped and
        // the upload goes on.
        QString ext = file.filename.section('.', -1);
        if (ext == file.filename || !validExtension(ext)) ext.clear();
        const QString key = newObjectKey(category, userId, ext);
        // The part's content type may be empty; routeObjects then serves the object as
        // application/octet-stream.
        if (!store.putObject(key, file.contentType, file.data))
            return apiError(500, QStringLiteral("对象写入失败"));
        return apiOk(QJsonObject{{"url", QString(origin() + QStringLiteral("/objects/") + key)}},
                     QStringLiteral("上传成功"));
    }
    // Also reached by a known path with the wrong method.
    return apiError(404, QStringLiteral("接口不存在"));
}

}  // namespace zelvora
