/*
 * Sends a typing_status frame for one conversation through the socket's general send.
 */
#include "net/websocket_service.h"

namespace zelvora {

void WebSocketService::sendTypingStatus(const QString& conversationId) {
    send(QJsonObject{{QStringLiteral("type"), QStringLiteral("typing_status")},
                     {QStringLiteral("conversationId"), conversationId}});
}

}  // namespace zelvora
