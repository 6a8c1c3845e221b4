/*
 * Writes tagged lines to stderr and shortens or masks values meant for them. Plain lines are
 * printed in every case, debug lines only while a process-wide atomic flag is set. The masking and
 * clipping helpers just return text: the printing functions hide nothing themselves, so callers
 * must apply the helpers first.
 */
#include "platform/log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>
#include <atomic>
#include <cstdio>

namespace zelvora {
namespace {

bool initialDebugFlag() {
#ifndef NDEBUG
    return true;
#else
    // Only the value 1 switches debug lines on here; a word such as "true" reads as 0.
    return qEnvironmentVariableIntValue("ZELVORA_DEBUG") == 1;
#endif
}

std::atomic<bool>& debugFlag() {
    static std::atomic<bool> flag{initialDebugFlag()};
    return flag;
}

void print(const QString& tag, const QString& text) {
    const QByteArray line = (tag + QLatin1Char(' ') + text).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
}

// Recurses through a copy. The key need only contain the word, so {"oldPassword":"x","n":1}
// becomes {"oldPassword":"***","n":1}; an object or array under such a key is replaced whole.
QJsonValue maskedForLog(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key().contains(QLatin1String("password"), Qt::CaseInsensitive))
                it.value() = QStringLiteral("***");
            else
                it.value() = maskedForLog(it.value());
        }
        return o;
    }
    if (value.isArray()) {
        QJsonArray a = value.toArray();
        for (auto it = a.begin(); it != a.end(); ++it) *it = maskedForLog(*it);
        return a;
    }
    return value;
}

}  // namespace

void logLine(const QString& tag, const QString& text) {
    print(tag, text);
}

void debugLine(const QString& tag, const QString& text) {
    if (debugFlag().load(std::memory_order_relaxed)) print(tag, text);
}

bool debugLoggingEnabled() {
    return debugFlag().load(std::memory_order_relaxed);
}

void setDebugLoggingEnabled(bool enabled) {
    debugFlag().store(enabled);
}

QString maskToken(const QString& token) {
    // Ten characters or fewer would be shown in full, so none are.
    if (token.size() <= 10) return QStringLiteral("...");
    return token.left(10) + QStringLiteral("...");
}

QString clipForLog(const QString& text, int maxChars) {
    return text.size() <= maxChars ? text : text.left(maxChars);
}

QString jsonForLog(const QJsonValue& value) {
    const QJsonValue masked = maskedForLog(value);
    QByteArray text;
    // QJsonDocument takes only objects and arrays, so a number, bool or null is wrapped and the
    // brackets cut off: 42 becomes [42], then 42. Undefined gives an empty text.
    if (masked.isObject())
        text = QJsonDocument(masked.toObject()).toJson(QJsonDocument::Compact);
    else if (masked.isArray())
        text = QJsonDocument(masked.toArray()).toJson(QJsonDocument::Compact);
    else if (masked.isString())
        return clipForLog(masked.toString());
    else if (!masked.isUndefined())
        text = QJsonDocument(QJsonArray{masked}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return clipForLog(QString::fromUtf8(text));
}

}  // namespace zelvora
