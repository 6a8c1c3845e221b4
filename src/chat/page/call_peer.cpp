/*
 * Finds the user id that a call from a chat goes to. Three sources are tried in order, the later
 * ones only while the id is still empty: the conversation map's own keys, its member list, then
 * the senders of the loaded messages. Type "1" skips the last two, as any of several people could
 * match there. The helpers reduce loosely typed lists and entries to plain ids.
 */
#include "chat/page/call_peer.h"

#include <QJsonArray>
#include <QJsonObject>

#include "messaging/chat_conversation.h"

namespace zelvora::chat {
namespace {

// A bare string is the id itself; a map or JSON object is searched by key. Other types give an
// empty id, which the caller skips.
QString entryId(const QVariant& entry) {
    if (entry.typeId() == QMetaType::QString) return entry.toString();
    QVariantMap map;
    if (entry.typeId() == QMetaType::QVariantMap)
        map = entry.toMap();
    else if (entry.typeId() == QMetaType::QJsonObject)
        map = entry.toJsonObject().toVariantMap();
    else
        return {};
    for (const char* key : {"userId", "id"}) {
        const QVariant v = map.value(QLatin1String(key));
        if (v.isValid() && !v.isNull()) return messaging::variantText(v);
    }
    return {};
}

QVariantList listOf(const QVariant& value) {
    if (value.typeId() == QMetaType::QJsonArray) return value.toJsonArray().toVariantList();
    if (value.typeId() == QMetaType::QVariantList) return value.toList();
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList out;
        for (const QString& s : value.toStringList()) out.append(s);
        return out;
    }
    return {};
}

}  // namespace

QString noCallPeerText() {
    return QStringLiteral("无法获取对方用户信息，请返回重新进入聊天");
}

QString resolveCallPeer(const QVariantMap& conversation, const QList<store::Message>& messages,
                        const QString& myUserId) {
    QString peer;
    // The first key with a non-null value ends this loop even when its text is empty; the
    // fallbacks below then run, not the remaining keys.
    for (const char* key : {"peerId", "peer_user_id", "peerUserId", "userId", "targetId"}) {
        const QVariant v = conversation.value(QLatin1String(key));
        if (v.isValid() && !v.isNull()) {
            peer = messaging::variantText(v);
            break;
        }
    }
    const QVariant typeValue = conversation.value(QStringLiteral("type"));
    const bool group = messaging::variantText(typeValue) == QLatin1String("1");
    if (peer.isEmpty() && !group) {
        for (const QVariant& entry : listOf(conversation.value(QStringLiteral("members")))) {
            const QString id = entryId(entry);
            if (!id.isEmpty() && id != myUserId) {
                peer = id;
                break;
            }
        }
    }
    if (peer.isEmpty() && !group) {
        for (const store::Message& m : messages) {
            if (!m.senderId.isEmpty() && m.senderId != myUserId) {
                peer = m.senderId;
                break;
            }
        }
    }
    return peer;
}

}  // namespace zelvora::chat
