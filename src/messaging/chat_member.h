#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "store/records/group_member.h"

namespace zelvora::messaging {

// One member of the open group as the chat keeps it: a row of the member
// table, or a member as a socket frame lists it. The two shapes differ in one
// way that matters: a stored row's nickname is never shown (only a frame's
// "myNickname" is), so a member read from a row carries none.
struct ChatMember {
    QString userId;
    // nullopt: the shape carried no value (absent or null).
    std::optional<QString> myNickname;
    std::optional<QString> displayName;
    std::optional<QString> avatarUrl;
    // 0 member, 1 administrator, 2 owner.
    qint64 role = 0;
    bool isMuted = false;
    qint64 lastActiveAt = 0;

    friend bool operator==(const ChatMember&, const ChatMember&) = default;
};

using MemberCache = QHash<QString, ChatMember>;

[[nodiscard]] ChatMember memberFromRow(const store::GroupMember& row);
// Never fails: values of the wrong kind count as absent.
[[nodiscard]] ChatMember memberFromWire(const QJsonObject& object);

// The name a message shows for its sender: a non-empty nickname, else a
// non-empty display name; nullopt otherwise (also for no member).
[[nodiscard]] std::optional<QString> memberDisplayName(const ChatMember* member);

}  // namespace zelvora::messaging
