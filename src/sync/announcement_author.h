#pragma once

#include <QString>

namespace zelvora::sync {

// Who published a group's newest announcement: the "publisherId" of the first
// entry of the announcement list text; empty for plain text, an empty list or
// an entry without one.
[[nodiscard]] QString newestAnnouncementPublisher(const QString& announcement);

// Whether the newest announcement is the user's own, which never counts as
// news to her.
[[nodiscard]] bool isOwnAnnouncement(const QString& announcement, const QString& myUserId);

}  // namespace zelvora::sync
