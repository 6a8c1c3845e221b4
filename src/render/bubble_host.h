#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <optional>

namespace zelvora::render {

// What a message bubble and its action menu need from the chat page that
// shows them: its callbacks, the composer and message-state handles, its
// pages, and the services it holds for the signed-in user. The chat page
// implements it once and hands it to every bubble.
class BubbleHost {
public:
    virtual ~BubbleHost() = default;

    // --- callbacks ---------------------------------------------------------
    virtual void onReply(const QJsonObject& message) = 0;
    virtual void onStartCall(int callType) = 0;
    virtual void onResend(const QString& clientMessageId) = 0;
    virtual void onRemoveLocal(const QString& messageId) = 0;
    virtual void onToggleSelect(const QJsonObject& message) = 0;
    virtual void onEnterMultiSelect(const QJsonObject& message) = 0;
    virtual void onPin(const QString& messageId) = 0;
    virtual void onUnpin(const QString& messageId) = 0;

    // --- composer and message state --------------------------------------------
    // "@name " into the composer; the page checks the group and sending rules.
    virtual void insertMention(const QString& userId, const QString& displayName) = 0;
    // Highlights or loads the quoted message.
    virtual void jumpToQuotedMessage(const QString& messageId) = 0;

    // --- pages ---------------------------------------------------------------
    // The forward-target picker; the chosen conversation map, or nothing.
    virtual QCoro::Task<std::optional<QJsonObject>> openForwardPicker(
        QString sourceConversationId) = 0;
    // The report dialog for a "USER" or "MESSAGE" target; completes when closed.
    virtual QCoro::Task<void> openReportDialog(QString targetId, QString kind) = 0;

    // --- services of the signed-in user ------------------------------------------
    // Hands one frame to the socket service's send (queued until authenticated).
    virtual void sendFrame(const QJsonObject& frame) = 0;
    // Deletes the outbox row of a client message id.
    virtual QCoro::Task<void> deletePendingMessage(QString clientMessageId) = 0;
    // The signed-in user's "avatarUrl", empty until known.
    virtual QString ownAvatarUrl() const { return {}; }
    // The signed-in user's name ("displayName", else "username"), for the
    // letter avatar while no picture shows.
    virtual QString ownName() const { return {}; }
    // An object that lives exactly as long as the host (the chat page), so
    // work that outlives a menu can tell whether the host is still there.
    virtual QObject* lifetime() const { return nullptr; }
};

}  // namespace zelvora::render
