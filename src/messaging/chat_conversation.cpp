/*
 * Holds a conversation's values and tells listeners which keys changed. Writes go through
 * update(), which skips equal values and emits once after the whole batch is stored, so a listener
 * sees the complete new state.
 */
#include "messaging/chat_conversation.h"

#include <cmath>

namespace zelvora::messaging {

QString variantText(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::QString:
            return value.toString();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return value.toString();
        case QMetaType::Double: {
            const double d = value.toDouble();
            // Whole doubles print as integers, 3.0 as "3" and 2.5 as "2.5". The bound keeps the
            // cast within qint64, whose limit is about 9.22e18; a cast beyond it is undefined.
            if (std::trunc(d) == d && std::abs(d) < 9.2e18) return QString::number(qint64(d));
            return QString::number(d);
        }
        default:
            return {};
    }
}

ChatConversation::ChatConversation(QVariantMap values, QObject* parent)
    : QObject(parent), values_(std::move(values)) {}

QString ChatConversation::text(const QString& key) const {
    return variantText(values_.value(key));
}

QStringList ChatConversation::update(const QVariantMap& values) {
    QStringList keys;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto current = values_.constFind(it.key());
        // The types are compared too, because QVariant can treat an int 1 and a double 1.0 as
        // equal; replacing one with the other still counts as a write.
        if (current != values_.cend() && *current == it.value() &&
            current->typeId() == it.value().typeId())
            continue;
        values_.insert(it.key(), it.value());
        keys.append(it.key());
    }
    if (!keys.isEmpty()) Q_EMIT changed(keys);
    return keys;
}

bool ChatConversation::setValue(const QString& key, const QVariant& value) {
    return !update(QVariantMap{{key, value}}).isEmpty();
}

void ChatConversation::remove(const QString& key) {
    // Removing an absent key emits nothing.
    if (values_.remove(key) > 0) Q_EMIT changed(QStringList{key});
}

}  // namespace zelvora::messaging
