/*
 * Holds the picker's rules as plain functions without widgets or shared state: which title a row
 * shows, which rows are offered, which ones match a search and what a chosen row looks like as
 * JSON. The page narrows the stored rows with forwardTargets() first and searches within that
 * result.
 */
#include "chat/selection/forward_target.h"

namespace zelvora::chat {

namespace {
template <typename T>
void put(QJsonObject& o, const char* key, const std::optional<T>& v) {
    // An absent value leaves its key out altogether, while a present but empty one is written, so
    // a reader of the object can tell the two apart.
    if (v) o.insert(QLatin1String(key), QJsonValue(*v));
}
void put(QJsonObject& o, const char* key, const std::optional<qint64>& v) {
    if (v) o.insert(QLatin1String(key), QJsonValue(*v));
}
}  // namespace

QString conversationTitle(const store::Conversation& row) {
    if (row.type.value_or(0) == 1) {
        if (row.groupRemark && !row.groupRemark->isEmpty()) return *row.groupRemark;
        // isNull() lets an empty but non-null name through, whereas an empty remark above falls
        // back to the name.
        if (row.groupName && !row.groupName->isNull()) return *row.groupName;
        return QStringLiteral("群聊");
    }
    if (row.peerUserName && !row.peerUserName->isNull()) return *row.peerUserName;
    return QStringLiteral("未知会话");
}

QList<store::Conversation> forwardTargets(const QList<store::Conversation>& rows,
                                          const std::optional<QString>& currentConversationId) {
    QList<store::Conversation> out;
    for (const store::Conversation& row : rows)
        if (!currentConversationId || row.id != *currentConversationId) out.append(row);
    return out;
}

QList<store::Conversation> filterForwardTargets(const QList<store::Conversation>& all,
                                                const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return all;
    QList<store::Conversation> out;
    for (const store::Conversation& row : all)
        if (row.peerUserName.value_or(QString()).toLower().contains(q)) out.append(row);
    return out;
}

QJsonObject forwardTargetRow(const store::Conversation& row) {
    QJsonObject o{{QStringLiteral("id"), row.id}};
    put(o, "type", row.type);
    put(o, "peer_user_id", row.peerUserId);
    put(o, "peer_user_name", row.peerUserName);
    put(o, "peer_user_avatar", row.peerUserAvatar);
    put(o, "group_name", row.groupName);
    put(o, "group_avatar", row.groupAvatar);
    put(o, "group_remark", row.groupRemark);
    put(o, "last_message_content", row.lastMessageContent);
    put(o, "last_message_content_type", row.lastMessageContentType);
    put(o, "last_message_time", row.lastMessageTime);
    return o;
}

}  // namespace zelvora::chat
