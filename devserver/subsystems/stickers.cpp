// Favourite stickers: a set of picture addresses per user, listed in pages.

#include <QJsonArray>
#include <QUrl>
#include <QUrlQuery>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// Keeps a user's favourite stickers behind three REST routes: list, add and remove. The handlers
// check the request and leave storage to the server's store, where the calling user's id goes with
// each call, so a user works on their own set.
constexpr int kDefaultStickerPage = 50;
constexpr int kMaxStickerPage = 100;

HttpReply stickerRouteList(RestCall& c) {
    const QUrlQuery query(c.request.query);
    // Both flags start as true because toInt, which would set them, is skipped for a missing or
    // empty parameter; that falls back to page 0 or the default size.
    bool pageOk = true, limitOk = true;
    const QString pageText = query.queryItemValue(QStringLiteral("page"));
    const QString limitText = query.queryItemValue(QStringLiteral("limit"));
    const int page = pageText.isEmpty() ? 0 : pageText.toInt(&pageOk);
    const int limit = limitText.isEmpty() ? kDefaultStickerPage : limitText.toInt(&limitOk);
    if (!pageOk || !limitOk || page < 0 || limit < 1 || limit > kMaxStickerPage)
        return apiError(400, QStringLiteral("分页参数无效"));
    bool hasMore = false;
    const QJsonArray items = c.server.store.stickers(c.userId, page, limit, &hasMore);
    return apiOk(QJsonObject{{"items", items}, {"hasMore", hasMore}});
}

HttpReply stickerRouteAdd(RestCall& c) {
    const QJsonValue url = c.body.value("url");
    const QUrl parsed(url.toString(), QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // A value that is not a text turns into an empty address above; isString refuses it here
    // together with relative addresses and other schemes.
    if (!url.isString() || !parsed.isValid() || parsed.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return apiError(400, QStringLiteral("表情地址无效"));
    // The text is stored as it was sent, not as QUrl would spell it.
    return apiOk(c.server.store.addSticker(c.userId, url.toString()));
}

HttpReply stickerRouteRemove(RestCall& c) {
    // The tail is what follows the route's prefix; a request ending at the slash names no sticker
    // and gets the same 404 as an unknown one.
    if (c.tail.isEmpty() || !c.server.store.removeSticker(c.userId, c.tail))
        return apiError(404, QStringLiteral("表情不存在"));
    return apiOk(QJsonValue::Null, QStringLiteral("已删除"));
}

const DevServerModule stickersModule("stickers", [](DevServerTables& t) {
    t.routes.add("GET", QStringLiteral("/api/v1/stickers"), stickerRouteList);
    t.routes.add("POST", QStringLiteral("/api/v1/stickers"), stickerRouteAdd);
    t.routes.addPrefix("DELETE", QStringLiteral("/api/v1/stickers/"), stickerRouteRemove);
});

}  // namespace
}  // namespace zelvora
