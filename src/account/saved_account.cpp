/*
 * Converts one account record to and from JSON. Reading gives back either a complete record or
 * nothing, with the reason in an optional out-parameter. Both directions go through the same pair
 * of time helpers, so a change to the written format must stay readable by the parser.
 */
#include "account/saved_account.h"

namespace zelvora {

QString SavedAccount::formatTime(const QDateTime& t) {
    // No offset is written: 10:00 UTC on a computer at UTC+8 becomes 18:00:00.000, and parseTime
    // reads such text as local time again.
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QDateTime SavedAccount::parseTime(const QString& text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    // If this fails too, the invalid time is returned, and the caller has to check it.
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    return t;
}

QJsonObject SavedAccount::toJson() const {
    QJsonObject o;
    o.insert(QStringLiteral("userId"), userId);
    o.insert(QStringLiteral("username"), username);
    o.insert(QStringLiteral("displayName"), displayName);
    // Without an avatar the key is still written, as null; fromJson takes null and a missing key
    // alike.
    o.insert(QStringLiteral("avatarUrl"), avatarUrl ? QJsonValue(*avatarUrl) : QJsonValue());
    o.insert(QStringLiteral("lastLoginAt"), formatTime(lastLoginAt));
    return o;
}

std::optional<SavedAccount> SavedAccount::fromJson(const QJsonObject& o, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<SavedAccount> {
        if (error) *error = why;
        return std::nullopt;
    };
    SavedAccount a;
    for (const char* key : {"userId", "username", "displayName", "lastLoginAt"}) {
        // A missing key yields an undefined value, so this one test catches it too. Empty strings
        // pass.
        if (!o.value(QLatin1String(key)).isString())
            return fail(QStringLiteral("字段 %1 缺失或类型错误").arg(QLatin1String(key)));
    }
    a.userId = o.value(QStringLiteral("userId")).toString();
    a.username = o.value(QStringLiteral("username")).toString();
    a.displayName = o.value(QStringLiteral("displayName")).toString();
    const QJsonValue avatar = o.value(QStringLiteral("avatarUrl"));
    if (avatar.isString())
        a.avatarUrl = avatar.toString();
    else if (!avatar.isNull() && !avatar.isUndefined())
        return fail(QStringLiteral("字段 avatarUrl 类型错误"));
    a.lastLoginAt = parseTime(o.value(QStringLiteral("lastLoginAt")).toString());
    if (!a.lastLoginAt.isValid()) return fail(QStringLiteral("lastLoginAt 不是有效的时间"));
    return a;
}

}  // namespace zelvora
