/*
 * Parses a message's content as JSON and passes each of two keys to send_temp::release when its
 * value is a string; unparsable content releases nothing.
 */
#include "messaging/outgoing_files.h"

#include "messaging/content_json.h"
#include "platform/send_temp_files.h"

namespace zelvora::messaging {

void releaseOutgoingFiles(const QString& content) {
    bool ok = false;
    const QJsonObject object = parseObject(content, &ok);
    if (!ok) return;
    for (const char* key : {"url", "thumbnail"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isString()) send_temp::release(value.toString());
    }
}

}  // namespace zelvora::messaging
