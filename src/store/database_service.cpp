#include "store/database_service.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QStandardPaths>

#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/conversation_rows.h"
#include "store/database_worker.h"
#include "store/message_dao.h"
#include "store/moments_cache_dao.h"
#include "store/records/wire_reader.h"
#include "store/store_connection.h"
#include "store/value_coercion.h"

namespace zelvora {

namespace {

QString defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Row maps of the forwards below; they go with the forwards.
QVariantMap messageToColumns(const store::Message& m) {
    QVariantMap row;
    row.insert(QStringLiteral("id"), m.id);
    row.insert(QStringLiteral("conversation_id"), m.conversationId);
    row.insert(QStringLiteral("sender_id"), m.senderId);
    row.insert(QStringLiteral("content"), m.content);
    row.insert(QStringLiteral("content_type"), qint64(m.contentType));
    row.insert(QStringLiteral("seq_id"), m.seqId);
    row.insert(QStringLiteral("is_recalled"), qint64(m.isRecalled ? 1 : 0));
    row.insert(QStringLiteral("is_deleted"), qint64(m.isDeleted ? 1 : 0));
    row.insert(QStringLiteral("created_at"), m.createdAt.value_or(0));
    row.insert(QStringLiteral("reply_to_json"),
               m.replyTo.isString() ? QVariant(m.replyTo.toString()) : QVariant());
    row.insert(QStringLiteral("voice_listened"), qint64(m.voiceListened ? 1 : 0));
    return row;
}

QList<QVariantMap> messagesToColumns(const QList<store::Message>& messages) {
    QList<QVariantMap> rows;
    for (const store::Message& m : messages) rows.append(messageToColumns(m));
    return rows;
}

QList<QVariantMap> conversationsToColumns(const QList<store::Conversation>& list) {
    QList<QVariantMap> rows;
    for (const store::Conversation& c : list) rows.append(store::conversationToColumns(c));
    return rows;
}

std::optional<QVariantMap> optionalColumns(const std::optional<store::Conversation>& c) {
    if (!c) return std::nullopt;
    return store::conversationToColumns(*c);
}

QList<store::Message> messagesFromMaps(const QVariantList& list) {
    QList<store::Message> out;
    for (const QVariant& element : list)
        if (element.typeId() == QMetaType::QVariantMap)
            out.append(store::messageFromWire(QJsonObject::fromVariantMap(element.toMap())));
    return out;
}

QList<store::Conversation> conversationsFromMaps(const QVariantList& list) {
    QList<store::Conversation> out;
    for (const QVariant& element : list)
        out.append(element.typeId() == QMetaType::QVariantMap
                       ? store::conversationFromWire(QJsonObject::fromVariantMap(element.toMap()))
                       : store::Conversation{});
    return out;
}

QList<store::GroupMember> membersFromMaps(const QVariantList& list) {
    QList<store::GroupMember> out;
    for (const QVariant& element : list)
        if (element.typeId() == QMetaType::QVariantMap)
            out.append(store::groupMemberFromWire(QJsonObject::fromVariantMap(element.toMap())));
    return out;
}

QVariantMap memberToColumns(const store::GroupMember& m) {
    const auto text = [](const std::optional<QString>& t) { return t ? QVariant(*t) : QVariant(); };
    return {{QStringLiteral("conv_id"), m.conversationId},
            {QStringLiteral("user_id"), m.userId},
            {QStringLiteral("display_name"), text(m.displayName)},
            {QStringLiteral("avatar_url"), text(m.avatarUrl)},
            {QStringLiteral("my_nickname"), text(m.myNickname)},
            {QStringLiteral("role"), m.role},
            {QStringLiteral("last_active_at"), m.lastActiveAt}};
}

QVariantMap pendingToColumns(const store::PendingMessage& p) {
    const auto text = [](const std::optional<QString>& t) { return t ? QVariant(*t) : QVariant(); };
    return {{QStringLiteral("client_message_id"), p.clientMessageId},
            {QStringLiteral("conversation_id"), p.conversationId},
            {QStringLiteral("content"), p.content},
            {QStringLiteral("content_type"), qint64(p.contentType)},
            {QStringLiteral("sent_at"), p.sentAt},
            {QStringLiteral("retry_count"), p.retryCount},
            {QStringLiteral("payload"), p.payload},
            {QStringLiteral("send_status"), qint64(p.sendStatus)},
            {QStringLiteral("sender_id"), text(p.senderId)},
            {QStringLiteral("reply_to_json"), text(p.replyToJson)}};
}

}  // namespace

DatabaseService::DatabaseService(QString databaseDir, QObject* parent)
    : QObject(parent), dir_(databaseDir.isEmpty() ? defaultDirectory() : databaseDir) {
    worker_ = std::make_unique<DatabaseWorker>(dir_);
    conversations_ = std::make_unique<ConversationDao>(*worker_, feed_);
    messages_ = std::make_unique<MessageDao>(*worker_, feed_);
    auxiliary_ = std::make_unique<AuxiliaryDao>(*worker_, feed_);
    moments_ = std::make_unique<MomentsCacheDao>(*worker_);
    // The feed's signal is already queued; this one follows it at once.
    connect(&feed_, &store::ChangeFeed::conversationsChanged, this, [this] { Q_EMIT changes(); });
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
    QPointer<store::ChangeFeed> feed(&feed_);
    auto task = worker_->run<bool>([](store::StoreConnection& c) { return c.closeForLogout(); });
    const bool friendsEmptied = co_await task;
    if (friendsEmptied && feed) feed->postFriends();
}

QCoro::Task<QString> DatabaseService::currentDatabasePath() {
    return worker_->run<QString>([](store::StoreConnection& c) { return c.currentPath(); });
}

ConversationDao& DatabaseService::conversations() {
    return *conversations_;
}
MessageDao& DatabaseService::messages() {
    return *messages_;
}
AuxiliaryDao& DatabaseService::auxiliary() {
    return *auxiliary_;
}
MomentsCacheDao& DatabaseService::momentsCache() {
    return *moments_;
}
store::ChangeFeed& DatabaseService::changeFeed() {
    return feed_;
}

// --- row-map forwards ---------------------------------------------------------------

QCoro::Task<void> DatabaseService::updateConversation(QString conversationId, QVariantMap values) {
    if (values.isEmpty()) co_return;
    store::Conversation patch;
    patch.id = conversationId;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        store::setConversationColumn(patch, it.key(), it.value());
    co_await conversations_->updateConversation(patch);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::getConversation(QString conversationId) {
    co_return optionalColumns(co_await conversations_->getConversation(conversationId));
}

QCoro::Task<void> DatabaseService::upsertConversations(QVariantList items) {
    if (items.isEmpty()) co_return;
    co_await conversations_->upsertConversations(conversationsFromMaps(items));
}

QCoro::Task<void> DatabaseService::updateReadSeqId(QString conversationId, qint64 seq) {
    co_await conversations_->updateReadSeqId(conversationId, seq);
}

QCoro::Task<void> DatabaseService::markConversationRead(QString conversationId) {
    co_await conversations_->clearUnreadCount(conversationId);
}

QCoro::Task<void> DatabaseService::deleteConversation(QString conversationId) {
    co_await conversations_->deleteConversation(conversationId);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getConversations() {
    co_return conversationsToColumns(co_await conversations_->getConversations());
}

QCoro::Task<qint64> DatabaseService::getMaxLastMessageTime() {
    co_return co_await conversations_->getMaxLastMessageTime();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getReadPoints() {
    QList<QVariantMap> rows;
    for (const store::ReadPoint& p : co_await conversations_->getReadPoints())
        rows.append(
            {{QStringLiteral("id"), p.conversationId}, {QStringLiteral("read_seq_id"), p.seqId}});
    co_return rows;
}

QCoro::Task<qint64> DatabaseService::getTotalUnreadCount() {
    co_return co_await conversations_->getTotalUnreadCount();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getSavedGroups() {
    co_return conversationsToColumns(co_await conversations_->getSavedGroups());
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getOfficialAccounts() {
    co_return conversationsToColumns(co_await conversations_->getOfficialAccounts());
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::getConversationByPeer(QString userId) {
    co_return optionalColumns(co_await conversations_->getConversationByPeer(userId));
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::findConversationByPeer(QString userId) {
    co_return optionalColumns(co_await conversations_->getConversationByPeer(userId));
}

QCoro::Task<std::optional<QString>> DatabaseService::findPeerRemark(QString conversationId) {
    co_return co_await conversations_->findPeerRemark(conversationId);
}

QCoro::Task<QStringList> DatabaseService::conversationsWithMessages(QStringList conversationIds) {
    co_return co_await conversations_->conversationsWithMessages(conversationIds);
}

QCoro::Task<qint64> DatabaseService::getClearedBeforeSeqId(QString conversationId) {
    co_return co_await conversations_->getClearedBeforeSeqId(conversationId);
}

QCoro::Task<std::optional<QString>> DatabaseService::getDraft(QString conversationId) {
    co_return co_await conversations_->getDraft(conversationId);
}

QCoro::Task<void> DatabaseService::saveDraft(QString conversationId, QString draft) {
    co_await conversations_->saveDraft(conversationId, draft);
}

QCoro::Task<void> DatabaseService::saveConversationDraft(QString conversationId, QString draft) {
    co_await conversations_->saveDraft(conversationId, draft);
}

QCoro::Task<void> DatabaseService::savePinnedMessages(QString conversationId, QVariantList pinned) {
    co_await conversations_->savePinnedMessages(conversationId, pinned);
}

QCoro::Task<QVariantList> DatabaseService::getPinnedMessages(QString conversationId) {
    co_return co_await conversations_->getPinnedMessages(conversationId);
}

QCoro::Task<void> DatabaseService::removePinnedMessage(QString conversationId, QString messageId) {
    co_await conversations_->removePinnedMessage(conversationId, messageId);
}

QCoro::Task<void> DatabaseService::upsertMessage(QVariantMap message) {
    co_await messages_->upsertMessage(store::messageFromWire(QJsonObject::fromVariantMap(message)));
}

QCoro::Task<void> DatabaseService::upsertMessages(QVariantList messages) {
    if (messages.isEmpty()) co_return;
    co_await messages_->upsertMessages(messagesFromMaps(messages));
}

QCoro::Task<void> DatabaseService::markMessageRecalled(QString messageId) {
    co_await messages_->markMessageRecalled(messageId);
}

QCoro::Task<void> DatabaseService::markMessageDeleted(QString messageId) {
    co_await messages_->markMessageDeleted(messageId);
}

QCoro::Task<void> DatabaseService::deleteConversationMessages(QString conversationId) {
    co_await messages_->deleteConversationMessages(conversationId);
}

QCoro::Task<QHash<QString, qint64>> DatabaseService::getMaxSeqIds() {
    co_return co_await messages_->getMaxSeqIds();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::loadMessagesPage(QString conversationId, int limit,
                                                                  std::optional<qint64> beforeSeqId,
                                                                  qint64 afterSeqId) {
    co_return messagesToColumns(
        co_await messages_->loadMessagesPage(conversationId, limit, beforeSeqId, afterSeqId));
}

QCoro::Task<QList<QVariantMap>> DatabaseService::queryMessagesAround(QString conversationId,
                                                                     qint64 targetSeq,
                                                                     qint64 clearedBeforeSeq) {
    co_return messagesToColumns(
        co_await messages_->queryMessagesAround(conversationId, targetSeq, clearedBeforeSeq));
}

QCoro::Task<std::optional<qint64>> DatabaseService::getMessageSeqId(QString conversationId,
                                                                    QString messageId) {
    co_return co_await messages_->getMessageSeqId(conversationId, messageId);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getMediaMessages(
    QString conversationId, std::optional<qint64> beforeSeqId) {
    co_return messagesToColumns(co_await messages_->getMediaMessages(conversationId, beforeSeqId));
}

QCoro::Task<bool> DatabaseService::isVoiceListened(QString messageId) {
    co_return co_await messages_->isVoiceListened(messageId);
}

QCoro::Task<void> DatabaseService::markVoiceListened(QString messageId) {
    co_await messages_->markVoiceListened(messageId);
}

QCoro::Task<std::optional<QVariantMap>> DatabaseService::getLastDisplayMessage(
    QString conversationId) {
    const std::optional<store::MessagePreview> preview =
        co_await messages_->getLastDisplayMessage(conversationId);
    if (!preview) co_return std::nullopt;
    co_return QVariantMap{{QStringLiteral("display_content"), preview->content},
                          {QStringLiteral("display_content_type"), preview->contentType}};
}

QCoro::Task<std::optional<QString>> DatabaseService::getMessageConversationId(QString messageId) {
    co_return co_await messages_->getMessageConversationId(messageId);
}

QCoro::Task<qint64> DatabaseService::countMessages() {
    co_return co_await messages_->countMessages();
}

QCoro::Task<QList<MessageSearchHit>> DatabaseService::searchMessagesInConversation(
    QString conversationId, QString keyword) {
    co_return co_await messages_->searchMessagesInConversation(conversationId, keyword);
}

QCoro::Task<QList<MessageSearchHit>> DatabaseService::searchMessages(QString keyword) {
    co_return co_await messages_->searchMessages(keyword);
}

QCoro::Task<QList<MessageSearchHit>> DatabaseService::searchAllMessages(QString keyword) {
    co_return co_await messages_->searchMessages(keyword);
}

QCoro::Task<void> DatabaseService::replaceGroupMembers(QString conversationId,
                                                       QVariantList members) {
    co_await auxiliary_->replaceGroupMembers(conversationId, membersFromMaps(members));
}

QCoro::Task<void> DatabaseService::addGroupMembers(QString conversationId, QVariantList members) {
    co_await auxiliary_->addGroupMembers(conversationId, membersFromMaps(members));
}

QCoro::Task<void> DatabaseService::updateGroupMemberNickname(QString conversationId, QString userId,
                                                             QString nickname) {
    co_await auxiliary_->updateGroupMemberNickname(conversationId, userId, nickname);
}

QCoro::Task<void> DatabaseService::deleteGroupMember(QString conversationId, QString userId) {
    co_await auxiliary_->deleteGroupMember(conversationId, userId);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getGroupMembers(QString conversationId) {
    QList<QVariantMap> rows;
    for (const store::GroupMember& m : co_await auxiliary_->getGroupMembers(conversationId))
        rows.append(memberToColumns(m));
    co_return rows;
}

QCoro::Task<void> DatabaseService::saveGroupReadMap(QString conversationId, QVariantMap readMap) {
    co_await auxiliary_->saveGroupReadMap(conversationId, readMap);
}

QCoro::Task<QHash<QString, qint64>> DatabaseService::getGroupReadMap(QString conversationId) {
    co_return co_await auxiliary_->getGroupReadMap(conversationId);
}

QCoro::Task<void> DatabaseService::saveGroupJoinRequest(QVariantMap item) {
    co_await auxiliary_->saveGroupJoinRequest(item);
}

QCoro::Task<void> DatabaseService::savePendingMessage(QString clientMessageId,
                                                      QString conversationId, QString content,
                                                      int contentType, QString payload,
                                                      std::optional<QString> replyToJson,
                                                      std::optional<QString> senderId) {
    co_await auxiliary_->savePendingMessage(clientMessageId, conversationId, content, contentType,
                                            payload, replyToJson, senderId);
}

QCoro::Task<void> DatabaseService::deletePendingMessage(QString clientMessageId) {
    co_await auxiliary_->deletePendingMessage(clientMessageId);
}

QCoro::Task<void> DatabaseService::setPendingSendStatus(QString clientMessageId, int status) {
    co_await auxiliary_->setPendingSendStatus(clientMessageId, status);
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getPendingMessages(
    std::optional<QString> conversationId) {
    QList<QVariantMap> rows;
    for (const store::PendingMessage& p : co_await auxiliary_->getPendingMessages(conversationId))
        rows.append(pendingToColumns(p));
    co_return rows;
}

QCoro::Task<QList<QVariantMap>> DatabaseService::getFavoriteStickers() {
    co_return co_await auxiliary_->getFavoriteStickers();
}

QCoro::Task<QList<QVariantMap>> DatabaseService::loadFavoriteStickers() {
    co_return co_await auxiliary_->getFavoriteStickers();
}

QCoro::Task<void> DatabaseService::saveSticker(QVariantMap sticker) {
    co_await auxiliary_->saveSticker(sticker);
}

QCoro::Task<void> DatabaseService::deleteSticker(QString id) {
    co_await auxiliary_->deleteSticker(id);
}

QCoro::Task<qint64> DatabaseService::getFriendSyncVersion() {
    co_return co_await auxiliary_->getFriendSyncVersion();
}

QCoro::Task<QVariantList> DatabaseService::getFriends() {
    co_return co_await auxiliary_->getFriends();
}

QCoro::Task<void> DatabaseService::saveFriends(QVariantList items) {
    co_await auxiliary_->saveFriends(items);
}

QCoro::Task<void> DatabaseService::deleteFriends(QStringList userIds) {
    co_await auxiliary_->deleteFriends(userIds);
}

}  // namespace zelvora
