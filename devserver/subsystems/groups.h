#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>

namespace zelvora {

class DevServerPrivate;

// Writes group settings and sends "group_settings_updated" with the keys that
// changed to every member; false (nothing written) for a non-group or a bad value.
bool updateGroupSettings(DevServerPrivate& server, const QString& conversationId,
                         const QJsonObject& settings);
// Writes the announcement and sends "group_announcement_updated" to every member.
bool updateGroupAnnouncement(DevServerPrivate& server, const QString& conversationId,
                             const QString& text);
// Stores a pending request to join and tells the owner and admins
// ("group_join_request_notification" with "pendingCount"); the request id, or
// "" for an unknown group or user, or one who is a member already.
QString addGroupJoinRequest(DevServerPrivate& server, const QString& conversationId,
                            const QString& userId, const QString& message);
// A seeded group's "announcements" ([{"content", "publisher"}], newest first)
// and "joinRequests" ([{"from", "message"}]); false for an unknown name.
bool loadGroupSeedExtras(DevServerPrivate& server, const QString& conversationId,
                         const QJsonObject& group,
                         const std::function<QString(const QJsonValue&)>& idOf);

}  // namespace zelvora
