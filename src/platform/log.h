#pragma once

#include <QJsonValue>
#include <QString>

namespace zelvora {

// Console line: always printed, tag first ("[WS] text").
void logLine(const QString& tag, const QString& text);

// Debug line: compiled in, printed only in a debug build or with ZELVORA_DEBUG=1.
void debugLine(const QString& tag, const QString& text);

bool debugLoggingEnabled();
void setDebugLoggingEnabled(bool enabled);

// A token as it may appear in a log: its first 10 characters and "...";
// a token of 10 characters or fewer shows as "..." alone.
QString maskToken(const QString& token);

// Cuts a logged text to at most 1000 characters.
QString clipForLog(const QString& text, int maxChars = 1000);

// A JSON value as it may appear in a log: compact, every member whose key
// names a password ("password", "paymentPassword", "oldPassword"...) at any
// depth shown as "***", cut like clipForLog().
QString jsonForLog(const QJsonValue& value);

}  // namespace zelvora
