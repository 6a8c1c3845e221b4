#include "net/frame_log_format.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include "platform/log.h"

namespace zelvora {
namespace {

constexpr int kMaxDepth = 64;

QString maskedValue(const QString& key, const QJsonValue& value) {
    const QString text = value.isString() ? value.toString() : QString();
    // A password shows nothing of itself; long tokens keep a prefix to tell them apart.
    if (key == QLatin1String("password") || key == QLatin1String("paymentPassword"))
        return QStringLiteral("...");
    return maskToken(text);
}

bool isSecretKey(const QString& key) {
    return key == QLatin1String("token") || key == QLatin1String("password") ||
           key == QLatin1String("paymentPassword") || key == QLatin1String("userSig");
}

QJsonValue maskValue(const QJsonValue& value, int depth);

QJsonObject maskObject(const QJsonObject& object, int depth) {
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSecretKey(it.key()))
            out.insert(it.key(), maskedValue(it.key(), it.value()));
        else
            out.insert(it.key(), maskValue(it.value(), depth + 1));
    }
    return out;
}

QJsonValue maskValue(const QJsonValue& value, int depth) {
    // Past this depth nothing is printed of the value at all.
    if (depth > kMaxDepth && (value.isObject() || value.isArray())) return QStringLiteral("...");
    if (value.isObject()) return maskObject(value.toObject(), depth);
    if (value.isArray()) {
        QJsonArray out;
        for (const QJsonValue& v : value.toArray()) out.append(maskValue(v, depth + 1));
        return out;
    }
    return value;
}

// QJsonDocument indents by four spaces; strings never hold a raw line break,
// so halving each line's leading spaces gives a two-space indent.
QString twoSpaceIndent(const QByteArray& json) {
    QStringList lines = QString::fromUtf8(json).split(QLatin1Char('\n'));
    for (QString& line : lines) {
        int n = 0;
        while (n < line.size() && line.at(n) == QLatin1Char(' ')) ++n;
        if (n > 0) line.remove(0, n / 2);
    }
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString formatFrameForLog(const QJsonObject& frame) {
    const QJsonObject masked = maskObject(frame, 0);
    const QString text = twoSpaceIndent(QJsonDocument(masked).toJson(QJsonDocument::Indented));
    if (text.size() <= 1000) return text;
    return text.left(1000) + QStringLiteral("... (已截断，总长 ") + QString::number(text.size()) +
           QStringLiteral(" 字符)");
}

}  // namespace zelvora
