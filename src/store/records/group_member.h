#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zelvora::store {

// One cached member of a group (table group_members; frames use the
// camelCase keys "userId", "displayName", "avatarUrl", "myNickname", "role",
// "lastActiveAt").
struct GroupMember {
    // The group's conversation id; given by the operation on a write.
    QString conversationId;
    // The empty text when the member came without one.
    QString userId;
    // nullopt: NULL.
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    std::optional<QString> myNickname;
    // 0 member, 1 administrator, 2 owner.
    qint64 role = 0;
    qint64 lastActiveAt = 0;

    friend bool operator==(const GroupMember&, const GroupMember&) = default;
};

}  // namespace zelvora::store
