// Groups: members and their roles.

#include <QJsonArray>

#include "dev_server_p.h"

namespace zelvora {
namespace {

void members(FrameCall& c) {
    if (!c.requireMember()) return;
    const QString conversationId = c.conversationId();
    c.reply(QJsonObject{{"type", "group_members_response"},
                        {"conversationId", conversationId},
                        {"muteAll", false},
                        {"blockLinks", false},
                        {"mutedMembers", QJsonArray()},
                        {"data", c.server.store.memberList(conversationId)}});
}

const DevServerModule module("groups", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("get_group_members"), members);
});

}  // namespace
}  // namespace zelvora
