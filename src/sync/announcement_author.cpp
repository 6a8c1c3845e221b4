/*
 * Parses a group's announcement text as a JSON list and compares the publisher of its first entry
 * with a given user.
 */
#include "sync/announcement_author.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelvora::sync {

QString newestAnnouncementPublisher(const QString& announcement) {
    if (announcement.isEmpty()) return {};
    const QJsonDocument doc = QJsonDocument::fromJson(announcement.toUtf8());
    if (!doc.isArray() || doc.array().isEmpty()) return {};
    const QJsonValue id = doc.array().first().toObject().value(QLatin1String("publisherId"));
    // A numeric id 7 becomes "7", so it can match a user id held as text.
    if (id.isDouble()) return QString::number(id.toInteger());
    return id.toString();
}

bool isOwnAnnouncement(const QString& announcement, const QString& myUserId) {
    // Without the first test, an empty user id would equal the empty result for plain text and
    // count as the publisher.
    return !myUserId.isEmpty() && newestAnnouncementPublisher(announcement) == myUserId;
}

}  // namespace zelvora::sync
