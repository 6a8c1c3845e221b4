/*
 * Reads a conversation map, whose keys come in several spellings, into the plain values of the
 * settings page. Both text and flag lookups go through firstCarried, so the order of the keys in
 * each list decides which spelling wins.
 */
#include "chat/settings/settings_state.h"

#include "messaging/chat_conversation.h"

namespace zelvora::chat {
namespace {

// A key holding an invalid or null value is passed over like a missing one: with peer_remark null
// and peerRemark "A", the result is "A".
std::optional<QVariant> firstCarried(const QVariantMap& map,
                                     std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const auto it = map.constFind(QLatin1String(key));
        if (it != map.constEnd() && it->isValid() && !it->isNull()) return *it;
    }
    return std::nullopt;
}

// Gives a null QString when no key carries a value, which isNull() can tell from a text that is
// present but empty.
QString firstText(const QVariantMap& map, std::initializer_list<const char*> keys) {
    const std::optional<QVariant> v = firstCarried(map, keys);
    // An empty text stays empty; a non-null QString keeps the value present.
    return v ? messaging::variantText(*v) : QString();
}

}  // namespace

// Numbers are compared as doubles, so 1 and 1.0 are true while 2 is false. Other types end in the
// default case: the text "true" or "1" is false.
bool mapFlag(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return value.toBool();
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            return value.toDouble() == 1.0;
        default:
            return false;
    }
}

// conversationId stays nullopt and the flags stay false when their keys carry nothing. The remark
// keys lead the displayName list, so a remark hides the name, and an empty remark gives an empty
// displayName.
ChatSettingsState chatSettingsStateFrom(const QVariantMap& conversation) {
    ChatSettingsState s;
    if (const std::optional<QVariant> id = firstCarried(conversation, {"conversationId", "id"}))
        s.conversationId = messaging::variantText(*id);
    if (const std::optional<QVariant> v = firstCarried(conversation, {"pinned"}))
        s.pinned = mapFlag(*v);
    if (const std::optional<QVariant> v = firstCarried(conversation, {"muted"}))
        s.muted = mapFlag(*v);
    s.remark = firstText(conversation, {"peer_remark", "peerRemark"});
    s.peerId = firstText(conversation, {"peerId", "peerUserId", "peer_user_id"});
    s.avatar = firstText(conversation, {"avatar", "peerUserAvatar", "peer_user_avatar"});
    s.displayName = firstText(
        conversation, {"peer_remark", "peerRemark", "name", "peerUserName", "peer_user_name"});
    return s;
}

// The key list is that of displayName without the two remark keys; a name key added to one belongs
// in the other as well.
QString nameWithoutRemark(const QVariantMap& conversation, const QString& peerId) {
    if (const std::optional<QVariant> v =
            firstCarried(conversation, {"name", "peerUserName", "peer_user_name"}))
        return messaging::variantText(*v);
    return peerId;
}

}  // namespace zelvora::chat
