#pragma once

// The three ways a record of the open chat is made: from a server message,
// from a stored message row and from a stored pending row; and the time
// label shown under a bubble.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "messaging/chat_member.h"
#include "store/records/message.h"
#include "store/records/pending_message.h"

namespace zelvora::messaging {

// Who is who while building records: the signed-in user, the group's member
// cache and the open conversation's map.
struct SenderContext {
    QString myUserId;
    const MemberCache* members = nullptr;
    const QVariantMap* conversation = nullptr;

    [[nodiscard]] const ChatMember* member(const QString& userId) const;
    [[nodiscard]] bool isMe(const QString& senderId) const {
        return !myUserId.isEmpty() && senderId == myUserId;
    }
};

// "刚刚" without a time; "HH:mm" today, "M月D日 HH:mm" this year, else
// "YYYY年M月D日 HH:mm", in local time, against the clock seam's now.
[[nodiscard]] QString messageTimeLabel(std::optional<qint64> createdAtMs);

// A message as the server sends it.
[[nodiscard]] store::Message normalizeMessage(const QJsonObject& serverMessage,
                                              const SenderContext& context);
// The same, for a message the sync layer has already read off the wire.
[[nodiscard]] store::Message normalizeMessage(store::Message wire, const SenderContext& context);

// A row of the messages table.
[[nodiscard]] store::Message messageFromRow(store::Message row, const SenderContext& context);

// A row of the outbox, placed against the records built earlier in the same
// load and the highest stored sequence number of that load.
[[nodiscard]] store::Message messageFromPendingRow(const store::PendingMessage& row,
                                                   const QList<store::Message>& builtSoFar,
                                                   qint64 maxStoredSeq,
                                                   const SenderContext& context);

// A stored quote: a JSON object text, else none.
[[nodiscard]] QJsonValue decodeReplyTo(const QJsonValue& stored);

}  // namespace zelvora::messaging
