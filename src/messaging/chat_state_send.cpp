// ChatMessageState: the text and sticker sends, mentions, quotes and the
// bookkeeping every send path shares (records, upload progress, failure).
// Media and file sends are in chat_state_media.cpp, the resend in
// chat_state_resend.cpp.
#include <QJsonArray>
#include <QJsonDocument>

#include "messaging/chat_message_state.h"
#include "messaging/chat_scroll_controller.h"
#include "messaging/content_json.h"
#include "messaging/input_controller.h"
#include "messaging/message_record.h"
#include "messaging/send_checks.h"
#include "messaging/send_road.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "platform/clock.h"
#include "platform/html_tags.h"
#include "platform/log.h"
#include "render/text_patterns.h"
#include "store/records/pending_message.h"
#include "ui/enums.h"

namespace zelvora::messaging {
namespace {

// Sends texts and stickers and keeps the records, outbox rows and upload progress that belong to
// them. A send first merges an unconfirmed record so that it shows at once, then passes the frame
// to the socket, saves the outbox row with the returned payload and starts the send timeout.
// replyTarget_ and mentionedUserIds_ gather what the next text takes with it and are emptied by
// that send. Failures go two ways: to the outbox row through a SendRoad and to the list through
// markRecordFailed.
constexpr int kScrollToNewestMs = 300;
// One pointer shared by all ChatMessageState objects and not owned here, so the service must
// outlive its use. While it is null, uploads() falls back to UploadService::instance().
UploadService* g_uploads = nullptr;

}  // namespace

void ChatMessageState::setUploadService(UploadService* uploads) {
    g_uploads = uploads;
}

UploadService& ChatMessageState::uploads() {
    return g_uploads ? *g_uploads : UploadService::instance();
}

// sync is null once syncAlive_ is false, so a holder must test it before use. Missing ids become
// empty strings.
SendRoad ChatMessageState::sendRoad() {
    return SendRoad{this, syncAlive_ ? &sync_ : nullptr, conversationId_.value_or(QString()),
                    myUserId_.value_or(QString())};
}

void ChatMessageState::showToast(const QString& text, int kind) {
    if (disposed_) return;
    // The info kind goes out on a signal without a kind, so a listener needs both signals to show
    // every toast.
    if (kind == int(ui::AppToastType::info))
        Q_EMIT toastRequested(text);
    else
        Q_EMIT toastRequestedWithKind(text, kind);
}

// Until the server assigns an id, the client id fills both id fields. failedAtMaxSeqId is set
// although nothing has failed yet: a message made when the highest confirmed seq id is 40 carries
// 40, and if it fails when the list has reached 43, markRecordFailed changes it to 43.
store::Message ChatMessageState::unconfirmedRecord(const QString& clientMessageId,
                                                   const QString& content, int contentType,
                                                   const QString& time) const {
    store::Message record;
    record.id = clientMessageId;
    record.clientMessageId = clientMessageId;
    record.conversationId = conversationId_.value_or(QString());
    record.content = content;
    record.contentType = contentType;
    record.senderId = myUserId_.value_or(QString());
    record.isMe = true;
    record.seqId = kPlaceholderSeqId;
    record.createdAt = Clock::current().nowMs();
    record.failedAtMaxSeqId = list_.maxConfirmedSeqId();
    record.time = time;
    return record;
}

// --- quotes and mentions -----------------------------------------------------------------

void ChatMessageState::setReplyTarget(std::optional<store::Message> target) {
    replyTarget_ = std::move(target);
    notify();
}

// Tries the record's own name first, but not when it merely repeats the sender id, then the
// member's nickname and display name. The conversation's names describe the other side, so they
// are not used for the user's own messages.
QString ChatMessageState::resolveReplySenderName(const store::Message& record) const {
    const QString& senderId = record.senderId;
    if (record.senderName && !record.senderName->isEmpty() && *record.senderName != senderId)
        return *record.senderName;
    const auto member = members_.constFind(senderId);
    if (member != members_.constEnd()) {
        if (member->myNickname) return *member->myNickname;
        if (member->displayName) return *member->displayName;
    }
    if (!myUserId_ || senderId != *myUserId_) {
        for (const char* key : {"peer_remark", "peerRemark", "name"}) {
            const QString value = conversation_->text(QLatin1String(key));
            // Only a null string moves on to the next key; a value that is empty but not null is
            // returned.
            if (!value.isNull()) return value;
        }
    }
    return record.senderName ? *record.senderName : senderId;
}

// For a message still pending, messageId is its client id. resendFailedMessage later looks that id
// up in the list to find the server's.
QJsonObject ChatMessageState::replyToOf(const store::Message& quoted) const {
    return QJsonObject{{QStringLiteral("messageId"), quoted.id},
                       {QStringLiteral("senderId"), quoted.senderId},
                       {QStringLiteral("senderName"), resolveReplySenderName(quoted)},
                       {QStringLiteral("content"), quoted.content},
                       {QStringLiteral("contentType"), quoted.contentType}};
}

void ChatMessageState::insertMentionText(const QString& userId, const QString& displayName,
                                         InputController* input) {
    if (conversation_->value(QStringLiteral("type")).toInt() != 1 || userId.isEmpty()) return;
    const QString name = displayName.trimmed();
    if (name.isEmpty() || !input) return;
    const QString text = input->text();
    const int length = int(text.size());
    int start = input->selectionStart();
    int end = input->selectionEnd();
    // A start outside the text moves the insertion to the end. If only the end is out of range,
    // nothing is replaced and the name goes in at start.
    if (start < 0 || start > length) {
        start = length;
        end = length;
    } else if (end < 0 || end > length) {
        end = start;
    }
    // With "hi" and the cursor at 2, " @Bo " is inserted; at position 0 it is "@Bo ". The trailing
    // space also matters to handleInputChange, which opens no picker when a space follows the '@'
    // before the cursor.
    const bool lead = start > 0 && !render::isMessageWhiteSpace(text.at(start - 1));
    const QString inserted =
        (lead ? QStringLiteral(" ") : QString()) + QLatin1Char('@') + name + QLatin1Char(' ');
    input->replaceRange(start, end, inserted);
    mentionedUserIds_.append(userId);
    mentionPicker_ = MentionPicker{};
    notify();
    bumpListVersion();
}

// --- text and stickers -----------------------------------------------------------------------

bool ChatMessageState::checkCanSend() {
    const int type = conversation_->value(QStringLiteral("type")).toInt();
    // Types 1 and 2 need no friendship.
    if (type == 1 || type == 2) return true;
    // The state's friendship (true until the server says otherwise): list
    // maps carry no "isFriend", and a friend must be able to send offline.
    if (isFriend_) return true;
    // The toast is shown here, so a caller only has to return on false.
    showToast(QStringLiteral("对方不是你的好友，请先添加对方为好友后再尝试"),
              int(ui::AppToastType::warning));
    return false;
}

void ChatMessageState::sendTextMessage(const QString& text, InputController* input,
                                       ChatScrollController* scroll) {
    if (!alive() || text.trimmed().isEmpty()) return;
    // size() counts UTF-16 units, so an emoji outside the basic plane uses up two.
    if (text.size() > kMaxTextLength) {
        showToast(QStringLiteral("消息不能超过500字"));
        return;
    }
    if (!checkCanSend()) return;
    if (htmlTagPattern().match(text).hasMatch()) {
        showToast(QStringLiteral("消息中不能包含HTML代码"));
        return;
    }
    if (conversation_->value(QStringLiteral("type")).toInt() == 1 && blockLinks_ &&
        linkPattern().match(text).hasMatch()) {
        showToast(QStringLiteral("本群禁止发送链接"));
        return;
    }
    if (!conversationId_) {
        showToast(QStringLiteral("会话异常，无法发送消息"));
        return;
    }
    // The input is cleared only after the checks above have passed, so a refused text stays there
    // for editing.
    if (input) {
        input->focusInput();
        input->clearText();
    }
    const QString cid = *conversationId_;
    const QString id = WebSocketService::newClientMessageId();
    // Takes the quote and empties the target in one step, so the next message does not quote it
    // again.
    const std::optional<store::Message> quoted = std::exchange(replyTarget_, std::nullopt);
    // A quoted message the server has not confirmed has no server id yet:
    // its client id would name nothing there. The quote is still kept.
    std::optional<QString> replyId;
    if (quoted && !quoted->id.isEmpty() && !isPending(*quoted)) replyId = quoted->id;

    store::Message record = unconfirmedRecord(id, text, 0, QStringLiteral("刚刚"));
    std::optional<QString> replyJson;
    if (quoted) {
        const QJsonObject replyTo = replyToOf(*quoted);
        record.replyTo = replyTo;
        replyJson = QString::fromUtf8(QJsonDocument(replyTo).toJson(QJsonDocument::Compact));
    }
    const QStringList mentions = std::exchange(mentionedUserIds_, {});
    // Kept on the record so that a resend mentions them again.
    if (!mentions.isEmpty()) record.mentions = QJsonArray::fromStringList(mentions);
    // Merged before the socket call, so the message is in the list even if sending throws.
    mergeMessages({record});
    notify();
    bumpListVersion();

    QString payload;
    // An exception is logged and goes no further: the row is still saved, with an empty payload,
    // and the timeout still starts.
    try {
        payload =
            mentions.isEmpty()
                ? socket().sendChatMessage(cid, text, replyId, 0, id).payload
                : socket().sendChatMessageWithMentions(cid, text, id, mentions, replyId, 0).payload;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[SEND]"),
                QStringLiteral("sendChatMessage failed: ") + QString::fromUtf8(e.what()));
    }
    // This row is what resendFailedMessage falls back on when the record has lost its mentions or
    // quote.
    sendRoad().saveRow(id, text, 0, payload, replyJson);
    startSendTimeout(id);
    if (scroll) scroll->requestScrollToNewest(kScrollToNewestMs);
}

void ChatMessageState::sendSticker(const QVariantMap& sticker, ChatScrollController* scroll) {
    const QString id = WebSocketService::newClientMessageId();
    // A missing or null original_url is written as JSON null, not as an empty string.
    const QVariant url = sticker.value(QStringLiteral("original_url"));
    const QString content = ContentJson()
                                .value(QStringLiteral("url"), url.isValid() && !url.isNull()
                                                                  ? QJsonValue(url.toString())
                                                                  : QJsonValue(QJsonValue::Null))
                                .str();
    if (!conversationId_ || !alive()) return;
    const QString cid = *conversationId_;
    const QString ghost = QStringLiteral("[GHOST]");
    debugLine(
        ghost,
        QStringLiteral("sendSticker tempId=%1, msgCount_BEFORE=%2").arg(id).arg(list_.size()));
    // Stickers go out as type 8 with no quote or mentions. replyTarget_ and mentionedUserIds_ stay
    // untouched and wait for the next text.
    mergeMessages({unconfirmedRecord(id, content, 8, QStringLiteral("刚刚"))});
    // The pending count walks the whole list, so it is done only while debug logging is on.
    if (debugLoggingEnabled()) {
        int pending = 0;
        for (const store::Message& r : list_.records()) pending += isPending(r) ? 1 : 0;
        debugLine(ghost, QStringLiteral("sendSticker merged, msgCount_AFTER=%1, pendingCount=%2")
                             .arg(list_.size())
                             .arg(pending));
    }
    notify();
    bumpListVersion();
    QString payload;
    try {
        payload = socket().sendChatMessage(cid, content, std::nullopt, 8, id).payload;
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[SEND]"),
                QStringLiteral("sendChatMessage failed: ") + QString::fromUtf8(e.what()));
    }
    sendRoad().saveRow(id, content, 8, payload);
    startSendTimeout(id);
    if (scroll && scroll->isAttached()) scroll->requestScrollToNewest(kScrollToNewestMs);
}

// --- upload bookkeeping ------------------------------------------------------------------------

void ChatMessageState::markRecordFailed(const QString& clientMessageId, bool dropProgress) {
    if (disposed_) return;
    const int index = list_.indexOfClientMessageId(clientMessageId);
    if (index < 0) return;
    store::Message copy = list_.at(index);
    copy.sendFailed = true;
    // Set before the record goes back into the list, so that resortMessages below works with the
    // new value.
    copy.failedAtMaxSeqId = list_.maxConfirmedSeqId();
    // Removes the label given at sending, such as the "uploading" text a resend puts there.
    copy.time.reset();
    if (dropProgress) copy.uploadProgress.reset();
    list_.replaceAt(index, std::move(copy));
    resortMessages();
    notify();
    bumpListVersion();
}

void ChatMessageState::markUploadFailed(const QString& clientMessageId) {
    // The outbox row is marked first and separately, so it is updated even when the list no longer
    // holds the record.
    sendRoad().setRowStatus(clientMessageId, store::PendingMessage::kFailed);
    markRecordFailed(clientMessageId, true);
}

// Differs from markUploadFailed in leaving the last upload progress on the record.
void ChatMessageState::markResendFailed(const QString& clientMessageId) {
    sendRoad().setRowStatus(clientMessageId, store::PendingMessage::kFailed);
    markRecordFailed(clientMessageId, false);
}

void ChatMessageState::clearUploadProgress(const QString& clientMessageId) {
    if (disposed_) return;
    if (replaceByClientMessageId(clientMessageId,
                                 [](store::Message& m) { m.uploadProgress.reset(); }))
        notify();
}

void ChatMessageState::updateUploadProgress(const QString& clientMessageId, double fraction) {
    if (disposed_) return;
    const qint64 now = Clock::current().nowMs();
    const auto stamp = progressStamps_.constFind(clientMessageId);
    // Reports that come too soon after the last accepted one are dropped. The first has no stamp
    // and passes, and 1.0 passes at any time, so the finished state is not lost.
    if (fraction < 1.0 && stamp != progressStamps_.constEnd() && now - *stamp < kProgressIntervalMs)
        return;
    progressStamps_.insert(clientMessageId, now);
    if (replaceByClientMessageId(clientMessageId,
                                 [fraction](store::Message& m) { m.uploadProgress = fraction; }))
        notify();
}

// Has no rate limit and does not touch progressStamps_; each report is applied as it comes.
void ChatMessageState::updateResendProgress(const QString& clientMessageId, double fraction) {
    if (disposed_) return;
    if (replaceByClientMessageId(clientMessageId,
                                 [fraction](store::Message& m) { m.uploadProgress = fraction; }))
        notify();
}

void ChatMessageState::cancelUploads() {
    // Each upload ends as a failure (its row marked failed, no toast).
    const QHash<QString, CancelToken> tokens = std::exchange(uploadCancelTokens_, {});
    for (auto it = tokens.begin(); it != tokens.end(); ++it) {
        debugLine(QStringLiteral("[MEDIA DEBUG]"),
                  QStringLiteral("[%1] cancel: 页面关闭").arg(it.key()));
        CancelToken token = it.value();
        token.cancel();
    }
    progressStamps_.clear();
}

}  // namespace zelvora::messaging
