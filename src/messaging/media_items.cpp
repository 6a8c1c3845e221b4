/*
 * Picks the viewer's items out of the message records in one backward pass, which turns newest
 * first into oldest first. Each candidate's content is parsed and checked in full before an item
 * is made, so a malformed record is skipped whole and the rest still appear.
 */
#include "messaging/media_items.h"

#include "messaging/content_json.h"

namespace zelvora::messaging {

namespace {
constexpr qint64 kMediaPlaceholderSeqId = 9007199254740991LL;

// A missing key passes, but an explicit null is present and of the wrong kind: "width": null drops
// the record.
bool presentAndNot(const QJsonObject& content, QLatin1StringView key,
                   bool (QJsonValue::*is)() const) {
    const QJsonValue v = content.value(key);
    return !v.isUndefined() && !(v.*is)();
}
}  // namespace

render::MediaList buildConversationMediaItems(const QList<store::Message>& messages) {
    render::MediaList items;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const store::Message& m = *it;
        if ((m.contentType != 1 && m.contentType != 3) || m.isRecalled) continue;
        bool ok = false;
        const QJsonObject content = parseObject(m.content, &ok);
        const QJsonValue url = content.value(QLatin1String("url"));
        if (!ok || !url.isString() || url.toString().isEmpty()) continue;
        if (presentAndNot(content, QLatin1String("thumbnail"), &QJsonValue::isString) ||
            presentAndNot(content, QLatin1String("width"), &QJsonValue::isDouble) ||
            presentAndNot(content, QLatin1String("height"), &QJsonValue::isDouble))
            continue;
        render::MediaItem item;
        item.url = url.toString();
        item.isVideo = m.contentType == 3;
        // A record without a server id is known by its client id, or by an empty text if it has
        // neither.
        item.messageId = !m.id.isEmpty() ? m.id : m.clientMessageId.value_or(QString());
        const QJsonValue thumbnail = content.value(QLatin1String("thumbnail"));
        if (thumbnail.isString()) item.thumbnail = thumbnail.toString();
        // The isMe test comes first, so a record from someone else is not marked local even if it
        // carries the placeholder number.
        item.localFile = m.isMe && (m.seqId == kMediaPlaceholderSeqId || m.uploadProgress);
        items.append(item);
    }
    return items;
}

}  // namespace zelvora::messaging
