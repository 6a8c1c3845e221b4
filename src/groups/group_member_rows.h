#pragma once

#include <QJsonArray>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

namespace zelvora::store {
struct GroupMember;
}

namespace zelvora::groups {

// One member of a group's member list, read once from the wire or the store
// so the member page never walks JSON or variant maps per row.
struct GroupMemberRow {
    // A text id, or a whole number given as its decimal text; else empty.
    QString userId;
    QString displayName;
    // Set when the member has a nickname in this group (even an empty one).
    std::optional<QString> myNickname;
    QString avatarUrl;
    // 2 owner, 1 admin, 0 member; a fraction truncated, anything else 0.
    int role = 0;
    // The record named a role at all (the viewer's role falls back otherwise).
    bool hasRole = false;
    qint64 lastActiveAt = 0;
    bool isMuted = false;

    // The name the list shows: the group nickname, else the display name.
    [[nodiscard]] QString shownName() const { return myNickname.value_or(displayName); }

    friend bool operator==(const GroupMemberRow&, const GroupMemberRow&) = default;
};

// A member record of a "group_members_response"; nullopt for an element that
// is not a record.
[[nodiscard]] std::optional<GroupMemberRow> memberRowFromWire(const QJsonValue& element);
// Every record of the list in order; elements that are not records are dropped.
[[nodiscard]] QList<GroupMemberRow> memberRowsFromWire(const QJsonArray& list);
// A stored row; the store keeps no mute flag.
[[nodiscard]] GroupMemberRow memberRowFromStore(const store::GroupMember& stored);

}  // namespace zelvora::groups
