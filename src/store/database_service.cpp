#include "store/database_service.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QStandardPaths>

#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_worker.h"
#include "store/message_dao.h"
#include "store/moments_cache_dao.h"
#include "store/store_connection.h"

namespace zelvora {

namespace {

QString defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

}  // namespace

DatabaseService::DatabaseService(QString databaseDir, QObject* parent)
    : QObject(parent), dir_(databaseDir.isEmpty() ? defaultDirectory() : databaseDir) {
    worker_ = std::make_unique<DatabaseWorker>(dir_);
    // The notifier may run after the service is gone (a write finishing
    // during shutdown); it then does nothing.
    conversations_ =
        std::make_unique<ConversationDao>(*worker_, [self = QPointer<DatabaseService>(this)] {
            if (self) self->notifyChanged();
        });
    messages_ = std::make_unique<MessageDao>(*worker_);
    auxiliary_ = std::make_unique<AuxiliaryDao>(*worker_);
    moments_ = std::make_unique<MomentsCacheDao>(*worker_);
}

DatabaseService::~DatabaseService() = default;

DatabaseService& DatabaseService::instance() {
    // Owned by the application object so that the database thread stops
    // before the process's statics go.
    static DatabaseService* service = new DatabaseService({}, QCoreApplication::instance());
    return *service;
}

QString DatabaseService::fileNameFor(const QString& userId) {
    return store::StoreConnection::fileNameFor(userId);
}

QString DatabaseService::databaseDirectory() const {
    return dir_;
}

QCoro::Task<void> DatabaseService::switchUser(QString userId) {
    return worker_->run<void>([userId](store::StoreConnection& c) { c.switchUser(userId); });
}

QCoro::Task<void> DatabaseService::closeForLogout() {
    return worker_->run<void>([](store::StoreConnection& c) { c.closeForLogout(); });
}

QCoro::Task<QString> DatabaseService::currentDatabasePath() {
    return worker_->run<QString>([](store::StoreConnection& c) { return c.currentPath(); });
}

ConversationDao& DatabaseService::conversationDao() {
    return *conversations_;
}
MessageDao& DatabaseService::messageDao() {
    return *messages_;
}
AuxiliaryDao& DatabaseService::auxiliaryDao() {
    return *auxiliary_;
}
MomentsCacheDao& DatabaseService::momentsCacheDao() {
    return *moments_;
}

void DatabaseService::notifyChanged() {
    // Never inside the call that caused it: listeners run from the event loop.
    QMetaObject::invokeMethod(
        this, [this] { Q_EMIT changes(); }, Qt::QueuedConnection);
}

QCoro::Task<void> DatabaseService::updateConversation(QString conversationId, QVariantMap values) {
    return conversations_->updateConversation(conversationId, values);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::getConversation(QString conversationId) {
    return conversations_->getConversation(conversationId);
}

QCoro::Task<void> DatabaseService::upsertConversations(QVariantList items) {
    return conversations_->upsertConversations(items);
}

QCoro::Task<void> DatabaseService::updateReadSeqId(QString conversationId, qint64 seq) {
    return conversations_->updateReadSeqId(conversationId, seq);
}

QCoro::Task<void> DatabaseService::markConversationRead(QString conversationId) {
    return conversations_->clearUnreadCount(conversationId);
}

QCoro::Task<void> DatabaseService::deleteConversation(QString conversationId) {
    return conversations_->deleteConversation(conversationId);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getConversations() {
    return conversations_->getConversations();
}

QCoro::Task<qint64> DatabaseService::getMaxLastMessageTime() {
    return conversations_->getMaxLastMessageTime();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getReadPoints() {
    return conversations_->getReadPoints();
}

QCoro::Task<qint64> DatabaseService::getTotalUnreadCount() {
    return conversations_->getTotalUnreadCount();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getSavedGroups() {
    return conversations_->getSavedGroups();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getOfficialAccounts() {
    return conversations_->getOfficialAccounts();
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::getConversationByPeer(QString userId) {
    return conversations_->getConversationByPeer(userId);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::findConversationByPeer(QString userId) {
    return conversations_->getConversationByPeer(userId);
}

QCoro::Task<std::optional<QString>> DatabaseService::findPeerRemark(QString conversationId) {
    return conversations_->findPeerRemark(conversationId);
}

QCoro::Task<QStringList> DatabaseService::conversationsWithMessages(QStringList conversationIds) {
    return conversations_->conversationsWithMessages(conversationIds);
}

QCoro::Task<qint64> DatabaseService::getClearedBeforeSeqId(QString conversationId) {
    return conversations_->getClearedBeforeSeqId(conversationId);
}

QCoro::Task<std::optional<QString>> DatabaseService::getDraft(QString conversationId) {
    return conversations_->getDraft(conversationId);
}

QCoro::Task<void> DatabaseService::saveDraft(QString conversationId, QString draft) {
    return conversations_->saveDraft(conversationId, draft);
}

QCoro::Task<void> DatabaseService::saveConversationDraft(QString conversationId, QString draft) {
    return conversations_->saveDraft(conversationId, draft);
}

QCoro::Task<void> DatabaseService::savePinnedMessages(QString conversationId, QVariantList pinned) {
    return conversations_->savePinnedMessages(conversationId, pinned);
}

QCoro::Task<QVariantList> DatabaseService::getPinnedMessages(QString conversationId) {
    return conversations_->getPinnedMessages(conversationId);
}

QCoro::Task<void> DatabaseService::removePinnedMessage(QString conversationId, QString messageId) {
    return conversations_->removePinnedMessage(conversationId, messageId);
}

QCoro::Task<void> DatabaseService::upsertMessage(QVariantMap message) {
    return messages_->upsertMessage(message);
}

QCoro::Task<void> DatabaseService::upsertMessages(QVariantList messages) {
    return messages_->upsertMessages(messages);
}

QCoro::Task<void> DatabaseService::markMessageRecalled(QString messageId) {
    return messages_->markMessageRecalled(messageId);
}

QCoro::Task<void> DatabaseService::markMessageDeleted(QString messageId) {
    return messages_->markMessageDeleted(messageId);
}

QCoro::Task<void> DatabaseService::deleteConversationMessages(QString conversationId) {
    return messages_->deleteConversationMessages(conversationId);
}

QCoro::Task<QHash<QString, qint64>> DatabaseService::getMaxSeqIds() {
    return messages_->getMaxSeqIds();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::loadMessagesPage(QString conversationId, int limit,
                                                                  std::optional<qint64> beforeSeqId,
                                                                  qint64 afterSeqId) {
    return messages_->queryMessages(conversationId, beforeSeqId, afterSeqId, limit);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::queryMessagesAround(QString conversationId,
                                                                     qint64 targetSeq,
                                                                     qint64 clearedBeforeSeq) {
    return messages_->queryMessagesAround(conversationId, targetSeq, clearedBeforeSeq);
}

QCoro::Task<std::optional<qint64>> DatabaseService::getMessageSeqId(QString conversationId,
                                                                    QString messageId) {
    return messages_->getMessageSeqId(conversationId, messageId);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getMediaMessages(
    QString conversationId, std::optional<qint64> beforeSeqId) {
    return messages_->getMediaMessages(conversationId, beforeSeqId);
}

QCoro::Task<bool> DatabaseService::isVoiceListened(QString messageId) {
    return messages_->isVoiceListened(messageId);
}

QCoro::Task<void> DatabaseService::markVoiceListened(QString messageId) {
    return messages_->markVoiceListened(messageId);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::getLastDisplayMessage(
    QString conversationId) {
    return messages_->getLastDisplayMessage(conversationId);
}

QCoro::Task<std::optional<QString>> DatabaseService::getMessageConversationId(QString messageId) {
    return messages_->getMessageConversationId(messageId);
}

QCoro::Task<qint64> DatabaseService::countMessages() {
    return messages_->countMessages();
}

QCoro::Task<QList<MessageSearchHit>> DatabaseService::searchMessagesInConversation(
    QString conversationId, QString keyword) {
    return messages_->searchMessagesInConversation(conversationId, keyword);
}

QCoro::Task<QList<MessageSearchHit>> DatabaseService::searchMessages(QString keyword) {
    return messages_->searchMessages(keyword);
}

QCoro::Task<QList<MessageSearchHit>> DatabaseService::searchAllMessages(QString keyword) {
    return messages_->searchMessages(keyword);
}

QCoro::Task<void> DatabaseService::replaceGroupMembers(QString conversationId,
                                                       QVariantList members) {
    return auxiliary_->replaceGroupMembers(conversationId, members);
}

QCoro::Task<void> DatabaseService::addGroupMembers(QString conversationId, QVariantList members) {
    return auxiliary_->addGroupMembers(conversationId, members);
}

QCoro::Task<void> DatabaseService::updateGroupMemberNickname(QString conversationId, QString userId,
                                                             QString nickname) {
    return auxiliary_->updateGroupMemberNickname(conversationId, userId, nickname);
}

QCoro::Task<void> DatabaseService::deleteGroupMember(QString conversationId, QString userId) {
    return auxiliary_->deleteGroupMember(conversationId, userId);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getGroupMembers(QString conversationId) {
    return auxiliary_->getGroupMembers(conversationId);
}

QCoro::Task<void> DatabaseService::saveGroupReadMap(QString conversationId, QVariantMap readMap) {
    return auxiliary_->saveGroupReadMap(conversationId, readMap);
}

QCoro::Task<QHash<QString, qint64>> DatabaseService::getGroupReadMap(QString conversationId) {
    return auxiliary_->getGroupReadMap(conversationId);
}

QCoro::Task<void> DatabaseService::saveGroupJoinRequest(QVariantMap item) {
    return auxiliary_->saveGroupJoinRequest(item);
}

QCoro::Task<void> DatabaseService::savePendingMessage(QString clientMessageId,
                                                      QString conversationId, QString content,
                                                      int contentType, QString payload,
                                                      std::optional<QString> replyToJson,
                                                      std::optional<QString> senderId) {
    return auxiliary_->savePendingMessage(clientMessageId, conversationId, content, contentType,
                                          payload, replyToJson, senderId);
}

QCoro::Task<void> DatabaseService::deletePendingMessage(QString clientMessageId) {
    return auxiliary_->deletePendingMessage(clientMessageId);
}

QCoro::Task<void> DatabaseService::setPendingSendStatus(QString clientMessageId, int status) {
    return auxiliary_->setPendingSendStatus(clientMessageId, status);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getPendingMessages(
    std::optional<QString> conversationId) {
    return auxiliary_->getPendingMessages(conversationId);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getFavoriteStickers() {
    return auxiliary_->getFavoriteStickers();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::loadFavoriteStickers() {
    return auxiliary_->getFavoriteStickers();
}

QCoro::Task<void> DatabaseService::saveSticker(QVariantMap sticker) {
    return auxiliary_->saveSticker(sticker);
}

QCoro::Task<void> DatabaseService::deleteSticker(QString id) {
    return auxiliary_->deleteSticker(id);
}

QCoro::Task<qint64> DatabaseService::getFriendSyncVersion() {
    return auxiliary_->getFriendSyncVersion();
}

QCoro::Task<QVariantList> DatabaseService::getFriends() {
    return auxiliary_->getFriends();
}

QCoro::Task<void> DatabaseService::saveFriends(QVariantList items) {
    return auxiliary_->saveFriends(items);
}

QCoro::Task<void> DatabaseService::deleteFriends(QStringList userIds) {
    return auxiliary_->deleteFriends(userIds);
}

}  // namespace zelvora
