// ChatMessageState: the send paths (text, stickers, media, files, resend).
#include <QPlainTextEdit>
#include <QUrl>
#include <QWidget>

#include "messaging/chat_message_state.h"
#include "messaging/chat_scroll_controller.h"

namespace zelvora::messaging {

void ChatMessageState::setReplyTarget(std::optional<store::Message> target) {
    replyTarget_ = std::move(target);
    notify();
}

void ChatMessageState::sendTextMessage(const QString& text, QPlainTextEdit* input,
                                       ChatScrollController* scroll) {
    Q_UNUSED(text);
    Q_UNUSED(input);
    Q_UNUSED(scroll);
}

void ChatMessageState::insertMentionText(const QString& userId, const QString& displayName,
                                         QPlainTextEdit* input) {
    Q_UNUSED(userId);
    Q_UNUSED(displayName);
    Q_UNUSED(input);
}

QString ChatMessageState::resolveReplySenderName(const store::Message& record) const {
    return record.senderName.value_or(record.senderId);
}

void ChatMessageState::sendSticker(const QVariantMap& sticker, ChatScrollController* scroll) {
    Q_UNUSED(sticker);
    Q_UNUSED(scroll);
}

QCoro::Task<void> ChatMessageState::resendFailedMessage(QString clientMessageId) {
    Q_UNUSED(clientMessageId);
    co_return;
}

QCoro::Task<void> ChatMessageState::pickAndSendFile(QWidget* dialogParent) {
    Q_UNUSED(dialogParent);
    co_return;
}

QCoro::Task<void> ChatMessageState::pickAndSendMedia(QWidget* dialogParent) {
    Q_UNUSED(dialogParent);
    co_return;
}

void ChatMessageState::onFilesDropped(const QList<QUrl>& urls, QWidget* dialogParent) {
    Q_UNUSED(urls);
    Q_UNUSED(dialogParent);
}

void ChatMessageState::handlePaste(QWidget* dialogParent,
                                   std::function<void(const QString&)> insertPastedText) {
    Q_UNUSED(dialogParent);
    Q_UNUSED(insertPastedText);
}

}  // namespace zelvora::messaging
