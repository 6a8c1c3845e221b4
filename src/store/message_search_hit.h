#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace zelvora {

// One result of a message search; it locates the message by conversation and
// sequence number.
struct MessageSearchHit {
    QString conversationId;
    QString content;
    int contentType = 0;
    qint64 seqId = 0;
    qint64 createdAt = 0;
    std::optional<QString> peerName;
    std::optional<QString> peerAvatar;
    int conversationType = 0;
    std::optional<QString> senderName;
};

}  // namespace zelvora
