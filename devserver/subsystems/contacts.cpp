// Contacts: user profiles and search, friends with their incremental sync,
// friend requests, blocks, presence and the placeholder avatars.

#include "subsystems/contacts.h"

#include <QCryptographicHash>
#include <QUrlQuery>
#include <QtEndian>
#include <algorithm>
#include <array>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Answers the contact routes and the presence frame by checking the input, reading or changing the
// server's store, and pushing a frame to a user's open sockets when a friendship or request
// changes under him. A friend request goes from sendRequest, past the rate log, to acceptRequest
// or rejectRequest, which both fetch it through pendingRequestFor so that only a waiting one can
// be settled. The avatar code stands apart: it needs no store, and turns a seed into a colour and
// writes the PNG by hand.
constexpr int kFriendSyncPageLimit = 50;
constexpr int kUserSearchLimit = 50;
// The request dialog's limit on the verification message, in characters.
constexpr int kFriendRequestMessageMax = 50;
// Friend requests a user may send, and receive, within the window.
constexpr int kRequestsPerSender = 10;
constexpr int kRequestsPerTarget = 20;
// Sliding window, in milliseconds: each request counts for 60 s from its own time, not until a
// common reset.
constexpr qint64 kRequestWindowMs = 60 * 1000;

// When recent friend requests were sent, per sender and per target.
class FriendRequestLog : public QObject {
public:
    // The object name is the key by which of() finds the log again, so the two strings must stay
    // equal.
    explicit FriendRequestLog(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("devFriendRequests"));
    }
    // Makes the log on a server's first friend request and finds it among the server's direct
    // children afterwards. The server owns it, so the counts are per server and end with it.
    static FriendRequestLog& of(DevServerPrivate& server) {
        if (auto* log = server.findChild<FriendRequestLog*>(QStringLiteral("devFriendRequests"),
                                                            Qt::FindDirectChildrenOnly))
            return *log;
        return *new FriendRequestLog(&server);
    }
    // Records a request unless either side has reached its limit.
    bool admit(const QString& from, const QString& to, qint64 now) {
        // The two references point into different hashes, so the second lookup, which may insert,
        // cannot invalidate the first.
        QList<qint64>& sent = recent(bySender, from, now);
        QList<qint64>& received = recent(byTarget, to, now);
        // Nothing is appended on refusal, so repeated tries do not lengthen the wait: after ten
        // admitted requests the eleventh fails until the oldest of them is 60 s old.
        if (sent.size() >= kRequestsPerSender || received.size() >= kRequestsPerTarget)
            return false;
        sent.append(now);
        received.append(now);
        return true;
    }

private:
    static QList<qint64>& recent(QHash<QString, QList<qint64>>& log, const QString& user,
                                 qint64 now) {
        QList<qint64>& times = log[user];
        // A request made at 1,000 ms still counts at 60,999 and is dropped at 61,000.
        times.removeIf([now](qint64 at) { return now - at >= kRequestWindowMs; });
        return times;
    }
    QHash<QString, QList<qint64>> bySender;
    QHash<QString, QList<qint64>> byTarget;
};

// The store's empty text stands for "none", which the JSON answer shows as null.
QJsonValue textOrNull(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

// Pushes a frame to every authenticated socket of a user.
void pushFriendFrame(DevServerPrivate& server, const QString& userId, const QJsonObject& frame) {
    // With no open socket the loop does nothing; the frame is not kept for later.
    for (int id : server.sessionIdsOf(userId)) server.send(id, frame);
}

HttpReply userProfile(RestCall& c) {
    QJsonObject user = c.server.store.user(c.tail);
    if (user.isEmpty()) return apiError(404, QStringLiteral("该用户不存在"));
    const QString cover = c.server.store.momentsCover(c.tail);
    // The key is added only for a user with a cover, on the copy being answered and not in the
    // store.
    if (!cover.isEmpty()) user.insert("momentsBgUrl", cover);
    return cacheable(c.request, apiOk(user), "private, max-age=60");
}

HttpReply userSearch(RestCall& c) {
    // Decoding comes before trimming, so a keyword of "%20" alone counts as empty and is refused.
    const QString keyword =
        QUrlQuery(c.request.query).queryItemValue("keyword", QUrl::FullyDecoded).trimmed();
    if (keyword.isEmpty()) return apiError(400, QStringLiteral("请输入搜索关键词"));
    return apiOk(c.server.store.searchUsers(keyword, kUserSearchLimit));
}

HttpReply friendList(RestCall& c) {
    // "no-cache" lets the client keep the list but makes it revalidate before each use, whereas a
    // profile may be reused for 60 s.
    return cacheable(c.request, apiOk(c.server.store.friendList(c.userId)), "private, no-cache");
}

HttpReply friendSync(RestCall& c) {
    const QUrlQuery query(c.request.query);
    bool ok = false;
    // A missing afterVersion fails the conversion as well, so a first sync has to send 0
    // explicitly.
    const qint64 after = query.queryItemValue("afterVersion").toLongLong(&ok);
    if (!ok || after < 0) return apiError(400, QStringLiteral("afterVersion 无效"));
    // Unlike afterVersion, a bad limit is not an error: missing, malformed, zero, negative or
    // above 50 all become 50, while 20 stays 20.
    int limit = query.queryItemValue("limit").toInt(&ok);
    if (!ok || limit <= 0 || limit > kFriendSyncPageLimit) limit = kFriendSyncPageLimit;
    // Echoing the caller's own version with hasMore set makes a client that loops on hasMore ask
    // for the same page again. The id list is still the real one.
    if (c.server.friendSyncStalled) {
        // A server that keeps saying "more" without moving on.
        return apiOk(QJsonObject{
            {"friends", QJsonArray()},
            {"allFriendIds", QJsonArray::fromStringList(c.server.store.friendIds(c.userId))},
            {"latestVersion", after},
            {"hasMore", true}});
    }
    return apiOk(c.server.store.friendSync(c.userId, after, limit));
}

HttpReply checkFriend(RestCall& c) {
    const QString other = c.tail;
    QString conversationId;
    // The conversation id is taken from the caller's friend list, so it stays empty, and is
    // answered as null, when the other user is not on it.
    for (const QJsonValue& f : c.server.store.friendList(c.userId)) {
        if (f.toObject().value("userId").toString() == other)
            conversationId = f.toObject().value("conversationId").toString();
    }
    // The argument order matters: this asks whether the caller blocked the other user, while
    // sendRequest swaps the two to ask whether the target blocked the caller.
    const std::optional<qint64> blocked = c.server.store.blockedAt(c.userId, other);
    return apiOk(QJsonObject{{"isFriend", c.server.store.areFriends(c.userId, other)},
                             {"conversationId", textOrNull(conversationId)},
                             {"blockedAt", blocked ? QJsonValue(*blocked) : QJsonValue()}});
}

// Reads an id sent either as text or as a whole number, so 42 and " 42 " both give "42". A missing
// key or another type gives an empty string, which the callers refuse.
QString bodyText(const RestCall& c, const char* key) {
    const QJsonValue v = c.body.value(QLatin1String(key));
    if (v.isString()) return v.toString().trimmed();
    if (isInteger(v)) return QString::number(v.toInteger());
    return {};
}

HttpReply sendRequest(RestCall& c) {
    const QString to = bodyText(c, "toUserId");
    if (to.isEmpty()) return apiError(400, QStringLiteral("请选择要添加的用户"));
    if (to == c.userId) return apiError(400, QStringLiteral("不能添加自己为好友"));
    if (c.server.store.user(to).isEmpty()) return apiError(404, QStringLiteral("该用户不存在"));
    if (c.server.store.areFriends(c.userId, to))
        return apiError(400, QStringLiteral("你们已经是好友了"));
    // A permanent rejection and a block share one answer, so the sender cannot tell which of them
    // applies.
    if (c.server.store.rejectedPermanently(c.userId, to) || c.server.store.blockedAt(to, c.userId))
        return apiError(403, QStringLiteral("对方已拒绝接收你的好友请求"));
    const QJsonValue messageValue = c.body.value("message");
    // Absent and null both pass and become an empty message below; a number or an object is
    // refused rather than silently dropped.
    if (!messageValue.isUndefined() && !messageValue.isNull() && !messageValue.isString())
        return apiError(400, QStringLiteral("验证消息必须是文本"));
    const QString message = messageValue.toString();
    if (message.size() > kFriendRequestMessageMax)
        return apiError(400,
                        QStringLiteral("验证消息不能超过%1个字").arg(kFriendRequestMessageMax));
    // Last of the checks, because admit() records the request: one refused above must not use up
    // either side's allowance.
    if (!FriendRequestLog::of(c.server).admit(c.userId, to, c.server.nowMs()))
        return apiError(429, QStringLiteral("请求过于频繁，请稍后再试"));
    const QString id = c.server.store.addFriendRequest(c.userId, to, message);
    // The notification carries the record as read back from the store, not the caller's body.
    if (const auto record = c.server.store.friendRequest(id)) {
        pushFriendFrame(c.server, to,
                        QJsonObject{{"type", "friend_request_notification"}, {"data", *record}});
    }
    return apiOk(QJsonObject{{"requestId", id}}, QStringLiteral("好友请求已发送"));
}

// The request when it was sent to the caller and still waits; else the refusal.
std::optional<QJsonObject> pendingRequestFor(RestCall& c, HttpReply* refusal) {
    const QString requestId = bodyText(c, "requestId");
    QString to;
    const std::optional<QJsonObject> record = c.server.store.friendRequest(requestId, &to);
    // A request addressed to somebody else gets the same 404 as an unknown one, so its existence
    // is not revealed.
    if (requestId.isEmpty() || !record || to != c.userId) {
        *refusal = apiError(404, QStringLiteral("好友请求不存在"));
        return std::nullopt;
    }
    // Status 0 is waiting; accepting sets 1 and rejecting 2 or 3, so a second answer to the same
    // request ends here.
    if (record->value("status").toInt() != 0) {
        *refusal = apiError(400, QStringLiteral("该请求已处理"));
        return std::nullopt;
    }
    return record;
}

HttpReply acceptRequest(RestCall& c) {
    HttpReply refusal;
    const std::optional<QJsonObject> record = pendingRequestFor(c, &refusal);
    if (!record) return refusal;
    const QString requestId = record->value("id").toString();
    const QString from = record->value("fromUserId").toString();
    // The friendship comes before the status change: if it cannot be made, the request stays
    // pending and can be answered again.
    const QString conversationId = c.server.store.addFriendship(c.userId, from);
    if (conversationId.isEmpty()) return apiError(404, QStringLiteral("该用户不存在"));
    c.server.store.setFriendRequestStatus(requestId, 1);
    const QJsonObject me = c.server.store.user(c.userId);
    const QJsonObject them = c.server.store.user(from);
    // Each side's frame names the other one: the requester receives the accepter's id and name.
    pushFriendFrame(c.server, from,
                    QJsonObject{{"type", "friend_accepted_notification"},
                                {"data", QJsonObject{{"requestId", requestId},
                                                     {"friendId", c.userId},
                                                     {"displayName", me.value("displayName")},
                                                     {"conversationId", conversationId}}}});
    // The accepter's own sockets are told too, so that his other connected devices learn of the
    // new friend.
    pushFriendFrame(c.server, c.userId,
                    QJsonObject{{"type", "friend_accept_success"},
                                {"data", QJsonObject{{"requestId", requestId},
                                                     {"friendId", from},
                                                     {"displayName", them.value("displayName")},
                                                     {"conversationId", conversationId}}}});
    return apiOk(QJsonObject{{"conversationId", conversationId}}, QStringLiteral("已添加好友"));
}

HttpReply rejectRequest(RestCall& c) {
    // Leaving the key out means a plain rejection, but an explicit null is refused, since it is
    // not a boolean.
    const QJsonValue permanent = c.body.value("permanent");
    if (!permanent.isUndefined() && !permanent.isBool())
        return apiError(400, QStringLiteral("permanent 必须是布尔值"));
    HttpReply refusal;
    const std::optional<QJsonObject> record = pendingRequestFor(c, &refusal);
    if (!record) return refusal;
    // 3 is the permanent rejection and 2 the plain one. No frame is pushed, so the sender is not
    // told of either.
    c.server.store.setFriendRequestStatus(record->value("id").toString(),
                                          permanent.toBool() ? 3 : 2);
    return apiOk(QJsonValue(), QStringLiteral("已拒绝"));
}

// Serves both the block and the unblock route. Friendship is not required: any existing user
// except the caller will do, and the other user gets no frame.
HttpReply setBlock(RestCall& c, bool blocked) {
    const QString other = bodyText(c, "friendId");
    if (other.isEmpty() || other == c.userId || c.server.store.user(other).isEmpty())
        return apiError(404, QStringLiteral("该用户不存在"));
    c.server.store.setBlocked(c.userId, other, blocked);
    return apiOk(QJsonValue(), blocked ? QStringLiteral("已拉黑") : QStringLiteral("已解除拉黑"));
}

HttpReply deleteFriend(RestCall& c) {
    const QString other = c.tail;
    if (other.isEmpty() || !c.server.store.areFriends(c.userId, other))
        return apiError(404, QStringLiteral("对方不是你的好友"));
    // The conversation id is taken from the removal itself, since the notification still has to
    // name that conversation.
    const QString conversationId = c.server.store.removeFriendship(c.userId, other);
    pushFriendFrame(c.server, other,
                    QJsonObject{{"type", "friend_deleted_notification"},
                                {"data", QJsonObject{{"friendId", c.userId},
                                                     {"conversationId", conversationId}}}});
    return apiOk(QJsonValue(), QStringLiteral("已删除好友"));
}

void presence(FrameCall& c) {
    // Online means at least one open session. The target is echoed so that the client can match
    // the answer to its question.
    const QString target = c.frame.value("targetUserId").toString();
    c.reply(QJsonObject{
        {"type", "presence_response"},
        {"data",
         QJsonObject{{"userId", target}, {"online", !c.server.sessionIdsOf(target).isEmpty()}}}});
}

// ---- placeholder avatars: a PNG of one colour chosen by the seed ------------------

quint32 pngCrc(const QByteArray& bytes) {
    // Built once, on the first call: entry n is the CRC remainder of the single byte n, worked out
    // over eight bit shifts, so that the loop below needs one lookup per byte.
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Starting from all ones and inverting at the end are both part of PNG's CRC, and decoders
    // check the result. The four bytes "IEND" alone give AE426082.
    quint32 c = 0xFFFFFFFFu;
    for (const char b : bytes) c = table[(c ^ quint8(b)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// A chunk is length, type, data and CRC. The length counts the data only, while the CRC covers
// type and data; the 13-byte header therefore takes 4 + 4 + 13 + 4 = 25 bytes. Both numbers are
// big-endian.
void appendPngChunk(QByteArray& png, const char* type, const QByteArray& data) {
    QByteArray length(4, 0);
    qToBigEndian<quint32>(quint32(data.size()), length.data());
    png += length;
    const QByteArray typed = QByteArray(type, 4) + data;
    png += typed;
    QByteArray crc(4, 0);
    qToBigEndian<quint32>(pngCrc(typed), crc.data());
    png += crc;
}

QByteArray solidPng(int size, quint8 r, quint8 g, quint8 b) {
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // Width sits at offset 0 and height at 4. Bytes 10 to 12 keep their zeros, which select
    // deflate, the standard filter set and no interlacing.
    QByteArray header(13, 0);
    qToBigEndian<quint32>(quint32(size), header.data());
    qToBigEndian<quint32>(quint32(size), header.data() + 4);
    header[8] = 8;  // bit depth
    header[9] = 2;  // truecolour
    appendPngChunk(png, "IHDR", header);
    QByteArray rows;
    // Each row is one filter byte plus three bytes per pixel, so a size of 2 needs 2 * (1 + 6) =
    // 14 bytes before compression.
    rows.reserve(size * (1 + size * 3));
    for (int y = 0; y < size; ++y) {
        rows.append('\0');  // no filter
        for (int x = 0; x < size; ++x) {
            rows.append(char(r));
            rows.append(char(g));
            rows.append(char(b));
        }
    }
    // qCompress gives a zlib stream behind a four-byte length of its own.
    appendPngChunk(png, "IDAT", qCompress(rows).mid(4));
    appendPngChunk(png, "IEND", {});
    return png;
}

// "/api/user/search" also starts with the "/api/user/" prefix, so the exact route has to win;
// otherwise a search would be answered as the profile of a user "search".
const DevServerModule contactsModule("contacts", [](DevServerTables& t) {
    t.routes.add("GET", QStringLiteral("/api/user/search"), userSearch);
    t.routes.addPrefix("GET", QStringLiteral("/api/user/"), userProfile);
    t.routes.add("GET", QStringLiteral("/api/friend/list"), friendList);
    t.routes.add("GET", QStringLiteral("/api/friend/sync"), friendSync);
    t.routes.addPrefix("GET", QStringLiteral("/api/friend/check/"), checkFriend);
    t.routes.add("GET", QStringLiteral("/api/friend/requests"),
                 [](RestCall& c) { return apiOk(c.server.store.friendRequests(c.userId)); });
    t.routes.add("GET", QStringLiteral("/api/friend/requests/all"),
                 [](RestCall& c) { return apiOk(c.server.store.allFriendRequests(c.userId)); });
    t.routes.add("POST", QStringLiteral("/api/friend/request"), sendRequest);
    t.routes.add("POST", QStringLiteral("/api/friend/accept"), acceptRequest);
    t.routes.add("POST", QStringLiteral("/api/friend/reject"), rejectRequest);
    t.routes.add("POST", QStringLiteral("/api/friend/block"),
                 [](RestCall& c) { return setBlock(c, true); });
    t.routes.add("POST", QStringLiteral("/api/friend/unblock"),
                 [](RestCall& c) { return setBlock(c, false); });
    t.routes.addPrefix("DELETE", QStringLiteral("/api/friend/"), deleteFriend);
    t.frames.add(QStringLiteral("presence_query"), presence);
});

}  // namespace

// The path must begin with "/seed/", as those six characters are cut off without a check.
// "/seed/ann/64" leaves "ann" and "64"; a slash inside the seed makes three parts and ends in the
// 404.
HttpReply placeholderAvatarReply(const QString& path) {
    // "/seed/<seed>/<size>"
    const QStringList parts = path.mid(int(strlen("/seed/"))).split(QLatin1Char('/'));
    // Starts false so that a wrong number of parts, which skips toInt, is refused below.
    bool ok = false;
    const int size = parts.size() == 2 ? parts.at(1).toInt(&ok) : 0;
    // Zero and negative sizes are refused, but a large one is only reduced: 4000 gives a 512-pixel
    // image, which bounds the work per request.
    if (!ok || parts.at(0).isEmpty() || size <= 0)
        return apiError(404, QStringLiteral("接口不存在"));
    // The hash makes the colour repeatable: one seed gives one colour. Its first three bytes
    // become red, green and blue, each brought into 80 to 209; a byte of 200 gives 80 + 200 % 130
    // = 150.
    const QByteArray digest =
        QCryptographicHash::hash(parts.at(0).toUtf8(), QCryptographicHash::Md5);
    // Mid-tone colours, so that a person icon or letter reads on any of them.
    const auto channel = [&](int i) { return quint8(80 + quint8(digest.at(i)) % 130); };
    return HttpReply{200,
                     solidPng(std::clamp(size, 1, 512), channel(0), channel(1), channel(2)),
                     {{"Content-Type", "image/png"}, {"Cache-Control", "public, max-age=86400"}}};
}

// Creates one user per display name and befriends each with userId, returning the new ids in the
// order of the names. An unknown userId gives an empty list and changes nothing.
QStringList DevServer::addFriends(const QString& userId, const QStringList& displayNames) {
    QStringList ids;
    if (d->store.user(userId).isEmpty()) return ids;
    // Lives until the return, so one transaction spans all the users and friendships made here.
    const DevStore::Transaction transaction(d->store);
    // Runs on across names and tries. For user "7" the ids are f7_1, f7_2 and so on; if a former
    // call took those two, the first name here gets f7_3 on its third try.
    int k = 0;
    for (const QString& name : displayNames) {
        QString id;
        // Names taken by an earlier call are skipped.
        for (int tries = 0; id.isEmpty() && tries < 1000; ++tries)
            id = d->store.createUser(QStringLiteral("f%1_%2").arg(userId).arg(++k), {}, name, {});
        // After 1000 failed tries the remaining names are given up, so the result may be shorter
        // than displayNames; the ids still match the first names by position.
        if (id.isEmpty()) break;
        d->store.addFriendship(userId, id);
        ids.append(id);
    }
    return ids;
}

void DevServer::setFriendSyncStalled(bool stalled) {
    // friendSync reads the flag on each request, so a change applies from the next sync page on.
    d->friendSyncStalled = stalled;
}

}  // namespace zelvora
