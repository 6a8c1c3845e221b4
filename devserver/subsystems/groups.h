#pragma once

#include <QJsonObject>
#include <QString>

namespace zelvora {

class DevServerPrivate;

// Writes group settings and sends "group_settings_updated" with the keys that
// changed to every member; false (nothing written) for a non-group or a bad value.
bool updateGroupSettings(DevServerPrivate& server, const QString& conversationId,
                         const QJsonObject& settings);
// Writes the announcement and sends "group_announcement_updated" to every member.
bool updateGroupAnnouncement(DevServerPrivate& server, const QString& conversationId,
                             const QString& text);

}  // namespace zelvora
