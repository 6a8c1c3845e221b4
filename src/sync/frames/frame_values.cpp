/*
 * Small readers that frame handlers use to take ids, numbers and rows out of JSON, accepting ids
 * sent as text or as numbers.
 */
#include "sync/frames/frame_values.h"

#include <cmath>

#include "store/database_error.h"
#include "store/records/wire_reader.h"
#include "store/value_coercion.h"

namespace zelvora::sync::frames {

bool present(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

qint64 valueInt(const QJsonValue& v) {
    if (v.isDouble()) {
        const double d = std::trunc(v.toDouble());
        // -2.7 gives -2. The range test keeps the cast defined, so 9.3e18 gives 0.
        return std::abs(d) < 9.2e18 ? qint64(d) : 0;
    }
    // Text that is not a whole number gives 0, the same as a missing value.
    if (v.isString()) return v.toString().toLongLong();
    return 0;
}

QString asText(const QJsonValue& v) {
    // Lists and maps get a fixed non-empty text, whereas null and absent values give a null
    // QString.
    if (v.isObject() || v.isArray()) return QStringLiteral("[object]");
    return store::scalarText(v);
}

QString conversationIdOf(const QJsonObject& data) {
    return asText(data.value(QStringLiteral("conversationId")));
}

QList<store::Conversation> oneRow(const QJsonObject& row) {
    QList<store::Conversation> list;
    list.append(store::conversationFromWire(row));
    return list;
}

void failFrame(const char* why) {
    // Throwing from a handler drops the frame.
    throw DatabaseError(QString::fromUtf8(why));
}

}  // namespace zelvora::sync::frames
