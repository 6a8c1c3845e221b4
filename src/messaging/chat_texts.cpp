/*
 * Turns raw error and announcement texts into what a chat shows. Both error functions rest on one
 * marker search, so they agree on what a not-friend refusal is. An announcement is parsed as JSON
 * first and falls back to its own text.
 */
#include "messaging/chat_texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zelvora::messaging {
namespace {

bool saysNotFriend(const QString& text) {
    // A marker counts anywhere in the text, with case respected: "Error: not friend" matches, "Not
    // Friend" does not.
    for (const char* marker : {"对方已将你删除", "不是好友", "not friend", "deleted you"})
        if (text.contains(QString::fromUtf8(marker))) return true;
    return false;
}

}  // namespace

QString mapNotFriendError(const QString& text) {
    // The replacement holds none of the markers, so isSendRefusal has to be asked about the
    // original text, not this one.
    if (saysNotFriend(text)) return QStringLiteral("对方不是你的好友，请先添加对方为好友后再尝试");
    return text;
}

bool isSendRefusal(const QString& message) {
    return message == QLatin1String("rate_limited") || saysNotFriend(message);
}

QString announcementPreview(const QString& announcement) {
    if (announcement.isEmpty()) return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(announcement.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return announcement;
    const QJsonArray entries = doc.array();
    if (entries.isEmpty()) return {};
    if (!entries.first().isObject()) return announcement;
    const QJsonValue content = entries.first().toObject().value(QLatin1String("content"));
    // [{"content":"Hi"}] gives "Hi"; an entry without a text "content" gives an empty string, not
    // the raw JSON.
    return content.isString() ? content.toString() : QString();
}

}  // namespace zelvora::messaging
