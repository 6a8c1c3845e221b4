// Moments: posts with pictures, likes and comments, the timeline of a user and
// their friends, the badge counters, the cover, and the privacy switches per
// friend and overall.

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Serves the REST side of posts: handlers take a RestCall, validate its body, query or path tail,
// then read or write the shared DevStore and wrap the result as an HttpReply. Deleting a post and
// changing a profile also push frames to connected users after the store has accepted the write.
// The second half fills the same store without requests: loadMomentsSeed builds posts from JSON,
// and the DevServer methods add one or many posts for a known user. Pictures must be stored as
// objects before a post refers to them, and the generators do that first.
const QStringList kMomentRanges{"none", "3days", "7days", "30days", "all"};
// The publish page's limit on a post's text, in characters.
constexpr int kMomentTextMax = 2000;

// Answers that change with every write are never kept by a client cache.
HttpReply momentsNoStore(HttpReply reply) {
    reply.headers.append({QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store")});
    return reply;
}

// A refusal in the body, not in the HTTP status: the client sees 200 and has to read "success".
// The handlers use apiError where the status itself should say 4xx.
HttpReply momentsRefused(const QString& message) {
    return HttpReply{200,
                     QJsonDocument(QJsonObject{{"success", false}, {"message", message}})
                         .toJson(QJsonDocument::Compact),
                     {}};
}

int momentsQueryInt(const RestCall& c, const char* key, int fallback) {
    bool ok = false;
    const int v = QUrlQuery(c.request.query).queryItemValue(QLatin1String(key)).toInt(&ok);
    // Text that is no number and negative values both give the fallback, so callers clamp only
    // what is left: size=-5 yields 10, size=0 yields 0 and is clamped to 1, size=500 is clamped to
    // 50.
    return ok && v >= 0 ? v : fallback;
}

HttpReply momentsRelation(RestCall& c) {
    if (c.tail.isEmpty() || c.server.store.user(c.tail).isEmpty())
        return apiError(404, QStringLiteral("该用户不存在"));
    const DevStore::MomentsRelation r = c.server.store.momentsRelation(c.userId, c.tail);
    return momentsNoStore(apiOk(
        QJsonObject{{"hideMyMoments", r.hideMyMoments}, {"hideHisMoments", r.hideHisMoments}}));
}

HttpReply setMomentsRelation(RestCall& c) {
    const QString target = c.body.value("targetUserId").toString();
    const QJsonValue hideMy = c.body.value("hideMyMoments");
    const QJsonValue hideHis = c.body.value("hideHisMoments");
    // Both switches must be present on each call, because the pair is written as a whole; a
    // missing one would otherwise read as false and quietly turn that switch off.
    if (!hideMy.isBool() || !hideHis.isBool())
        return apiError(400, QStringLiteral("hideMyMoments 与 hideHisMoments 必须是布尔值"));
    // Users have no relation with themselves, so the caller's own id is answered like an unknown
    // one.
    if (target.isEmpty() || target == c.userId || c.server.store.user(target).isEmpty())
        return apiError(404, QStringLiteral("该用户不存在"));
    c.server.store.setMomentsRelation(c.userId, target,
                                      DevStore::MomentsRelation{hideMy.toBool(), hideHis.toBool()});
    return apiOk(QJsonValue(), QStringLiteral("设置成功"));
}

HttpReply setMomentsGlobal(RestCall& c) {
    const QString range = c.body.value("momentsVisibility").toString();
    if (!kMomentRanges.contains(range)) return apiError(400, QStringLiteral("可见范围无效"));
    c.server.store.setMomentsRange(c.userId, range);
    return apiOk(QJsonValue(), QStringLiteral("设置成功"));
}

HttpReply momentsTimeline(RestCall& c) {
    const int size = std::clamp(momentsQueryInt(c, "size", 10), 1, 50);
    bool more = false;
    const QJsonArray list =
        c.server.store.timeline(c.userId, momentsQueryInt(c, "page", 0), size, &more);
    return momentsNoStore(apiOk(QJsonObject{{"moments", list}, {"hasMore", more}}));
}

HttpReply momentsOfUser(RestCall& c) {
    if (c.tail.isEmpty() || c.server.store.user(c.tail).isEmpty())
        return apiError(404, QStringLiteral("该用户不存在"));
    const int size = std::clamp(momentsQueryInt(c, "size", 10), 1, 50);
    // Both ids are passed: the signed-in viewer first, then the user whose posts are listed.
    return momentsNoStore(
        apiOk(c.server.store.userMoments(c.userId, c.tail, momentsQueryInt(c, "page", 0), size)));
}

// An object stored on this server, addressed over http(s) as its uploads hand out.
bool isOwnObjectUrl(const DevServerPrivate& server, const QJsonValue& value) {
    if (!value.isString()) return false;
    // Strict parsing makes a malformed address invalid instead of letting QUrl repair it.
    const QUrl url(value.toString(), QUrl::StrictMode);
    const QUrl origin(server.origin());
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    // Host and port must equal this server's origin while the scheme may be either http or https.
    // QUrl::port() gives -1 when no port is written, so a port spelled out on one side only
    // doesn't match.
    if (url.host() != origin.host() || url.port() != origin.port() || !url.userInfo().isEmpty())
        return false;
    const QString path = url.path();
    const QLatin1String prefix("/objects/");
    if (!path.startsWith(prefix) || path.contains(QLatin1String("/../"))) return false;
    // What follows the prefix is the object key: "/objects/a/b.jpg" asks for "a/b.jpg". An address
    // of the right form still fails when no such object is stored.
    return server.store.objectSize(path.mid(prefix.size())).has_value();
}

HttpReply publishMoment(RestCall& c) {
    const QJsonValue contentValue = c.body.value("content");
    // Absent and null both count as no text, which is fine for a post with pictures only.
    if (!contentValue.isUndefined() && !contentValue.isNull() && !contentValue.isString())
        return apiError(400, QStringLiteral("内容必须是文本"));
    const QString content = contentValue.toString();
    const QJsonArray medias = c.body.value("medias").toArray();
    // Text is trimmed only for this test; it is stored with its spaces. A "medias" value that is
    // not an array reads as an empty list.
    if (content.trimmed().isEmpty() && medias.isEmpty())
        return apiError(400, QStringLiteral("内容不能为空"));
    if (content.size() > kMomentTextMax)
        return apiError(400, QStringLiteral("内容不能超过%1个字").arg(kMomentTextMax));
    if (medias.size() > 9) return apiError(400, QStringLiteral("最多九张图片"));
    // Every picture is checked before anything is stored, so one bad address refuses the whole
    // post. An entry that is no object has an undefined url and is refused too; the thumbnail may
    // be absent or null.
    for (const QJsonValue& media : medias) {
        const QJsonObject item = media.toObject();
        const QJsonValue thumbnail = item.value("thumbnailUrl");
        if (!isOwnObjectUrl(c.server, item.value("url")) ||
            (!thumbnail.isUndefined() && !thumbnail.isNull() &&
             !isOwnObjectUrl(c.server, thumbnail)))
            return apiError(400, QStringLiteral("图片地址无效"));
    }
    const QString id = c.server.store.addMoment(c.userId, content, medias, c.body.value("location"),
                                                c.body.value("visibilityType").toString(), 0);
    return apiOk(QJsonObject{{"momentId", id}}, QStringLiteral("发表成功"));
}

HttpReply addMomentComment(RestCall& c) {
    const QString momentId = c.body.value("momentId").toString();
    const QString content = c.body.value("content").toString();
    if (content.trimmed().isEmpty()) return apiError(400, QStringLiteral("评论不能为空"));
    const QString id = c.server.store.addMomentComment(c.userId, momentId, content,
                                                       c.body.value("replyToUserId").toString());
    // The store reports failure as an empty id, which is answered as a post that doesn't exist.
    if (id.isEmpty()) return momentsRefused(QStringLiteral("动态不存在"));
    return apiOk(QJsonObject{{"commentId", id}}, QStringLiteral("评论成功"));
}

HttpReply deleteMomentComment(RestCall& c) {
    // The caller's id goes along with the comment id, and the store decides whether this user may
    // delete it; a false result is answered as no permission.
    if (!c.server.store.deleteMomentComment(c.userId, c.tail))
        return momentsRefused(QStringLiteral("无权删除该评论"));
    return apiOk(QJsonValue(), QStringLiteral("删除成功"));
}

HttpReply deleteMoment(RestCall& c) {
    // The author is read before the deletion, because the list of people to tell is built from it
    // once the post is gone.
    const QString author = c.server.store.momentAuthor(c.tail);
    if (!c.server.store.deleteMoment(c.userId, c.tail))
        return momentsRefused(QStringLiteral("无权删除该动态"));
    // The author's sessions and the friends who may have it on screen.
    const QJsonObject frame{{"type", "moment_deleted"},
                            {"data", QJsonObject{{"momentId", c.tail}}}};
    QStringList told = c.server.store.friendIds(author);
    told.append(author);
    // The author is appended to the friends since friendIds is asked for the friends only; the
    // frame goes out only after a successful deletion.
    for (const QString& user : told) c.server.q->pushToUser(user, frame);
    return apiOk(QJsonValue(), QStringLiteral("删除成功"));
}

// "<id>/like" and "<id>/unlike".
HttpReply likeOrUnlike(RestCall& c) {
    // Splits at the last slash: "m1/like" gives the post "m1" and the action "like". "/like" has
    // its slash at 0, hence no post id, and gets a 404 like a tail without any slash.
    const qsizetype slash = c.tail.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return apiError(404, QStringLiteral("未找到"));
    const QString action = c.tail.mid(slash + 1);
    if (action != QLatin1String("like") && action != QLatin1String("unlike"))
        return apiError(404, QStringLiteral("未找到"));
    if (!c.server.store.likeMoment(c.userId, c.tail.left(slash), action == QLatin1String("like")))
        return momentsRefused(QStringLiteral("动态不存在"));
    return apiOk(QJsonValue(), QStringLiteral("ok"));
}

// The profile and the moments settings of the signed-in user. A key that is
// null or absent leaves its field as it is (an avatar-only change keeps the
// name). A profile change reaches the user's own sessions as "userInfo";
// friends read it on their next profile or list request.
HttpReply updateUser(RestCall& c) {
    constexpr int kMaxDisplayName = 30;
    constexpr int kMaxBio = 200;
    DevStore::ProfileChange change;
    // Returns false only for a value of the wrong type. An absent or null key leaves the optional
    // unset, while an empty string sets it and so counts as a requested change.
    const auto text = [&c](const char* key, std::optional<QString>& into) {
        const QJsonValue v = c.body.value(QLatin1String(key));
        if (v.isNull() || v.isUndefined()) return true;
        if (!v.isString()) return false;
        into = v.toString();
        return true;
    };
    if (!text("displayName", change.displayName) || !text("bio", change.bio) ||
        !text("avatarUrl", change.avatarUrl))
        return momentsRefused(QStringLiteral("参数格式错误"));
    if (change.displayName && change.displayName->size() > kMaxDisplayName)
        return momentsRefused(QStringLiteral("昵称不能超过30个字符"));
    if (change.bio && change.bio->size() > kMaxBio)
        return momentsRefused(QStringLiteral("个性签名不能超过200个字符"));
    const QJsonValue gender = c.body.value("gender");
    if (!gender.isNull() && !gender.isUndefined()) {
        // Compared as a double before the conversion, so 0.5 is refused here instead of being
        // turned into an integer.
        if (!gender.isDouble() || (gender.toDouble() != 0 && gender.toDouble() != 1))
            return momentsRefused(QStringLiteral("性别无效"));
        change.gender = gender.toInt();
    }
    const QJsonValue range = c.body.value("momentsVisibility");
    // A range that isn't text is ignored, as is such a cover; only a text outside the list is
    // refused.
    if (range.isString() && !kMomentRanges.contains(range.toString()))
        return momentsRefused(QStringLiteral("无效的可见范围"));
    const QJsonValue cover = c.body.value("momentsBgUrl");
    if (cover.isString()) c.server.store.setMomentsCover(c.userId, cover.toString());
    if (range.isString()) c.server.store.setMomentsRange(c.userId, range.toString());
    if (c.server.store.updateProfile(c.userId, change)) {
        // Read again after the update, so the frames carry the stored profile including the fields
        // this request left alone.
        const QJsonObject me = c.server.store.user(c.userId);
        c.server.q->pushToUser(c.userId, QJsonObject{{"type", "userInfo"}, {"data", me}});
        // Everyone who shows this user hears the new name and picture.
        const QJsonObject news{{"type", "profile_updated"},
                               {"data", QJsonObject{{"userId", c.userId},
                                                    {"displayName", me.value("displayName")},
                                                    {"avatarUrl", me.value("avatarUrl")}}}};
        for (const QString& other : c.server.store.acquaintances(c.userId))
            c.server.q->pushToUser(other, news);
    }
    return apiOk(QJsonValue(), QStringLiteral("更新成功"));
}

const DevServerModule momentsModule("moments", [](DevServerTables& t) {
    t.routes.addPrefix("GET", QStringLiteral("/api/moments/privacy/relation/"), momentsRelation);
    t.routes.add("POST", QStringLiteral("/api/moments/privacy/relation"), setMomentsRelation);
    t.routes.add("POST", QStringLiteral("/api/moments/privacy/global"), setMomentsGlobal);
    t.routes.add("GET", QStringLiteral("/api/moments/latest-timestamp"), [](RestCall& c) {
        DevStore& s = c.server.store;
        // A badge set for the user takes precedence over the value worked out from the posts; the
        // unread count below follows the same rule.
        const qint64 latest = s.hasMomentsBadge(c.userId) ? s.momentsBadge(c.userId).latestTimestamp
                                                          : s.momentsLatest(c.userId);
        return momentsNoStore(apiOk(QJsonObject{{"latestTimestamp", latest}}));
    });
    t.routes.add("GET", QStringLiteral("/api/moments/unread-count"), [](RestCall& c) {
        DevStore& s = c.server.store;
        const qint64 count = s.hasMomentsBadge(c.userId) ? s.momentsBadge(c.userId).unreadCount
                                                         : s.momentsUnread(c.userId);
        return momentsNoStore(apiOk(QJsonObject{{"count", count}}));
    });
    t.routes.add("POST", QStringLiteral("/api/moments/unread-count/clear"), [](RestCall& c) {
        c.server.store.clearMomentsUnread(c.userId);
        return apiOk(QJsonValue(), QStringLiteral("ok"));
    });
    t.routes.add("GET", QStringLiteral("/api/moments/timeline"), momentsTimeline);
    t.routes.addPrefix("GET", QStringLiteral("/api/moments/user/"), momentsOfUser);
    t.routes.add("POST", QStringLiteral("/api/moments/publish"), publishMoment);
    t.routes.add("POST", QStringLiteral("/api/moments/comment"), addMomentComment);
    t.routes.addPrefix("DELETE", QStringLiteral("/api/moments/comment/"), deleteMomentComment);
    // This prefix also covers the comment paths: for "/api/moments/comment/c5" the longer prefix
    // has to be chosen, or deleteMoment would get "comment/c5" as a post id.
    t.routes.addPrefix("DELETE", QStringLiteral("/api/moments/"), deleteMoment);
    // Likewise covers "publish" and "comment", which must reach their exact routes; likeOrUnlike
    // would answer them with 404.
    t.routes.addPrefix("POST", QStringLiteral("/api/moments/"), likeOrUnlike);
    t.routes.add("POST", QStringLiteral("/api/user/update"), updateUser);
});

// A copy of a fixture picture that differs in a comment segment only, so
// every generated post has pictures of its own.
QByteArray momentsDistinctJpeg(const QByteArray& jpeg, const QString& mark) {
    const QByteArray text = mark.toUtf8();
    QByteArray segment("\xFF\xFE", 2);
    // A JPEG segment length counts its own two bytes but not the marker, high byte first: a 6-byte
    // mark gives 8, written as 00 08. The text must therefore fit in 65533 bytes.
    const int length = int(text.size()) + 2;
    segment.append(char((length >> 8) & 0xFF));
    segment.append(char(length & 0xFF));
    segment.append(text);
    QByteArray out = jpeg;
    // The start-of-image marker takes the first two bytes and must stay in front; the picture data
    // behind is untouched, so the copy looks the same while its bytes differ.
    out.insert(2, segment);  // right after the start-of-image marker
    return out;
}

// A seeded picture: a media fixture by name, or "name#k" for tile k (0-8) of that
// picture cut into a 3 x 3 grid, stored once as its own JPEG.
QString momentsSeedPicture(DevServer& server, const QString& pictureName) {
    const qsizetype hash = pictureName.indexOf(QLatin1Char('#'));
    // Without '#' the whole fixture is used. All failures below return an empty string, which
    // loadMomentsSeed takes as a broken seed.
    if (hash < 0) return server.putMediaFixture(pictureName);
    const QString name = pictureName.left(hash);
    bool ok = false;
    const int tile = pictureName.mid(hash + 1).toInt(&ok);
    if (!ok || tile < 0 || tile > 8) return {};
    const QImage whole = QImage::fromData(DevServer::mediaFixture(name));
    if (whole.isNull()) return {};
    // Integer division drops up to two pixel columns at the right and rows at the bottom, so all
    // nine tiles have the same size.
    const int w = whole.width() / 3, h = whole.height() / 3;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Tiles count row by row: tile 5 is column 2, row 1, so in a 300 x 300 picture it is the 100 x
    // 100 area at (200, 100).
    if (!whole.copy((tile % 3) * w, (tile / 3) * h, w, h).save(&buffer, "JPEG", 85)) return {};
    // The key is made from the fixture name and tile number, so the same tile used in several
    // posts keeps one key.
    return server.putObject(QStringLiteral("seed/moments/%1-%2.jpg").arg(name).arg(tile), jpeg,
                            QByteArrayLiteral("image/jpeg"));
}

}  // namespace

// The "moments" section of a seed: [{"from", "content", "minutesAgo", "pictures":
// [fixture or "fixture#k"], "likes": [user...], "comments": [{"from", "content",
// "replyTo"?, "picture"?}]}]. A comment's picture becomes a last line holding its
// address. Likes and comments are stored in the listed order.
bool loadMomentsSeed(DevServer& server, DevServerPrivate& d, const QJsonArray& moments) {
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QJsonValue& v : moments) {
        const QJsonObject m = v.toObject();
        const QString author = server.userIdByName(m.value("from").toString());
        if (author.isEmpty()) return false;
        QJsonArray medias;
        for (const QJsonValue& p : m.value("pictures").toArray()) {
            const QString url = momentsSeedPicture(server, p.toString());
            if (url.isEmpty()) return false;
            medias.append(
                QJsonObject{{"url", url}, {"type", "IMAGE"}, {"sortOrder", int(medias.size())}});
        }
        const QString id = d.store.addMoment(author, m.value("content").toString(), medias,
                                             QJsonValue(QJsonValue::Null), QStringLiteral("PUBLIC"),
                                             now - m.value("minutesAgo").toInteger(0) * 60'000);
        for (const QJsonValue& l : m.value("likes").toArray()) {
            const QString liker = server.userIdByName(l.toString());
            if (liker.isEmpty() || !d.store.likeMoment(liker, id, true)) return false;
        }
        for (const QJsonValue& c : m.value("comments").toArray()) {
            const QJsonObject comment = c.toObject();
            const QString from = server.userIdByName(comment.value("from").toString());
            QString replyTo;
            // An absent "replyTo" makes a plain comment, but one that names an unknown user fails
            // the seed instead of losing its target.
            if (comment.contains("replyTo")) {
                replyTo = server.userIdByName(comment.value("replyTo").toString());
                if (replyTo.isEmpty()) return false;
            }
            QString content = comment.value("content").toString();
            if (comment.contains("picture")) {
                const QString url = momentsSeedPicture(server, comment.value("picture").toString());
                if (url.isEmpty()) return false;
                // The line break is added only after text, so a comment with just a picture
                // consists of the address alone.
                content += (content.isEmpty() ? QString() : QStringLiteral("\n")) + url;
            }
            // The author of the comment is checked only here, after its picture may already have
            // been stored.
            if (from.isEmpty() || d.store.addMomentComment(from, id, content, replyTo).isEmpty())
                return false;
        }
    }
    return true;
}

QString DevServer::addMoment(const QString& userId, const QString& content,
                             const QJsonArray& medias, qint64 createdAtMs) {
    // An unknown user gives an empty id and stores nothing; the store call below is reached only
    // for existing users.
    if (d->store.user(userId).isEmpty()) return {};
    return d->store.addMoment(userId, content, medias, QJsonValue(QJsonValue::Null),
                              QStringLiteral("PUBLIC"), createdAtMs);
}

QStringList DevServer::addMoments(const QString& userId, int n, bool withPictures) {
    QStringList ids;
    if (d->store.user(userId).isEmpty()) return ids;
    // The fixture is loaded once and reused for every picture; momentsDistinctJpeg gives each copy
    // its own bytes.
    const QByteArray base = withPictures ? mediaFixture(QStringLiteral("trail.jpg")) : QByteArray();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The object lives until the function returns, so the transaction spans the whole loop instead
    // of one per post.
    const DevStore::Transaction tx(d->store);
    for (int i = 0; i < n; ++i) {
        QJsonArray medias;
        // The number of pictures cycles from 1 to 9: post 0 has one, post 8 has nine, post 9 has
        // one again.
        const int pictures = withPictures ? 1 + (i % 9) : 0;
        for (int k = 0; k < pictures; ++k) {
            // User, post index and picture index make the key unique within a call. A later call
            // for the same user starts again at 0 and so uses the same keys.
            const QString key = QStringLiteral("moments/%1/%2-%3.jpg").arg(userId).arg(i).arg(k);
            const QString url = putObject(
                key,
                momentsDistinctJpeg(base, QStringLiteral("%1-%2-%3").arg(userId).arg(i).arg(k)),
                QByteArrayLiteral("image/jpeg"));
            medias.append(QJsonObject{{"url", url}, {"type", "IMAGE"}, {"sortOrder", k}});
        }
        ids.append(d->store.addMoment(userId, QStringLiteral("第 %1 条动态").arg(i + 1), medias,
                                      QJsonValue(QJsonValue::Null), QStringLiteral("PUBLIC"),
                                      now - qint64(i + 1) * 60'000));
    }
    return ids;
}

}  // namespace zelvora
