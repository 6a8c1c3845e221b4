#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

namespace zelvora::contacts {

class PinyinDictionary;

// One friend as the contacts tab shows it.
struct ContactEntry {
    // The friend record as it came.
    QJsonObject record;
    QString id;
    QString name;
    QString username;
    QString avatar;
    QString conversationId;
    QString sectionKey;
    // The search keys, lower case, worked out once per load.
    QString nameKey;
    QString usernameKey;
    QString pinyinKey;
    QString initialsKey;

    // The ContactEntry map handed on to the pages a row opens: "id" (the
    // user id), "username", "name", "avatar", "friendshipId",
    // "conversationId", and every other key of the record copied over them
    // ("id" keeps the user id). Made when asked for, not per load.
    [[nodiscard]] QJsonObject map() const;
};

// The friends by section: the 27 keys "A".."Z", "#" in this order.
struct ContactSections {
    static constexpr int kKeyCount = 27;
    std::array<QList<ContactEntry>, kKeyCount> byKey;
    // Every entry, "#" first then "A".."Z" (the order of the keys' code
    // units): the source of the search.
    QList<ContactEntry> flat;

    static QString keyAt(int index);            // "A".."Z", then "#"
    static int indexOfKey(const QString& key);  // -1 for anything else
    [[nodiscard]] const QList<ContactEntry>& entries(const QString& key) const;
    // The keys with entries in screen order: letters first, "#" last.
    [[nodiscard]] QStringList shownKeys() const;
    [[nodiscard]] int friendCount() const { return int(flat.size()); }
};

// The section of a name: "#" for an empty name; the upper-cased first
// character when it is not Chinese; the first letter of the first
// character's pinyin when it is; "#" whenever that is not one of "A".."Z".
[[nodiscard]] QString sectionKeyOf(const QString& name, PinyinDictionary& pinyin);

// Friend records into sections. Records without a "userId" (or with an
// empty one) are left out, and so is a second record of the same user.
// Within a section entries keep the order of the records.
[[nodiscard]] ContactSections groupFriendsByInitial(const QJsonArray& records,
                                                    PinyinDictionary& pinyin);

// The entries of `flat`, in its order, that match `query`: trimmed and lower
// case, it is found in the name, the username, the pinyin of the name or its
// initials. A query of spaces matches every entry.
[[nodiscard]] QList<ContactEntry> searchContacts(const QList<ContactEntry>& flat,
                                                 const QString& query);

// Where `letter`'s section starts, estimated from the counts in design units
// (180 for the entry rows, 28 per header and 50 per friend row of every shown
// section before it, letters first and "#" last) times `heightFactor`. A
// letter without a shown section gives the sum of every section.
[[nodiscard]] double letterOffset(const ContactSections& sections, const QString& letter,
                                  double heightFactor);

// The index bar's labels, top to bottom: "★", "A".."Z".
[[nodiscard]] QStringList indexBarLabels();
// The section key under a point `y` pixels down an index bar `height` high:
// the label at floor(y / (height / 27)) clamped to the bar, "★" as "#";
// empty for a bar without height.
[[nodiscard]] QString indexBarKeyAt(double y, double height);

}  // namespace zelvora::contacts
