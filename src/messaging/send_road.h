#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <optional>

#include "messaging/chat_message_state.h"
#include "sync/sync_service.h"

namespace zelvora::messaging {

// What a send path holds across its waits. The page (and with it the state)
// may close meanwhile: the frame and the outbox row still go through the
// session's socket and store, while the records, toasts and timers are
// touched only while the state is there and not disposed.
struct SendRoad {
    QPointer<ChatMessageState> state;
    QPointer<sync::SyncService> sync;
    QString conversationId;
    QString myUserId;

    [[nodiscard]] bool live() const { return state && !state->disposed(); }

    // Outbox writes, started and not awaited (the store applies them in order).
    void saveRow(const QString& clientMessageId, const QString& content, int contentType,
                 const QString& payload, const std::optional<QString>& replyToJson = {}) const;
    void setRowStatus(const QString& clientMessageId, int status) const;
};

// Runs a store write without waiting for it; a failure is logged.
void detachStoreWrite(const QString& what, QCoro::Task<void>&& write);

}  // namespace zelvora::messaging
