#include "messaging/media_items.h"

#include "messaging/content_json.h"

namespace zelvora::messaging {

render::MediaList buildMediaItems(const QList<store::Message>& messages) {
    render::MediaList items;
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        const store::Message& m = *it;
        if ((m.contentType != 1 && m.contentType != 3) || m.isRecalled) continue;
        bool ok = false;
        const QJsonObject content = parseObject(m.content, &ok);
        const QString url = content.value(QLatin1String("url")).toString();
        if (!ok || url.isEmpty()) continue;
        render::MediaItem item;
        item.url = url;
        item.isVideo = m.contentType == 3;
        item.messageId = !m.id.isEmpty() ? m.id : m.clientMessageId.value_or(QString());
        const QJsonValue thumbnail = content.value(QLatin1String("thumbnail"));
        if (thumbnail.isString()) item.thumbnail = thumbnail.toString();
        items.append(item);
    }
    return items;
}

}  // namespace zelvora::messaging
