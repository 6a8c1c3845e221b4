#pragma once

// Reading values out of incoming frames, shared by the rows of the frame table.

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include "store/records/conversation.h"

namespace zelvora::sync::frames {

inline const QString kData = QStringLiteral("data");

// Neither absent nor null.
bool present(const QJsonValue& v);

// A sequence number as a whole number; fractions are dropped.
qint64 valueInt(const QJsonValue& v);

// A value's text form; absent and null give a null QString, a list or map "[object]".
QString asText(const QJsonValue& v);

// The "conversationId" of a frame's data as text.
QString conversationIdOf(const QJsonObject& data);

// A one-element list built outside the co_await expression (GCC 12 cannot
// keep an initializer list alive across a suspension).
// Throws the store's error for a text field of another kind.
QList<store::Conversation> oneRow(const QJsonObject& row);

// Throws the store's error for a frame whose value has the wrong kind.
[[noreturn]] void failFrame(const char* why);

}  // namespace zelvora::sync::frames
