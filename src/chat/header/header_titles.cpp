#include "chat/header/header_titles.h"

#include "messaging/chat_conversation.h"

namespace zelvora::chat {
namespace {

bool carries(const QVariantMap& map, const char* key) {
    const auto it = map.constFind(QLatin1String(key));
    return it != map.constEnd() && it->isValid() && !it->isNull();
}

// The value of the first key carried, as text; `found` tells whether any was.
QString firstCarried(const QVariantMap& map, std::initializer_list<const char*> keys,
                     bool* found = nullptr) {
    for (const char* key : keys) {
        if (carries(map, key)) {
            if (found) *found = true;
            return messaging::variantText(map.value(QLatin1String(key)));
        }
    }
    if (found) *found = false;
    return {};
}

// A non-empty string value of the first key carried.
QString nonEmptyString(const QVariantMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (!carries(map, key)) continue;
        const QVariant v = map.value(QLatin1String(key));
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) return v.toString();
        return {};
    }
    return {};
}

}  // namespace

QString groupTitle(const QVariantMap& conversation) {
    const QString remark = nonEmptyString(conversation, {"groupRemark", "group_remark"});
    if (!remark.isEmpty()) return remark;
    const QString name = nonEmptyString(conversation, {"groupName", "group_name", "name"});
    if (!name.isEmpty()) return name;
    return QStringLiteral("群聊");
}

QString conversationTitle(const QVariantMap& conversation, bool isGroup, int memberCount) {
    if (isGroup)
        return groupTitle(conversation) + QLatin1Char('(') + QString::number(memberCount) +
               QLatin1Char(')');
    // An empty remark is no remark: the conversation list carries
    // "peer_remark": "" for every chat without one, which would blank the title.
    const QString remark = firstCarried(conversation, {"peer_remark", "peerRemark"});
    if (!remark.isEmpty()) return remark;
    bool found = false;
    const QString name = firstCarried(conversation, {"name"}, &found);
    return found ? name : QStringLiteral("Chat");
}

QString selectionTitle(int selectedCount) {
    if (selectedCount != 0)
        return QStringLiteral("已选 ") + QString::number(selectedCount) + QStringLiteral(" 条");
    return QStringLiteral("请选择消息");
}

QString headerPeerId(const QVariantMap& conversation) {
    return firstCarried(conversation, {"peerId", "peerUserId", "peer_user_id"});
}

}  // namespace zelvora::chat
