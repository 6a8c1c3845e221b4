/*
 * Builds chat members from stored rows or from wire JSON and picks the name to show for them.
 */
#include "messaging/chat_member.h"

#include "store/value_coercion.h"

namespace zelvora::messaging {
namespace {

// Keeps an empty string as a present value; a missing key, null or a number gives nothing.
std::optional<QString> textOf(const QJsonValue& value) {
    if (!value.isString()) return std::nullopt;
    return value.toString();
}

}  // namespace

ChatMember memberFromRow(const store::GroupMember& row) {
    // The nickname and the muted flag are not copied from the row and keep ChatMember's defaults.
    ChatMember m;
    m.userId = row.userId;
    m.displayName = row.displayName;
    m.avatarUrl = row.avatarUrl;
    m.role = row.role;
    m.lastActiveAt = row.lastActiveAt;
    return m;
}

ChatMember memberFromWire(const QJsonObject& o) {
    ChatMember m;
    m.userId = store::scalarText(o.value(QLatin1String("userId")));
    // Turns a null id into an empty, non-null one, so a missing id still leaves a usable string.
    if (m.userId.isNull()) m.userId = QString(QLatin1String(""));
    m.myNickname = textOf(o.value(QLatin1String("myNickname")));
    m.displayName = textOf(o.value(QLatin1String("displayName")));
    m.avatarUrl = textOf(o.value(QLatin1String("avatarUrl")));
    m.role = store::wireIntOr(o.value(QLatin1String("role")));
    m.isMuted = o.value(QLatin1String("isMuted")).toBool(false);
    m.lastActiveAt = store::wireIntOr(o.value(QLatin1String("lastActiveAt")));
    return m;
}

std::optional<QString> memberDisplayName(const ChatMember* member) {
    if (!member) return std::nullopt;
    // An empty nickname counts as unset: with "" and the display name "Ann" the result is "Ann".
    // With neither, the caller gets nothing and must choose its own fallback.
    if (member->myNickname && !member->myNickname->isEmpty()) return member->myNickname;
    if (member->displayName && !member->displayName->isEmpty()) return member->displayName;
    return std::nullopt;
}

}  // namespace zelvora::messaging
