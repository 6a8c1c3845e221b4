// Groups: members and their roles, settings and the announcement.

#include "groups.h"

#include <QJsonArray>

#include "dev_server_p.h"

namespace zelvora {
namespace {

void members(FrameCall& c) {
    if (!c.requireMember()) return;
    const QString conversationId = c.conversationId();
    const QJsonObject settings = c.server.store.groupSettings(conversationId);
    c.reply(QJsonObject{{"type", "group_members_response"},
                        {"conversationId", conversationId},
                        {"muteAll", settings.value("muteAll").toBool()},
                        {"blockLinks", settings.value("blockLinks").toBool()},
                        {"mutedMembers", settings.value("mutedMembers").toArray()},
                        {"data", c.server.store.memberList(conversationId)}});
}

const DevServerModule groupsModule("groups", [](DevServerTables& t) {
    t.frames.add(QStringLiteral("get_group_members"), members);
});

}  // namespace

bool updateGroupSettings(DevServerPrivate& server, const QString& conversationId,
                         const QJsonObject& settings) {
    const std::optional<QJsonObject> changed =
        server.store.setGroupSettings(conversationId, settings);
    if (!changed) return false;
    if (changed->isEmpty()) return true;
    QJsonObject data = *changed;
    data.insert("conversationId", conversationId);
    server.fanOut(conversationId, QJsonObject{{"type", "group_settings_updated"}, {"data", data}},
                  -1);
    return true;
}

bool updateGroupAnnouncement(DevServerPrivate& server, const QString& conversationId,
                             const QString& text) {
    if (!server.store.setGroupAnnouncement(conversationId, text)) return false;
    server.fanOut(conversationId,
                  QJsonObject{{"type", "group_announcement_updated"},
                              {"data", QJsonObject{{"conversationId", conversationId},
                                                   {"announcement", text}}}},
                  -1);
    return true;
}

}  // namespace zelvora
