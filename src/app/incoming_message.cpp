/*
 * Turns a socket frame into an IncomingMessage and decides whether and how it is announced.
 * fromFrame checks the envelope and hands the data to fromData, which tolerates missing or
 * mistyped fields. isAnnounceable answers at once from the sync service's state, while
 * lookUpAnnounced has to wait for the store to learn about muting and the conversation's type.
 * That type then tells announcedText whether to put the sender's name before the preview.
 */
#include "app/incoming_message.h"

#include <QJsonDocument>

#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "store/value_coercion.h"
#include "sync/sync_service.h"

namespace zelvora {

namespace {
// A missing key and a value of another kind both give nullopt, while an empty text stays a
// present, empty value.
std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    return std::nullopt;
}
}  // namespace

std::optional<IncomingMessage> IncomingMessage::fromFrame(const QJsonObject& frame) {
    if (frame.value(QLatin1String("type")).toString() != QLatin1String("new_message"))
        return std::nullopt;
    const QJsonValue dataValue = frame.value(QLatin1String("data"));
    if (!dataValue.isObject()) return std::nullopt;
    const QJsonObject data = dataValue.toObject();
    const QJsonValue id = data.value(QLatin1String("conversationId"));
    if (!id.isString() || id.toString().isEmpty()) return std::nullopt;
    return fromData(id.toString(), data);
}

IncomingMessage IncomingMessage::fromData(const QString& conversationId, const QJsonObject& data) {
    IncomingMessage m;
    m.data = data;
    m.conversationId = conversationId;
    m.senderId = store::scalarText(m.data.value(QLatin1String("senderId")));
    if (m.senderId.isNull()) m.senderId = QLatin1String("");
    m.senderName = optionalText(m.data, "senderName");
    m.senderAvatar = optionalText(m.data, "senderAvatar");
    const QJsonValue type = m.data.value(QLatin1String("contentType"));
    // A type that is not a number counts as 0, and a fraction is cut off, so 2.7 becomes 2.
    m.contentType = type.isDouble() ? static_cast<int>(type.toDouble()) : 0;
    // An object is stored as compact JSON text, so {"a": 1} becomes {"a":1}; any other kind than
    // text or object leaves content empty.
    const QJsonValue content = m.data.value(QLatin1String("content"));
    if (content.isString()) {
        m.content = content.toString();
    } else if (content.isObject()) {
        // Some senders put the content object itself in the frame.
        m.content =
            QString::fromUtf8(QJsonDocument(content.toObject()).toJson(QJsonDocument::Compact));
    }
    return m;
}

bool isAnnounceable(const IncomingMessage& message, const sync::SyncService& sync) {
    QString ownId;
    if (const auto user = sync.currentUser())
        ownId = store::scalarText(user->value(QLatin1String("id")));
    if (ownId.isNull()) ownId = QLatin1String("");
    if (message.senderId == ownId) return false;
    return message.conversationId != sync.activeConversationId();
}

bool isMutedRow(const std::optional<store::Conversation>& row) {
    // A missing row and a row without the value both count as not muted, so a conversation the
    // store does not know yet is still announced.
    return row && row->muted.value_or(false);
}

QCoro::Task<std::optional<AnnouncedMessage>> lookUpAnnounced(QPointer<sync::SyncService> sync,
                                                             QString conversationId,
                                                             QJsonObject data, QString tag) {
    // The parameters are taken by value so that the coroutine frame owns them across the wait. The
    // service is tested before its first use and not touched after the co_await.
    if (!sync) co_return std::nullopt;
    AnnouncedMessage out{IncomingMessage::fromData(conversationId, data), std::nullopt, 0};
    try {
        out.row = co_await sync->db().conversations().getConversation(conversationId);
    } catch (const std::exception& e) {
        // The session's store closed under the lookup: nothing to announce.
        debugLine(tag, QStringLiteral("lookup failed: ") + QString::fromUtf8(e.what()));
        co_return std::nullopt;
    }
    if (isMutedRow(out.row)) co_return std::nullopt;
    out.type = out.row ? out.row->type.value_or(0) : 0;
    co_return out;
}

QString trimmedSenderName(const IncomingMessage& message) {
    return message.senderName ? message.senderName->trimmed() : QString();
}

QString announcedText(int conversationType, const IncomingMessage& message,
                      const QString& preview) {
    if (conversationType != 1) return preview;
    const QString name = trimmedSenderName(message);
    // In a type 1 conversation the name " Ann " and the preview "Hi" give "Ann: Hi".
    return name.isEmpty() ? preview : name + QStringLiteral(": ") + preview;
}

}  // namespace zelvora
