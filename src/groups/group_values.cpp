/*
 * Turns loosely typed group data into the texts, numbers and flags the group pages show, with a
 * default wherever a value is missing or of the wrong kind. Most readers choose a key through
 * firstPresent and then check the kind through textValue or wholeNumber; flags test exact kinds
 * instead. Announcement text has two readers, one for the newest content and one for the full list
 * of records, which formatAnnouncementTime's input can come from. The functions keep no state
 * beyond two constant option lists, and only the time formatting depends on the local time zone.
 */
#include "groups/group_values.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <cmath>

namespace zelvora::groups {
namespace {

// In Qt 6 an empty string is not a null variant, so "" counts as present and hides the keys after
// it.
bool presentValue(const QVariant& v) {
    return v.isValid() && !v.isNull();
}

bool isTextValue(const QVariant& v) {
    return v.typeId() == QMetaType::QString;
}

// Text passes unchanged and a whole number becomes its digits, so 42.0 gives "42"; 1.5, a boolean
// or a list gives an empty text.
QString textValue(const QVariant& v) {
    if (isTextValue(v)) return v.toString();
    if (const std::optional<qint64> n = wholeNumber(v)) return QString::number(*n);
    return {};
}

// The first present text or number of the keys, as text.
QString textOf(const QVariantMap& map, std::initializer_list<const char*> keys) {
    // The first present key decides even if its kind is unusable: {"ownerId": true, "owner_id": 7}
    // gives an empty text, not "7".
    const QVariant v = firstPresent(map, keys);
    return presentValue(v) ? textValue(v) : QString();
}

int modeOf(const QVariantMap& map, const char* key, const char* twin) {
    const QVariant v = firstPresent(map, {key, twin});
    const std::optional<qint64> n = wholeNumber(v);
    return n ? int(*n) : 0;
}

// An unknown mode takes the first option's label, so the list must not be empty and its default
// must stand first.
QString labelOf(const QList<ModeOption>& options, int mode) {
    for (const ModeOption& o : options)
        if (o.value == mode) return o.label;
    return options.first().label;
}

// Equals 100,000,000 days of 86,400,000 ms.
constexpr qint64 kMaxDateMs = 8640000000000000LL;

}  // namespace

QVariant firstPresent(const QVariantMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto it = map.constFind(QLatin1String(key));
        if (it != map.constEnd() && presentValue(*it)) return *it;
    }
    return {};
}

// The type is checked first because toBool also converts: the number 1 or the text "true" would
// otherwise pass.
bool isBoolTrue(const QVariant& v) {
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// Bool and QString fall to the default branch on purpose of the exact kinds, although QVariant
// could convert both to a number.
bool isNumberValue(const QVariant& v) {
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::Long:
        case QMetaType::Short:
            return true;
        default:
            return false;
    }
}

bool isNumberOne(const QVariant& v) {
    return isNumberValue(v) && v.toDouble() == 1.0;
}

std::optional<qint64> wholeNumber(const QVariant& v) {
    if (!isNumberValue(v)) return std::nullopt;
    const double d = v.toDouble();
    if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
    // A 64-bit integer is returned directly because a double rounds beyond 2^53: 9007199254740993
    // would lose its last digit. The other kinds are limited to 9.0e15, just under 2^53, where the
    // double is still exact.
    if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
    if (std::fabs(d) > 9.0e15) return std::nullopt;
    return qint64(d);
}

QString groupIdOf(const QVariantMap& map) {
    return textOf(map, {"id"});
}

// The default name applies only when no key is present; an empty name stays empty.
QString groupNameOf(const QVariantMap& map) {
    const QVariant v = firstPresent(map, {"groupName", "name", "group_name"});
    return presentValue(v) ? textValue(v) : QStringLiteral("群聊");
}

QString groupAvatarOf(const QVariantMap& map) {
    return textOf(map, {"groupAvatar", "avatarUrl", "group_avatar"});
}

// Unlike firstPresent, an unusable value does not end the search: {"memberCount": "5",
// "member_count": 6} gives 6.
int memberCountOf(const QVariantMap& map) {
    for (const char* key : {"memberCount", "member_count"}) {
        const std::optional<qint64> n = wholeNumber(map.value(QLatin1String(key)));
        if (n) return int(*n);
    }
    return 0;
}

QString groupRemarkOf(const QVariantMap& map) {
    return textOf(map, {"groupRemark", "group_remark"});
}

QString myGroupNicknameOf(const QVariantMap& map) {
    return textOf(map, {"myNickname", "my_nickname"});
}

QString announcementTextOf(const QVariantMap& map) {
    const QVariant v = map.value(QStringLiteral("announcement"));
    return latestAnnouncementText(isTextValue(v) ? v.toString() : QString());
}

// Keeps the original kind, so a caller can tell the number 7 from the text "7"; ownerIdOf turns
// both into "7".
QVariant ownerIdValueOf(const QVariantMap& map) {
    return firstPresent(map, {"ownerId", "owner_id"});
}

QString ownerIdOf(const QVariantMap& map) {
    return textOf(map, {"ownerId", "owner_id"});
}

// A string list is returned as it is, while a mixed list is converted and loses its unusable
// entries: ["a", 7, null, true] gives "a" and "7".
QStringList adminIdsOf(const QVariantMap& map) {
    const QVariant v = map.value(QStringLiteral("adminIds"));
    QStringList out;
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList) return out;
    for (const QVariant& id : v.toList()) {
        const QString text = textValue(id);
        if (!text.isEmpty()) out.append(text);
    }
    return out;
}

bool isMutedOf(const QVariantMap& map) {
    const QVariant v = map.value(QStringLiteral("muted"));
    return isBoolTrue(v) || isNumberOne(v);
}

// The snake_case keys accept true or 1, the camelCase keys only true. The tests are joined by
// "or", so a false under one key does not cancel a yes under another.
bool savedToContactsOf(const QVariantMap& map) {
    const auto at = [&](const char* key) { return map.value(QLatin1String(key)); };
    return isBoolTrue(at("savedToContacts")) || isNumberOne(at("saved_to_contacts")) ||
           isBoolTrue(at("saved_to_contacts")) || isBoolTrue(at("isSaved")) ||
           isBoolTrue(at("is_saved")) || isNumberOne(at("is_saved"));
}

bool muteAllOf(const QVariantMap& map) {
    return isBoolTrue(map.value(QStringLiteral("muteAll"))) ||
           isNumberOne(map.value(QStringLiteral("mute_all")));
}

bool blockLinksOf(const QVariantMap& map) {
    return isBoolTrue(map.value(QStringLiteral("blockLinks"))) ||
           isNumberOne(map.value(QStringLiteral("block_links")));
}

// Here the first usable key wins, so historyVisible false beats history_visible 1. A number other
// than 0 means visible, and so does having no usable value.
bool historyVisibleOf(const QVariantMap& map) {
    for (const char* key : {"historyVisible", "history_visible"}) {
        const QVariant v = map.value(QLatin1String(key));
        if (v.typeId() == QMetaType::Bool) return v.toBool();
        if (const std::optional<qint64> n = wholeNumber(v)) return *n != 0;
    }
    return true;
}

int joinModeOf(const QVariantMap& map) {
    return modeOf(map, "joinMode", "join_mode");
}

int addFriendModeOf(const QVariantMap& map) {
    return modeOf(map, "addFriendMode", "add_friend_mode");
}

// Only the first record is examined: [{"content":"Hi"}] gives "Hi", [] gives an empty text and [1]
// is shown raw. Content that is not text also gives an empty text.
QString latestAnnouncementText(const QString& announcement) {
    if (announcement.isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(announcement.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return announcement;
    const QJsonArray list = doc.array();
    if (list.isEmpty()) return {};
    if (!list.first().isObject()) return announcement;
    const QJsonValue content = list.first().toObject().value(QStringLiteral("content"));
    return content.isString() ? content.toString() : QString();
}

int memberRoleOf(const QVariantMap& member) {
    const QVariant v = member.value(QStringLiteral("role"));
    if (!isNumberValue(v)) return 0;
    const double d = v.toDouble();
    if (!std::isfinite(d)) return 0;
    // Clamping comes before the cast because converting a double outside int's range is undefined.
    // 1.9 gives 1.
    return int(std::trunc(std::clamp(d, -1e9, 1e9)));
}

// Built on the first call and kept for the whole run, so the returned reference stays valid. Value
// 0 must stay first, as labelOf falls back to it.
const QList<ModeOption>& joinModeOptions() {
    static const QList<ModeOption> options{
        {0, QStringLiteral("不限制"), QStringLiteral("不限制 — 任何人可直接加入")},
        {1, QStringLiteral("成员拉人"), QStringLiteral("成员拉人 — 群成员可邀请")},
        {2, QStringLiteral("仅管理员"), QStringLiteral("仅管理员 — 仅管理员可邀请")},
    };
    return options;
}

const QList<ModeOption>& addFriendModeOptions() {
    static const QList<ModeOption> options{
        {0, QStringLiteral("所有人"), QStringLiteral("所有人 — 任何人可通过群添加好友")},
        {1, QStringLiteral("仅群主"), QStringLiteral("仅群主 — 仅群主可添加")},
        {2, QStringLiteral("仅管理员"), QStringLiteral("仅管理员 — 仅管理员及群主可添加")},
        {3, QStringLiteral("仅群成员"), QStringLiteral("仅群成员 — 群成员可互加")},
    };
    return options;
}

QString joinModeLabel(int mode) {
    return labelOf(joinModeOptions(), mode);
}

QString addFriendModeLabel(int mode) {
    return labelOf(addFriendModeOptions(), mode);
}

QString pendingBadgeText(int count) {
    if (count <= 0) return {};
    if (count >= 100) return QStringLiteral("99+");
    return QString::number(count);
}

QString shortGroupId(const QString& id) {
    if (id.size() <= 12) return id;
    return id.left(12) + QStringLiteral("...");
}

// One element that is not a map rejects the whole list: [{"id":"a"}, 5] becomes a single record
// holding that raw text. An empty JSON list gives no records.
QList<QJsonObject> parseAnnouncements(const QString& text) {
    if (text.isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isArray()) {
        QList<QJsonObject> out;
        const QJsonArray list = doc.array();
        out.reserve(list.size());
        bool allMaps = true;
        for (const QJsonValue& v : list) {
            if (!v.isObject()) {
                allMaps = false;
                break;
            }
            out.append(v.toObject());
        }
        if (allMaps) return out;
    }
    // The publishedAt of 0 makes formatAnnouncementTime return an empty text for this record.
    return {QJsonObject{{QStringLiteral("id"), QStringLiteral("legacy")},
                        {QStringLiteral("content"), text},
                        {QStringLiteral("publisherId"), QJsonValue::Null},
                        {QStringLiteral("publisherName"), QJsonValue::Null},
                        {QStringLiteral("publisherAvatar"), QJsonValue::Null},
                        {QStringLiteral("publishedAt"), 0}}};
}

QString formatAnnouncementTime(const QJsonValue& publishedAt, qint64 nowMs) {
    if (!publishedAt.isDouble()) return {};
    const double raw = publishedAt.toDouble();
    // The range check precedes the cast to qint64, which would be undefined for a huge double. A
    // fraction such as 0.5 is cut to 0 and gives an empty text.
    if (!std::isfinite(raw) || std::fabs(raw) > double(kMaxDateMs)) return {};
    const qint64 ms = qint64(std::trunc(raw));
    if (ms <= 0) return {};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime();
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).toLocalTime().date();
    const QDate day = at.date();
    if (!day.isValid()) return {};
    const QString hm = at.toString(QStringLiteral("HH:mm"));
    if (day == today) return QStringLiteral("今天 ") + hm;
    // Calendar days are compared, not 24-hour spans: at 00:05, a time ten minutes earlier is
    // already yesterday. This test must precede the year test, or 31 December seen on 1 January
    // would get the full date.
    if (day == today.addDays(-1)) return QStringLiteral("昨天 ") + hm;
    if (day.year() == today.year())
        return QStringLiteral("%1月%2日 ").arg(day.month()).arg(day.day()) + hm;
    return QStringLiteral("%1年%2月%3日").arg(day.year()).arg(day.month()).arg(day.day());
}

}  // namespace zelvora::groups
