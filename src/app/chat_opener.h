#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "store/records/conversation.h"

namespace zelvora {

class NavigatorKey;

// The chat route arguments of a conversation row: "id", "name", "avatar",
// "type", the peer and group fields, "muteAll", "blockLinks" and
// "announcement". The name of a group is its remark when the row has one
// (also an empty one), else its name.
[[nodiscard]] QJsonObject chatRouteArguments(const QString& conversationId,
                                             const store::Conversation& row);

// Makes the chat page for route arguments. Until the chat page exists a
// placeholder stands in; its object name is "chat_" + the conversation id,
// so another conversation always gets a page of its own.
using ChatPageFactory = std::function<QWidget*(const QJsonObject& arguments)>;
void setChatPageFactory(ChatPageFactory factory);
[[nodiscard]] QWidget* createChatPage(const QJsonObject& arguments);
[[nodiscard]] QString chatPageKey(const QString& conversationId);  // "chat_" + id

// Opens a chat page from a service outside every page (banner,
// notification, push): as the only page of the mounted home layout's detail
// pane, or else pushed on the root navigator (after popping back to its
// first route when `popToFirstRoute`). Without a navigator the page is
// dropped.
void openChatPage(NavigatorKey& key, QWidget* page, bool popToFirstRoute);

}  // namespace zelvora
