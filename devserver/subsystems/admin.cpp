// Local tooling (the executable's --admin switch, scripts/devsend.sh): messages
// sent in a user's name, frames pushed to a user, the next version-check answer.

#include "dev_server_p.h"
#include "messages.h"

namespace zelvora {
namespace {

// A user named by user name or by id; empty when neither is known.
QString userNamed(const DevStore& store, const QJsonValue& value) {
    if (!value.isString() || value.toString().isEmpty()) return {};
    const QString text = value.toString();
    if (const QString id = store.userIdByName(text); !id.isEmpty()) return id;
    return store.user(text).isEmpty() ? QString() : text;
}

// {"from", "to" | "group", "content", "contentType"?}: stored and delivered as the
// sender's own "chat_message" would be, to every socket of every member.
HttpReply send(RestCall& c) {
    DevStore& store = c.server.store;
    const QString from = userNamed(store, c.body.value("from"));
    if (from.isEmpty()) return apiError(404, QStringLiteral("发送者不存在"));
    if (!c.body.value("content").isString())
        return apiError(400, QStringLiteral("content 必须是文本"));
    const QJsonValue contentType = c.body.value("contentType");
    if (!contentType.isUndefined() && !isInteger(contentType))
        return apiError(400, QStringLiteral("contentType 必须是整数"));
    const bool toGroup = c.body.contains("group");
    if (toGroup == c.body.contains("to"))
        return apiError(400, QStringLiteral("需要 to 或 group 其中之一"));
    QString conversationId;
    if (toGroup) {
        const QString group = c.body.value("group").toString();
        conversationId = store.conversationType(group) == 1 ? group : store.groupIdByName(group);
        if (conversationId.isEmpty()) return apiError(404, QStringLiteral("群聊不存在"));
    } else {
        const QString to = userNamed(store, c.body.value("to"));
        if (to.isEmpty() || to == from) return apiError(404, QStringLiteral("接收者不存在"));
        conversationId = store.directConversation(from, to);
    }
    const StoredMessage stored =
        storeMessage(c.server, from, conversationId, c.body.value("content").toString(),
                     int(contentType.toInteger(0)));
    if (stored.message.isEmpty()) return apiError(403, stored.failure);
    fanOutNewMessage(c.server, stored.message, -1);
    return apiOk(stored.message);
}

// {"user", "frame"}: the frame to every authenticated socket of the user.
HttpReply push(RestCall& c) {
    const QString user = userNamed(c.server.store, c.body.value("user"));
    if (user.isEmpty()) return apiError(404, QStringLiteral("用户不存在"));
    const QJsonObject frame = c.body.value("frame").toObject();
    if (!frame.value("type").isString())
        return apiError(400, QStringLiteral("frame 必须是带 type 的对象"));
    return apiOk(QJsonObject{{"sessions", c.server.q->pushToUser(user, frame)}});
}

// The body is the "data" of the next version-check answer.
HttpReply version(RestCall& c) {
    c.server.nextVersionAnswer = c.body;
    return apiOk(QJsonValue::Null);
}

const DevServerModule adminModule("admin", [](DevServerTables& t) {
    t.routes.add("POST", QStringLiteral("/dev/send"), send, RouteAccess::Admin);
    t.routes.add("POST", QStringLiteral("/dev/push"), push, RouteAccess::Admin);
    t.routes.add("POST", QStringLiteral("/dev/version"), version, RouteAccess::Admin);
});

}  // namespace
}  // namespace zelvora
