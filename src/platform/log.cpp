#include "platform/log.h"

#include <QtGlobal>
#include <atomic>
#include <cstdio>

namespace zelvora {
namespace {

bool initialDebugFlag() {
#ifndef NDEBUG
    return true;
#else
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
    if (token.size() <= 10) return QStringLiteral("...");
    return token.left(10) + QStringLiteral("...");
}

QString clipForLog(const QString& text, int maxChars) {
    return text.size() <= maxChars ? text : text.left(maxChars);
}

}  // namespace zelvora
