// Contacts: user profiles, friends, friend requests and presence.

#include "dev_server_p.h"

namespace zelvora {
namespace {

HttpReply userProfile(RestCall& c) {
    const QJsonObject user = c.server.store.user(c.tail);
    if (user.isEmpty()) return apiError(404, QStringLiteral("该用户不存在"));
    return cacheable(c.request, apiOk(user), "private, max-age=60");
}

HttpReply friendList(RestCall& c) {
    return cacheable(c.request, apiOk(c.server.store.friendList(c.userId)), "private, no-cache");
}

HttpReply checkFriend(RestCall& c) {
    return apiOk(QJsonObject{{"isFriend", c.server.store.areFriends(c.userId, c.tail)}});
}

void presence(FrameCall& c) {
    const QString target = c.frame.value("targetUserId").toString();
    c.reply(QJsonObject{
        {"type", "presence_response"},
        {"data",
         QJsonObject{{"userId", target}, {"online", !c.server.sessionIdsOf(target).isEmpty()}}}});
}

const DevServerModule contactsModule("contacts", [](DevServerTables& t) {
    t.routes.addPrefix("GET", QStringLiteral("/api/user/"), userProfile);
    t.routes.add("GET", QStringLiteral("/api/friend/list"), friendList);
    t.routes.addPrefix("GET", QStringLiteral("/api/friend/check/"), checkFriend);
    t.routes.add("GET", QStringLiteral("/api/friend/requests"),
                 [](RestCall& c) { return apiOk(c.server.store.friendRequests(c.userId)); });
    t.frames.add(QStringLiteral("presence_query"), presence);
});

}  // namespace
}  // namespace zelvora
