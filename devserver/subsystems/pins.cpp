// Pinned messages of a conversation.

#include <QJsonArray>

#include "dev_server_p.h"

namespace zelvora {
namespace {

// "pin_message" and "unpin_message".
void pin(FrameCall& c) {
    // This runs before any lookup, so a caller turned away here changes nothing and does not learn
    // whether the message id exists.
    if (!c.requireMember()) return;
    DevStore& store = c.server.store;
    const QString conversationId = c.conversationId();
    const QString messageId = c.frame.value("messageId").toString();
    const std::optional<QJsonObject> m = store.messageById(messageId);
    // A known id is not enough. The message must belong to the conversation the frame names, or a
    // member of one conversation could pin a message of another.
    if (!m || m->value("conversationId").toString() != conversationId) {
        c.error(QStringLiteral("消息不存在"), QJsonObject{{"messageId", messageId}});
        return;
    }
    const bool pinIt = c.type == QLatin1String("pin_message");
    store.setPinned(conversationId, messageId, c.me(), pinIt);
    // Read after the change, so the reply and the broadcast carry the same full list with this pin
    // or unpin already in it.
    const QJsonArray all = store.pinnedMessages(conversationId);
    c.reply(QJsonObject{{"type", pinIt ? "pin_message_success" : "unpin_message_success"},
                        {"conversationId", conversationId},
                        {"messageId", messageId},
                        {"allPinned", all}});
    // Unlike the flat reply, the broadcast nests its fields in "data".
    c.server.fanOut(conversationId,
                    QJsonObject{{"type", pinIt ? "message_pinned" : "message_unpinned"},
                                {"data", QJsonObject{{"conversationId", conversationId},
                                                     {"messageId", messageId},
                                                     {"allPinned", all}}}},
                    c.sessionId());
}

const DevServerModule pinsModule("pins", [](DevServerTables& t) {
    t.frames.add({"pin_message", "unpin_message"}, pin);
});

}  // namespace
}  // namespace zelvora
