#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace zelvora::groups {

// The group conversation map as the group pages read it. The server's
// camelCase keys and the store's snake_case twins may both occur; keys are
// tried in order and a null value counts as missing. Kinds are compared
// exactly: a flag is a boolean under the camelCase key and 1 under the
// snake_case key ("mute_all": true is not 1), and a number never equals a
// text id.

// The first present (neither absent nor null) value of the keys, or an invalid QVariant.
[[nodiscard]] QVariant firstPresent(const QVariantMap& map,
                                    std::initializer_list<const char*> keys);
[[nodiscard]] bool isBoolTrue(const QVariant& v);
[[nodiscard]] bool isNumberOne(const QVariant& v);
[[nodiscard]] bool isNumberValue(const QVariant& v);
// A whole number (not a boolean, not text), or nullopt.
[[nodiscard]] std::optional<qint64> wholeNumber(const QVariant& v);

[[nodiscard]] QString groupIdOf(const QVariantMap& map);
[[nodiscard]] QString groupNameOf(const QVariantMap& map);  // "群聊" when none
[[nodiscard]] QString groupAvatarOf(const QVariantMap& map);
[[nodiscard]] int memberCountOf(const QVariantMap& map);
[[nodiscard]] QString groupRemarkOf(const QVariantMap& map);
[[nodiscard]] QString myGroupNicknameOf(const QVariantMap& map);
[[nodiscard]] QString announcementTextOf(const QVariantMap& map);  // latestAnnouncementText
[[nodiscard]] QVariant ownerIdValueOf(const QVariantMap& map);
[[nodiscard]] QString ownerIdOf(const QVariantMap& map);
[[nodiscard]] QStringList adminIdsOf(const QVariantMap& map);
[[nodiscard]] bool isMutedOf(const QVariantMap& map);
[[nodiscard]] bool savedToContactsOf(const QVariantMap& map);
[[nodiscard]] bool muteAllOf(const QVariantMap& map);
[[nodiscard]] bool blockLinksOf(const QVariantMap& map);
[[nodiscard]] bool historyVisibleOf(const QVariantMap& map);
[[nodiscard]] int joinModeOf(const QVariantMap& map);
[[nodiscard]] int addFriendModeOf(const QVariantMap& map);

// The announcement shown in the settings page's row: the raw text unless it
// is a JSON list, whose first record's "content" it then is.
[[nodiscard]] QString latestAnnouncementText(const QString& announcement);

// A member's role: 2 owner, 1 admin, 0 member; a fraction truncated, anything
// but a number 0.
[[nodiscard]] int memberRoleOf(const QVariantMap& member);

struct ModeOption {
    int value;
    QString label;   // the row's value text
    QString option;  // the sheet's option text
};
[[nodiscard]] const QList<ModeOption>& joinModeOptions();
[[nodiscard]] const QList<ModeOption>& addFriendModeOptions();
[[nodiscard]] QString joinModeLabel(int mode);       // "不限制" for an unknown value
[[nodiscard]] QString addFriendModeLabel(int mode);  // "所有人" for an unknown value

// The pending-request badge: empty at 0 or less, the number up to 99, "99+" from 100.
[[nodiscard]] QString pendingBadgeText(int count);
// An id longer than 12 characters shows its first 12 and "...".
[[nodiscard]] QString shortGroupId(const QString& id);

// The announcement list a group's announcement text holds: the JSON list of
// records when it is one (every element a map), else one "legacy" record with
// the whole text; an empty text gives none.
[[nodiscard]] QList<QJsonObject> parseAnnouncements(const QString& text);
// "今天 HH:mm", "昨天 HH:mm", "M月D日 HH:mm" or "YYYY年M月D日" in local time
// against now (ms since the epoch); "" for absent, non-numbers, 0 or less and
// values beyond the representable dates.
[[nodiscard]] QString formatAnnouncementTime(const QJsonValue& publishedAt, qint64 nowMs);

}  // namespace zelvora::groups
