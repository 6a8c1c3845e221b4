/*
 * Turns stored message rows into gallery items and gathers items under month labels. A group holds
 * positions in the item list and not copies, so it is valid only for the list it was built from.
 */
#include "chat/gallery/media_gallery_item.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/clock.h"
#include "render/media_bodies.h"
#include "store/records/message.h"

namespace zelvora::chat {

std::optional<MediaGalleryItem> mediaGalleryItemFromRow(const store::Message& row) {
    const QString content = row.content;
    QString url;
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8());
    const QJsonValue value =
        doc.isObject() ? doc.object().value(QStringLiteral("url")) : QJsonValue();
    // Content that is no JSON parses to a null document, so a bare address reaches the second
    // branch. A JSON object without a text "url" fails both tests and gives no item.
    if (value.isString())
        url = value.toString();
    else if (content.startsWith(QLatin1String("http")))
        url = content;
    if (url.isEmpty()) return std::nullopt;
    MediaGalleryItem item;
    item.url = url;
    item.contentType = row.contentType;
    item.createdAt = row.createdAt.value_or(0);
    if (!row.id.isEmpty()) item.messageId = row.id;
    // isVideo() reads contentType, which therefore has to be set before this.
    if (item.isVideo())
        item.thumbnail =
            render::videoThumbnailOf(QJsonObject{{QStringLiteral("content"), content}});
    return item;
}

QString MediaGalleryItem::tileAddress() const {
    if (!isVideo()) return url;
    return thumbnail.value_or(QString());
}

QString monthLabel(qint64 createdAtMs, int currentYear) {
    if (createdAtMs < 1) return {};
    const QDate date = QDateTime::fromMSecsSinceEpoch(createdAtMs).date();
    if (date.year() == currentYear) return QStringLiteral("%1月").arg(date.month());
    return QStringLiteral("%1年%2月").arg(date.year()).arg(date.month());
}

int currentLocalYear() {
    return QDateTime::fromMSecsSinceEpoch(Clock::current().nowMs()).date().year();
}

QString monthLabel(qint64 createdAtMs) {
    return monthLabel(createdAtMs, currentLocalYear());
}

// Groups by label and not by neighbourhood: labels A, B, A give A the positions 0 and 2 and B the
// position 1. One pass with a hash lookup for each item is enough.
QList<MonthGroup> buildMonthGroups(const QList<MediaGalleryItem>& items, int currentYear) {
    QList<MonthGroup> groups;
    QHash<QString, int> byLabel;
    for (int i = 0; i < items.size(); ++i) {
        const QString label = monthLabel(items[i].createdAt, currentYear);
        auto it = byLabel.constFind(label);
        if (it == byLabel.constEnd()) {
            it = byLabel.insert(label, int(groups.size()));
            groups.append(MonthGroup{label, {}});
        }
        groups[*it].positions.append(i);
    }
    return groups;
}

}  // namespace zelvora::chat
