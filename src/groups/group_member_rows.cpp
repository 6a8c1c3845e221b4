/*
 * Turns group members from two sources, JSON from the socket and records from the database, into
 * the one row type that the member list shows. Wire values are checked field by field, so a wrong
 * type becomes a default instead of an error.
 */
#include "groups/group_member_rows.h"

#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "store/records/group_member.h"

namespace zelvora::groups {
namespace {

// A number truncated towards zero and kept in range; anything else `fallback`.
qint64 truncatedNumber(const QJsonValue& v, qint64 fallback = 0) {
    if (!v.isDouble()) return fallback;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return fallback;
    // Clamping comes before the cast, because converting a double outside the qint64 range is
    // undefined.
    return qint64(std::trunc(std::clamp(d, -9.0e15, 9.0e15)));
}

// A whole number such as 42 gives "42"; 1.5 or any other type gives an empty id.
QString idText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
    }
    return {};
}

}  // namespace

std::optional<GroupMemberRow> memberRowFromWire(const QJsonValue& element) {
    if (!element.isObject()) return std::nullopt;
    const QJsonObject o = element.toObject();
    GroupMemberRow row;
    row.userId = idText(o.value(QLatin1String("userId")));
    row.displayName = o.value(QLatin1String("displayName")).toString();
    const QJsonValue nickname = o.value(QLatin1String("myNickname"));
    if (nickname.isString()) row.myNickname = nickname.toString();
    row.avatarUrl = o.value(QLatin1String("avatarUrl")).toString();
    const auto role = o.constFind(QLatin1String("role"));
    // Presence alone counts: a null role sets hasRole and reads as 0, while a missing one lets
    // myRole() use its fallback.
    row.hasRole = role != o.constEnd();
    if (row.hasRole)
        row.role = int(std::clamp<qint64>(truncatedNumber(*role), -1'000'000'000, 1'000'000'000));
    row.lastActiveAt = truncatedNumber(o.value(QLatin1String("lastActiveAt")));
    row.isMuted = o.value(QLatin1String("isMuted")).toBool();
    return row;
}

// Elements that are not objects are skipped; the others keep their order.
QList<GroupMemberRow> memberRowsFromWire(const QJsonArray& list) {
    QList<GroupMemberRow> rows;
    rows.reserve(list.size());
    for (const QJsonValue& element : list)
        if (std::optional<GroupMemberRow> row = memberRowFromWire(element))
            rows.append(std::move(*row));
    return rows;
}

GroupMemberRow memberRowFromStore(const store::GroupMember& stored) {
    GroupMemberRow row;
    row.userId = stored.userId;
    row.displayName = stored.displayName.value_or(QString());
    row.myNickname = stored.myNickname;
    row.avatarUrl = stored.avatarUrl.value_or(QString());
    row.role = int(std::clamp<qint64>(stored.role, -1'000'000'000, 1'000'000'000));
    // A stored record always carries a role, so myRole() may rely on it.
    row.hasRole = true;
    row.lastActiveAt = stored.lastActiveAt;
    return row;
}

}  // namespace zelvora::groups
