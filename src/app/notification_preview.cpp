#include "app/notification_preview.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <initializer_list>
#include <optional>

#include "meetings/meeting_status_notifier.h"

namespace zelvora {

namespace {

// The content as a JSON object, when it begins with "{" and decodes to one.
std::optional<QJsonObject> parseObject(const QString& content) {
    if (!content.startsWith(QLatin1Char('{'))) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(content.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

// Keys the caller reads as text: absent or null is fine, another type is not.
bool textOrAbsent(const QJsonObject& o, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !v.isString()) return false;
    }
    return true;
}

bool numberOrAbsent(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() || v.isDouble();
}

QString text(const QJsonObject& o, const char* key) {
    return o.value(QLatin1String(key)).toString();
}

QString callText(const QJsonObject& o) {
    return o.value(QLatin1String("callType")).toDouble() == 1 ? QStringLiteral("[视频通话]")
                                                              : QStringLiteral("[语音通话]");
}

QString noticeText(const QJsonObject& o) {
    const QString title = text(o, "title");
    const QString detail = text(o, "detail");
    if (title.isEmpty()) return QStringLiteral("[通知]");
    if (detail.isEmpty()) return QStringLiteral("[通知] ") + title;
    return QStringLiteral("[通知] ") + title + QStringLiteral(": ") + detail;
}

QString plainText(const QString& content) {
    if (content.size() <= kPreviewMaxUnits) return content;
    // A cut inside a surrogate pair would leave half a character (and a
    // string that D-Bus refuses): cut before the pair instead.
    qsizetype cut = kPreviewMaxUnits;
    if (content.at(cut - 1).isHighSurrogate()) --cut;
    return content.left(cut) + QStringLiteral("...");
}

QString cardText(const QString& content, const QString& label) {
    const auto o = parseObject(content);
    if (!o || !textOrAbsent(*o, {"name"})) return label;
    const QString name = text(*o, "name");
    return name.isEmpty() ? label : label + QLatin1Char(' ') + name;
}

QString meetingText(const QString& content) {
    const auto o = parseObject(content);
    if (!o || !textOrAbsent(*o, {"title", "status", "meetingId"})) return QStringLiteral("[会议]");
    const QString title = text(*o, "title");
    const QJsonValue statusValue = o->value(QLatin1String("status"));
    const QString status =
        statusValue.isString() ? statusValue.toString() : QStringLiteral("active");
    const QString meetingId = text(*o, "meetingId");
    const bool live = status == QLatin1String("active") &&
                      (meetingId.isEmpty() || !meetings::isMeetingEnded(meetingId));
    const QString word = live ? QStringLiteral("会议中") : QStringLiteral("会议已结束");
    QString out = QLatin1Char('[') + word + QLatin1Char(']');
    if (!title.isEmpty()) out += QLatin1Char(' ') + title;
    return out;
}

QString genericText(const QString& content) {
    const auto o = parseObject(content);
    if (!o || !numberOrAbsent(*o, "callType") ||
        !textOrAbsent(*o, {"url", "name", "title", "detail"}))
        return plainText(content);
    if (o->contains(QLatin1String("callType"))) return callText(*o);
    if (o->contains(QLatin1String("url"))) {
        if (o->contains(QLatin1String("name"))) return QStringLiteral("[文件] ") + text(*o, "name");
        return QStringLiteral("[图片]");
    }
    if (o->contains(QLatin1String("redPacketId"))) return QStringLiteral("[红包]");
    if (o->contains(QLatin1String("transferId")) || o->contains(QLatin1String("receiverName")))
        return QStringLiteral("[转账]");
    if (o->contains(QLatin1String("notifType"))) return noticeText(*o);
    return plainText(content);
}

}  // namespace

QString notificationPreviewText(int contentType, const QString& content) {
    switch (contentType) {
        case 1:
            return QStringLiteral("[图片]");
        case 2:
            return QStringLiteral("[语音]");
        case 3:
            return QStringLiteral("[视频]");
        case 4:
            return QStringLiteral("[文件]");
        case 5: {
            const auto o = parseObject(content);
            if (!o || !numberOrAbsent(*o, "callType")) return QStringLiteral("[通话]");
            return callText(*o);
        }
        case 6:
            return QStringLiteral("[系统通知]");
        case 8:
            return QStringLiteral("[表情]");
        case 10:
            return QStringLiteral("[转账]");
        case 11:
            return QStringLiteral("[红包]");
        case 12: {
            const auto o = parseObject(content);
            if (!o || !textOrAbsent(*o, {"title", "detail"})) return QStringLiteral("[通知]");
            return noticeText(*o);
        }
        case 13:
            return cardText(content, QStringLiteral("[个人名片]"));
        case 14:
            return cardText(content, QStringLiteral("[群聊名片]"));
        case 16:
            return meetingText(content);
        default:
            return genericText(content);
    }
}

}  // namespace zelvora
