/*
 * Shows a banner for new messages and opens the conversation when it is tapped. A frame from the
 * attached session is filtered in onBannerMessage and offered to the pacer, whose callback checks
 * it again before prepareMessageBanner looks up names and builds the content. showMessageBanner
 * then puts the card on the navigator's overlay, and a tap ends in onBannerTap. entry_ and timer_
 * describe the one banner on screen and are set and cleared together. start() and attach() must
 * both have been called: without a session frames are dropped, and without a key nothing is shown.
 */
#include "app/message_banner_service.h"

#include <QTimer>

#include "app/announce_pacer.h"
#include "app/chat_opener.h"
#include "app/incoming_message.h"
#include "app/notification_preview.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "ui/overlay_host.h"

namespace zelvora {

namespace {
const QString kTag = QStringLiteral("[Banner]");

// A carried text that is not NULL in the table.
bool present(const std::optional<QString>& v) {
    // An empty but non-null string still counts as present, which is why the group remark gets its
    // own isEmpty() check below.
    return v && !v->isNull();
}

// Types 10 to 12 are highlighted whatever their text; type 0 needs one of the brackets at the very
// start, so "[红包] hi" matches and "hi [红包]" does not.
bool highlighted(int contentType, const QString& preview) {
    if (contentType == 10 || contentType == 11 || contentType == 12) return true;
    return contentType == 0 && (preview.startsWith(QStringLiteral("[红包]")) ||
                                preview.startsWith(QStringLiteral("[转账]")) ||
                                preview.startsWith(QStringLiteral("[通知]")));
}
}  // namespace

MessageBannerService::MessageBannerService(QObject* parent) : QObject(parent) {
    // Both callbacks read sync_ when they run, so the same pacer keeps working after attach()
    // switches sessions.
    pacer_ = new AnnouncePacer(
        [this] { return sync_ ? &sync_->db() : nullptr; },
        [this](const QString& conversationId, const QJsonObject& data) -> QCoro::Task<void> {
            // The conversation may have been opened meanwhile.
            if (!sync_ || !isAnnounceable(IncomingMessage::fromData(conversationId, data), *sync_))
                return []() -> QCoro::Task<void> { co_return; }();
            return prepareMessageBanner(conversationId, data);
        },
        this);
}

MessageBannerService& MessageBannerService::instance() {
    static MessageBannerService* service = new MessageBannerService;
    return *service;
}

void MessageBannerService::start(NavigatorKey& key) {
    key_ = &key;
}

void MessageBannerService::attach(sync::SyncService* sync) {
    // The old session is cut off and the pacer cleared before sync_ changes, so messages of one
    // session are not looked up in another.
    QObject::disconnect(subscription_);
    pacer_->clear();
    sync_ = sync;
    if (sync)
        subscription_ = connect(sync, &sync::SyncService::messageEvents, this,
                                &MessageBannerService::onBannerMessage);
}

void MessageBannerService::onBannerMessage(const QJsonObject& frame) {
    if (!sync_) return;
    const auto message = announceableMessage(frame, *sync_);
    if (message) pacer_->offer(message->conversationId, message->data);
}

QCoro::Task<void> MessageBannerService::prepareMessageBanner(QString conversationId,
                                                             QJsonObject data) {
    // The service can be destroyed while the lookup is suspended, so self is tested before any
    // member is used again.
    QPointer<MessageBannerService> self(this);
    const std::optional<AnnouncedMessage> announced =
        co_await lookUpAnnounced(sync_, conversationId, data, kTag);
    if (!self || !announced) co_return;
    const IncomingMessage& message = announced->message;
    const std::optional<store::Conversation>& row = announced->row;
    const int type = announced->type;

    QString title;
    QString avatar;
    // A non-empty remark beats the group name: remark "" with name "Team" gives "Team". The fixed
    // title is used when the name is NULL.
    if (type == 1) {
        if (present(row->groupRemark) && !row->groupRemark->isEmpty())
            title = *row->groupRemark;
        else if (present(row->groupName))
            title = *row->groupName;
        else
            title = QStringLiteral("群聊");
        avatar = present(row->groupAvatar) ? *row->groupAvatar : QString();
    } else {
        if (message.senderName)
            title = *message.senderName;
        else if (row && present(row->peerUserName))
            title = *row->peerUserName;
        else
            title = QStringLiteral("未知用户");
        if (message.senderAvatar)
            avatar = *message.senderAvatar;
        else if (row && present(row->peerUserAvatar))
            avatar = *row->peerUserAvatar;
    }
    const QString preview = notificationPreviewText(message.contentType, message.content);
    BannerContent content;
    content.title = title;
    content.avatarUrl = avatar;
    content.preview = announcedText(type, message, preview);
    // Tested on preview, not on the announcedText() result, because highlighted() matches only at
    // the start and a prefix would hide the bracket.
    content.highlight = highlighted(message.contentType, preview);
    content.official = type == 2;
    content.group = type == 1;
    // Everything is captured by copy, since the tap comes long after this coroutine's locals are
    // gone.
    showMessageBanner(content, [self, conversationId, title, avatar, type, row, data] {
        if (self) [[maybe_unused]]
            auto detached = self->onBannerTap(conversationId, title, avatar, type, row, data);
    });
}

void MessageBannerService::showMessageBanner(const BannerContent& content,
                                             std::function<void()> onTap) {
    // Runs before the navigator checks, so the old banner goes even when the new one cannot be
    // shown.
    dismissMessageBanner();
    Navigator* navigator = key_ ? key_->navigator() : nullptr;
    if (!navigator) return;
    OverlayHost* host = OverlayHost::of(navigator);
    if (!host) return;
    QPointer<MessageBannerService> self(this);
    auto* banner = new MessageBanner(content, std::move(onTap), [self] {
        if (self) self->dismissMessageBanner();
    });
    entry_ = banner;
    host->insert(banner);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // The comparison keeps a replaced timer from removing a newer banner.
    connect(timer, &QTimer::timeout, this, [this, timer] {
        if (timer_ == timer) dismissMessageBanner();
    });
    timer_ = timer;
    timer->start(Clock::current().delayMs(kShowMs));
    Q_EMIT bannerShown(banner);
}

void MessageBannerService::dismissMessageBanner() {
    if (timer_) {
        timer_->stop();
        // Deleted later because this may be running inside the timer's own timeout.
        timer_->deleteLater();
    }
    timer_ = nullptr;
    if (!entry_) return;
    MessageBanner* entry = entry_.data();
    // Cleared before the removal, so a nested call finds no banner and returns.
    entry_ = nullptr;
    if (auto* host = qobject_cast<OverlayHost*>(entry->parentWidget())) {
        host->remove(entry);
    } else {
        entry->hide();
        entry->deleteLater();
    }
}

QCoro::Task<void> MessageBannerService::onBannerTap(QString conversationId, QString title,
                                                    QString avatar, int type,
                                                    std::optional<store::Conversation> row,
                                                    QJsonObject data) {
    // The parameters are taken by value because removing the banner can destroy the closure that
    // held the originals.
    dismissMessageBanner();
    QPointer<sync::SyncService> sync = sync_;
    if (!sync || !key_) co_return;
    if (sync->activeConversationId() == conversationId) co_return;
    [[maybe_unused]] auto unread = sync->db().conversations().clearUnreadCount(conversationId);

    QJsonObject args;
    // The row's arguments go in first; the inserts below overwrite id, name, avatar and type, so
    // the chat opens with the title the banner showed.
    if (row) args = chatRouteArguments(conversationId, *row);
    args.insert(QStringLiteral("id"), conversationId);
    args.insert(QStringLiteral("name"), title);
    args.insert(QStringLiteral("avatar"), avatar);
    args.insert(QStringLiteral("type"), type);
    if (!row && type == 0) {
        const IncomingMessage message = IncomingMessage::fromData(conversationId, data);
        args.insert(QStringLiteral("peerUserId"), message.senderId);
        args.insert(QStringLiteral("peerUserName"), message.senderName.value_or(QString()));
        args.insert(QStringLiteral("peerUserAvatar"), message.senderAvatar.value_or(QString()));
    }
    sync->setActiveConversationId(conversationId);
    QWidget* page = openChatPage(*key_, args, false);
    // Cleared here too when the page goes (only while still this one), and
    // at once when no page opened.
    if (!page) {
        sync->clearActiveConversationId(conversationId);
        co_return;
    }
    // With the session as context object, the connection ends when the session does.
    QObject::connect(page, &QObject::destroyed, sync.data(), [sync, conversationId] {
        if (sync) sync->clearActiveConversationId(conversationId);
    });
}

}  // namespace zelvora
