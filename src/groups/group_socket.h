#pragma once

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "net/websocket_service.h"

namespace zelvora::groups {

// The group frames the pages send, each through the session's socket (queued
// there until authenticated, dropped without a socket). Nothing waits for an
// answer: outcomes come back on the sync layer's groupEvents. Once the socket
// is gone every sender does nothing.
class GroupSocket {
public:
    explicit GroupSocket(WebSocketService* socket) : socket_(socket) {}

    void requestGroupMembers(const QString& conversationId) const;
    void sendGetJoinRequests(const QString& conversationId) const;
    // "name" and "avatarUrl" only when given.
    void sendGroupUpdate(const QString& conversationId, const std::optional<QString>& name,
                         const std::optional<QString>& avatarUrl) const;
    void sendSetAnnouncement(const QString& conversationId, const QString& content) const;
    void sendDeleteAnnouncement(const QString& conversationId, const QString& announcementId) const;
    // Remark and nickname: a null text goes as JSON null.
    void sendRemark(const QString& conversationId, const QString& remark) const;
    void sendMyNickname(const QString& conversationId, const QString& nickname) const;
    void sendMuted(const QString& conversationId, bool muted) const;
    void sendSaveToContacts(const QString& conversationId, bool save) const;
    void sendMuteAll(const QString& conversationId, bool mute) const;
    void sendBlockLinks(const QString& conversationId, bool block) const;
    void sendHistoryVisible(const QString& conversationId, bool value) const;
    void sendJoinMode(const QString& conversationId, int mode) const;
    void sendAddFriendMode(const QString& conversationId, int mode) const;
    void sendQuit(const QString& conversationId) const;
    void sendDisband(const QString& conversationId) const;
    // Any other group frame ({"type", "conversationId"} plus `fields`).
    void sendGroupFrame(const QString& type, const QString& conversationId,
                        const QJsonObject& fields = {}) const;
    void send(const QJsonObject& frame) const;

private:
    QPointer<WebSocketService> socket_;
};

}  // namespace zelvora::groups
