#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "messaging/chat_member.h"

namespace zelvora::chat {

// The id and name of the "everyone" entry.
inline constexpr char kMentionAllId[] = "all";
QString mentionAllName();  // "所有人"

struct MentionEntry {
    QString userId;
    QString displayName;
    QString avatarUrl;
    bool everyone = false;

    friend bool operator==(const MentionEntry&, const MentionEntry&) = default;
};

// The picker's entries: "所有人" first when the user may mention everyone and
// the query is empty or part of it, then the members in `order` (members the
// order does not name follow in no particular order) minus the user, whose
// name contains the lower-cased query. Empty: the picker takes no room.
[[nodiscard]] QList<MentionEntry> mentionEntries(const messaging::MemberCache& members,
                                                 const QStringList& order, const QString& myUserId,
                                                 const QString& query, bool mayMentionAll);

}  // namespace zelvora::chat
