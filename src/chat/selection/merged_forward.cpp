/*
 * Turns a set of selected chat records into the JSON body of one merged-forward message.
 * forwardableMessages narrows the selection, then mergedForwardContent flattens the list it is
 * handed into text items, with a title and a few preview lines beside them. The second step does
 * no filtering of its own, so the filter has to run before it. The functions work from their
 * arguments alone and keep no state between calls.
 */
#include "chat/selection/merged_forward.h"

#include <QJsonArray>

#include "chat/page/text_insertion.h"
#include "messaging/message_record.h"

namespace zelvora::chat {

namespace {
// A map value given and not empty.
QString given(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    if (!v.isValid() || v.isNull()) return QString();
    return v.toString();
}

// An empty result means the type has no label here, and the caller picks the fallback:
// forwardItemText uses "[未知消息]", forwardSummaryLine the message's content.
QString kindText(int contentType) {
    switch (contentType) {
        case 1:
            return QStringLiteral("[图片]");
        case 2:
            return QStringLiteral("[语音]");
        case 3:
            return QStringLiteral("[视频]");
        case 4:
            return QStringLiteral("[文件]");
        case 8:
            return QStringLiteral("[表情]");
        default:
            return QString();
    }
}

}  // namespace

bool isForwardableType(int contentType) {
    return contentType != 2 && contentType != 5;
}

// Keeps the input order; a selection with nothing forwardable gives an empty list.
QList<store::Message> forwardableMessages(const QList<store::Message>& selected) {
    QList<store::Message> out;
    for (const store::Message& m : selected)
        if (isForwardableType(m.contentType) && !messaging::isPending(m)) out.append(m);
    return out;
}

QString mergedForwardTitle(const QVariantMap& conversation) {
    const QVariant type = conversation.value(QStringLiteral("type"));
    QString name;
    // A missing or null type takes the other branch, as does a value other than 1. A group whose
    // groupName is "A" ends up as "A的聊天记录".
    if (type.isValid() && !type.isNull() && type.toInt() == 1) {
        name = given(conversation, "groupName");
        if (name.isEmpty()) name = given(conversation, "name");
        if (name.isEmpty()) name = QStringLiteral("群聊");
    } else {
        name = given(conversation, "peerUserName");
        if (name.isEmpty()) name = given(conversation, "name");
        if (name.isEmpty()) name = QStringLiteral("聊天记录");
    }
    return name + QStringLiteral("的聊天记录");
}

QString forwardSenderName(const store::Message& message, const QVariantMap& conversation) {
    // A name stored on the record wins even for one's own messages; "我" only fills in when there
    // is none.
    if (message.senderName && !message.senderName->isEmpty()) return *message.senderName;
    if (message.isMe) return QStringLiteral("我");
    const QString peer = given(conversation, "peerUserName");
    return peer.isEmpty() ? QStringLiteral("对方") : peer;
}

QString forwardItemText(const store::Message& message) {
    switch (message.contentType) {
        case 0:
            return message.content;
        // A forward inside a forward shrinks to this label; its inner messages are not carried
        // along.
        case 15:
            return QStringLiteral("[合并转发]");
        default: {
            const QString kind = kindText(message.contentType);
            return kind.isEmpty() ? QStringLiteral("[未知消息]") : kind;
        }
    }
}

QString forwardSummaryLine(const store::Message& message, const QVariantMap& conversation) {
    QString text = kindText(message.contentType);
    if (text.isEmpty()) {
        text = firstCodePoints(message.content, kMergedSummaryChars);
        // The sizes differ only when something was cut: a text of 20 characters gets no dots, one
        // of 21 gets its first 20 and "...".
        if (text.size() < message.content.size()) text += QStringLiteral("...");
    }
    return forwardSenderName(message, conversation) + QStringLiteral(": ") + text;
}

QJsonObject mergedForwardContent(const QList<store::Message>& messages,
                                 const QVariantMap& conversation) {
    QJsonArray summary;
    QJsonArray items;
    for (const store::Message& m : messages) {
        // With five messages the summary stops at three lines while items still receives all five.
        if (summary.size() < kMergedSummaryLines)
            summary.append(forwardSummaryLine(m, conversation));
        // Items go out as contentType 0 because forwardItemText has already reduced them to text.
        // An absent time is written as an explicit null, so the key is present either way.
        items.append(
            QJsonObject{{QStringLiteral("senderId"), m.senderId},
                        {QStringLiteral("senderName"), forwardSenderName(m, conversation)},
                        {QStringLiteral("contentType"), 0},
                        {QStringLiteral("content"), forwardItemText(m)},
                        {QStringLiteral("createdAt"),
                         m.createdAt ? QJsonValue(*m.createdAt) : QJsonValue(QJsonValue::Null)}});
    }
    return QJsonObject{{QStringLiteral("title"), mergedForwardTitle(conversation)},
                       {QStringLiteral("summary"), summary},
                       {QStringLiteral("messages"), items}};
}

}  // namespace zelvora::chat
