#pragma once

#include <QString>

namespace zelvora::moments {

inline QString publishTag() {
    return QStringLiteral("[PublishMoment]");
}

// Literals inside coroutine bodies are built by a plain call: GCC 12
// miscompiles QStringLiteral there.
inline QString publishText(const char* utf8) {
    return QString::fromUtf8(utf8);
}

inline QString withoutExceptionWord(QString text) {
    return text.remove(QStringLiteral("Exception: "));
}

}  // namespace zelvora::moments
