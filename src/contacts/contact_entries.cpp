/*
 * Turns friend records into sorted sections and answers searches and index bar positions from
 * them. groupFriendsByInitial builds an entry per user through entryFrom, files it under the key
 * from sectionKeyOf and then joins the sections into one flat list. searchContacts scans that list
 * using the keys prepared at load time, while letterOffset and indexBarKeyAt translate between
 * letters and positions on screen.
 */
#include "contacts/contact_entries.h"

#include <QSet>
#include <cmath>

#include "contacts/pinyin.h"
#include "contacts/placeholder_avatar.h"

namespace zelvora::contacts {
namespace {

const QString kHashKey = QStringLiteral("#");
// Design heights behind letterOffset's estimate. 180 equals three entry rows of 60 in the contact
// list view.
constexpr double kEntryRowsHeight = 180;
constexpr double kHeaderHeight = 28;
constexpr double kFriendRowHeight = 50;

bool entryValuePresent(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

// A record's scalar as text: numbers without a fraction, text as it is.
QString entryText(const QJsonValue& v) {
    if (v.isString()) return v.toString();
    // A whole number such as 42 gives "42". toInteger falls back to its argument for a fraction,
    // so 12.7 is cut to "12".
    if (v.isDouble()) return QString::number(v.toInteger(qint64(v.toDouble())));
    if (v.isBool()) return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

ContactEntry entryFrom(const QJsonObject& record, const QString& userId, PinyinDictionary& pinyin) {
    const QJsonValue displayName = record.value(QStringLiteral("displayName"));
    const QJsonValue username = record.value(QStringLiteral("username"));
    const QJsonValue avatarUrl = record.value(QStringLiteral("avatarUrl"));
    ContactEntry e;
    e.record = record;
    e.id = userId;
    // The map's keys as the record overrides them (see ContactEntry::map).
    const auto overridden = [&](const char* key, const QString& built) {
        // A record with its own "name" or "avatar" key wins over the built value, just as map()
        // lets it. An override of null gives an empty text.
        const auto it = record.constFind(QLatin1String(key));
        return it == record.constEnd() ? built : entryText(*it);
    };
    // Only a missing display name falls back: an empty one stays empty.
    e.name = overridden("name", entryValuePresent(displayName) ? entryText(displayName)
                                : entryValuePresent(username)  ? entryText(username)
                                                               : QStringLiteral("未知用户"));
    e.username = entryValuePresent(username) ? entryText(username) : QString();
    e.avatar = overridden("avatar", entryValuePresent(avatarUrl) ? entryText(avatarUrl)
                                                                 : placeholderAvatarUrl(userId));
    e.conversationId = entryText(record.value(QStringLiteral("conversationId")));
    // The section and search keys derive from the final name, so they must follow the override
    // above.
    e.sectionKey = sectionKeyOf(e.name, pinyin);
    e.nameKey = e.name.toLower();
    e.usernameKey = e.username.toLower();
    e.pinyinKey = pinyin.pinyin(e.name);
    e.initialsKey = pinyin.initials(e.name);
    return e;
}

}  // namespace

QJsonObject ContactEntry::map() const {
    QJsonObject m{
        {QStringLiteral("id"), id},
        {QStringLiteral("username"), username},
        {QStringLiteral("name"), name},
        {QStringLiteral("avatar"), avatar},
        {QStringLiteral("friendshipId"), record.value(QStringLiteral("id"))},
        {QStringLiteral("conversationId"), record.value(QStringLiteral("conversationId"))},
    };
    // The record's own "id" is skipped because it already went out as "friendshipId"; copying it
    // would replace the user id.
    for (auto it = record.constBegin(); it != record.constEnd(); ++it)
        if (it.key() != QLatin1String("id")) m.insert(it.key(), it.value());
    return m;
}

QString ContactSections::keyAt(int index) {
    if (index >= 0 && index < 26) return QString(QChar(u'A' + index));
    return kHashKey;
}

int ContactSections::indexOfKey(const QString& key) {
    if (key == kHashKey) return 26;
    if (key.size() == 1 && key.at(0) >= u'A' && key.at(0) <= u'Z')
        return key.at(0).unicode() - u'A';
    return -1;
}

const QList<ContactEntry>& ContactSections::entries(const QString& key) const {
    // Gives an unknown key a list that outlives the call, since a reference is returned.
    static const QList<ContactEntry> none;
    const int i = indexOfKey(key);
    return i < 0 ? none : byKey[std::size_t(i)];
}

QStringList ContactSections::shownKeys() const {
    QStringList keys;
    for (int i = 0; i < kKeyCount; ++i)
        if (!byKey[std::size_t(i)].isEmpty()) keys.append(keyAt(i));
    return keys;
}

QString sectionKeyOf(const QString& name, PinyinDictionary& pinyin) {
    if (name.isEmpty()) return kHashKey;
    const QChar first = name.at(0);
    QString key;
    // Outside this range of Chinese characters the first UTF-16 unit is used directly: "bob" gives
    // "B", while "7up" gives "7", which the last line turns into "#". Half of a surrogate pair, as
    // an emoji starts with, ends up under "#" too.
    if (first.unicode() < 0x4E00 || first.unicode() > 0x9FFF) {
        key = QString(first).toUpper();
    } else {
        const QString syllable = pinyin.syllable(first.unicode());
        if (syllable.isEmpty()) return kHashKey;
        key = syllable.left(1).toUpper();
    }
    return ContactSections::indexOfKey(key) >= 0 ? key : kHashKey;
}

ContactSections groupFriendsByInitial(const QJsonArray& records, PinyinDictionary& pinyin) {
    ContactSections out;
    QSet<QString> seen;
    seen.reserve(records.size());
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString userId = entryText(record.value(QStringLiteral("userId")));
        if (userId.isEmpty() || seen.contains(userId)) continue;
        seen.insert(userId);
        ContactEntry entry = entryFrom(record, userId, pinyin);
        // sectionKeyOf returns a letter or "#", so the index lies in 0..26 and the cast cannot see
        // -1.
        out.byKey[std::size_t(ContactSections::indexOfKey(entry.sectionKey))].append(
            std::move(entry));
    }
    out.flat.reserve(seen.size());
    out.flat += out.byKey[26];  // "#" sorts before the letters
    for (int i = 0; i < 26; ++i) out.flat += out.byKey[std::size_t(i)];
    return out;
}

QList<ContactEntry> searchContacts(const QList<ContactEntry>& flat, const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return flat;
    QList<ContactEntry> out;
    for (const ContactEntry& e : flat) {
        if (e.nameKey.contains(q) || e.usernameKey.contains(q) || e.pinyinKey.contains(q) ||
            e.initialsKey.contains(q))
            out.append(e);
    }
    return out;
}

double letterOffset(const ContactSections& sections, const QString& letter, double heightFactor) {
    // With two friends under "A" and one under "C", the offset of "C" is 180 + 28 + 2 * 50 = 308
    // before scaling.
    double offset = kEntryRowsHeight;
    for (const QString& key : sections.shownKeys()) {
        if (key == letter) break;
        offset += kHeaderHeight + kFriendRowHeight * double(sections.entries(key).size());
    }
    return offset * heightFactor;
}

QStringList indexBarLabels() {
    QStringList labels{QStringLiteral("★")};
    for (int i = 0; i < 26; ++i) labels.append(ContactSections::keyAt(i));
    return labels;
}

QString indexBarKeyAt(double y, double height) {
    if (height <= 0) return {};
    const int count = ContactSections::kKeyCount;
    // For a bar 270 high a label takes 10: y = 35 gives index 3 and "C", y = 5 gives index 0 and
    // "#". The clamp sends a point above the bar to "#" and one below it to "Z".
    const int index = std::clamp(int(std::floor(y / (height / count))), 0, count - 1);
    return index == 0 ? kHashKey : ContactSections::keyAt(index - 1);
}

}  // namespace zelvora::contacts
