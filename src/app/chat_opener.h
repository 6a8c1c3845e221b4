#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include "store/records/conversation.h"

namespace zelvora {

class NavigatorKey;

// The chat route arguments of a conversation row: "id", "name", "avatar",
// "type", the peer and group fields, "muteAll", "blockLinks" and
// "announcement". The name of a group is its remark when the row has one
// (also an empty one), else its name.
[[nodiscard]] QJsonObject chatRouteArguments(const QString& conversationId,
                                             const store::Conversation& row);

// Opens a conversation from a service outside every page (banner,
// notification, push) through the chat-page factory: as the only page of the
// mounted home layout's detail pane (under the view key "chat_" + id), or
// else pushed on the root navigator, after popping back to its first route
// when `popToFirstRoute`. Returns the page shown, or nullptr when none opened
// (no navigator, no chat page).
QWidget* openChatPage(NavigatorKey& key, const QJsonObject& arguments, bool popToFirstRoute);

}  // namespace zelvora
