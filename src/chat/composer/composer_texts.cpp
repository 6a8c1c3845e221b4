/*
 * Derives the composer's texts and the right to mention everyone from loosely typed conversation
 * maps, member records and messages. The map readers share firstCarried, which tries the spellings
 * of a key in turn, and listTexts, which brings lists of either form to plain strings. Nothing
 * here keeps state, so each result depends on the arguments alone.
 */
#include "chat/composer/composer_texts.h"

#include <QJsonArray>

#include "messaging/chat_conversation.h"
#include "render/preview_text.h"

namespace zelvora::chat {
namespace {

// A key that is present but holds an invalid or null value counts as absent.
bool carries(const QVariantMap& map, const char* key) {
    const auto it = map.constFind(QLatin1String(key));
    return it != map.constEnd() && it->isValid() && !it->isNull();
}

// The first carried key wins even with an empty string: with "peer_remark" set to "", "peerRemark"
// is not read.
QVariant firstCarried(const QVariantMap& map, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (carries(map, key)) return map.value(QLatin1String(key));
    return {};
}

QStringList listTexts(const QVariant& value) {
    QStringList out;
    if (value.typeId() == QMetaType::QJsonArray) {
        for (const QJsonValue& v : value.toJsonArray())
            out.append(messaging::variantText(v.toVariant()));
        return out;
    }
    // A bare string is not a list and yields no entries.
    if (value.canConvert<QVariantList>() && value.typeId() != QMetaType::QString) {
        for (const QVariant& v : value.toList()) out.append(messaging::variantText(v));
    }
    return out;
}

}  // namespace

QString messageSummary(const store::Message& record) {
    switch (record.contentType) {
        case 1:
            return QStringLiteral("[图片]");
        case 2:
            return QStringLiteral("[语音]");
        case 3:
            return QStringLiteral("[视频]");
        case 4:
            return QStringLiteral("[文件]");
        case 5:
            return QStringLiteral("[通话]");
        case 8:
            return QStringLiteral("[表情]");
        case 10:
            return QStringLiteral("[转账]");
        case 11:
            return QStringLiteral("[红包]");
        case 12:
            return QStringLiteral("[钱包通知]");
        case 13:
        case 14:
            return QStringLiteral("[名片]");
        case 15:
            return QStringLiteral("[合并转发]");
        case 16:
            return QStringLiteral("[会议]");
        default:
            // Types without a case, such as 6, 7 and 9, show their content.
            return render::previewPrefix(record.content);
    }
}

QString replySenderName(const store::Message& record, const messaging::MemberCache& members,
                        const QString& myUserId, const QVariantMap& conversation) {
    // A sender name equal to the id tells the reader nothing, so better sources are tried first;
    // it can still be returned at the end.
    if (record.senderName && !record.senderName->isEmpty() && *record.senderName != record.senderId)
        return *record.senderName;
    const auto it = members.constFind(record.senderId);
    // A member's empty nickname or name counts as none (the server sends ""
    // for members who set none).
    if (it != members.constEnd())
        if (const std::optional<QString> name = messaging::memberDisplayName(&*it)) return *name;
    if (!myUserId.isEmpty() && record.senderId == myUserId) return QStringLiteral("你");
    // An empty remark is no remark (the conversation list carries "" for none).
    const QVariant remark = firstCarried(conversation, {"peer_remark", "peerRemark"});
    if (remark.isValid() && !messaging::variantText(remark).isEmpty())
        return messaging::variantText(remark);
    const QVariant named = firstCarried(conversation, {"name"});
    // Unlike the remark, a carried name ends the search whatever its text.
    if (named.isValid()) return messaging::variantText(named);
    if (record.senderName) return *record.senderName;
    return record.senderId;
}

bool canMentionAll(bool isGroup, const QVariantMap& conversation, const QString& myUserId) {
    // Refusing an empty user id here also keeps it from matching an empty entry in the admin list.
    if (!isGroup || myUserId.isEmpty()) return false;
    const QVariant owner = firstCarried(conversation, {"ownerId", "owner_id"});
    // The owner counts only when the map holds it as a string; admin entries are turned into text
    // first.
    if (owner.typeId() == QMetaType::QString && !owner.toString().isEmpty() &&
        owner.toString() == myUserId)
        return true;
    const QVariant admins = firstCarried(conversation, {"adminIds", "admin_ids"});
    return listTexts(admins).contains(myUserId);
}

}  // namespace zelvora::chat
