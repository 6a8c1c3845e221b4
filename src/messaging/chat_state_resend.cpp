// ChatMessageState: sending a failed message again by hand.
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include "messaging/chat_message_state.h"
#include "messaging/content_json.h"
#include "messaging/message_record.h"
#include "messaging/outgoing_files.h"
#include "messaging/send_road.h"
#include "net/media_utils.h"
#include "net/upload_service.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"

namespace zelvora::messaging {
namespace {

// Sends a failed message again under its old client message id. resendFailedMessage shows the row
// as in progress, collects mentions and quote from the record or else from the outbox row, has
// reuploadLocalMedia replace local paths with uploaded ones, then sends the frame and saves the
// row. The state may be destroyed during a wait, so after the first one it is reached through the
// SendRoad, whose state and sync are tested before use. A failed upload marks row and record
// failed, and no frame is sent.
const QString kResend = QStringLiteral("[RESEND]");

// An empty result means the type has no upload category; reuploadLocalMedia then returns the
// content unchanged.
QString categoryOf(int contentType) {
    switch (contentType) {
        case 1:
            return QStringLiteral("images");
        case 2:
            return QStringLiteral("audio");
        case 3:
            return QStringLiteral("videos");
        case 4:
            return QStringLiteral("files");
        default:
            return {};
    }
}

bool isRemote(const QString& url) {
    return url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://"));
}

// The text leaves as UTF-8 in a runtime_error, and the catch in resendFailedMessage reads it back
// with fromUtf8 for the log.
[[noreturn]] void fail(const QString& text) {
    throw std::runtime_error(text.toStdString());
}

}  // namespace

// Returns the content as it came when it is not a JSON object, has no local url or has a type
// without a category. Throws when the main file is missing or its upload fails. The arguments are
// taken by value because they must last across the waits.
QCoro::Task<QString> ChatMessageState::reuploadLocalMedia(QString content, int contentType,
                                                          QString clientMessageId) {
    bool ok = false;
    QJsonObject object = parseObject(content, &ok);
    if (!ok) co_return content;
    const QJsonValue urlValue = object.value(QLatin1String("url"));
    const QString url = urlValue.toString();
    if (!urlValue.isString() || url.isEmpty() || isRemote(url)) co_return content;
    if (!QFileInfo(url).isFile()) fail(QStringLiteral("本地文件不存在: ") + url);
    const QString category = categoryOf(contentType);
    if (category.isEmpty()) co_return content;

    // The callback holds a QPointer and its own copy of the id, so progress that arrives after the
    // state is destroyed does nothing.
    const QPointer<ChatMessageState> state(this);
    const QString id = clientMessageId;
    // No cancel token: a resend is not stopped by closing the page.
    const UploadService::Progress progress = [state, id](double fraction) {
        if (state) state->updateResendProgress(id, fraction);
    };
    const std::optional<CancelToken> noCancel;
    UploadResult result;
    result = co_await uploads().uploadFile(category, url, noCancel, progress);
    // A reported success without a url counts as a failure too, since the content would have
    // nothing to point to.
    if (!result.success || result.url.isEmpty()) fail(QStringLiteral("上传失败: ") + result.error);
    object.insert(QStringLiteral("url"), result.url);
    if (contentType == 3) {
        const QString thumbnail = object.value(QLatin1String("thumbnail")).toString();
        if (!thumbnail.isEmpty() && !isRemote(thumbnail)) {
            std::optional<QString> remote;
            if (QFileInfo(thumbnail).isFile()) {
                // The thumbnail has its own try block: if its upload fails, the video is still
                // sent, only without that key.
                try {
                    UploadResult thumb;
                    const QString images = QStringLiteral("images");
                    thumb = co_await uploads().uploadFile(images, thumbnail);
                    if (thumb.success && !thumb.url.isEmpty()) remote = thumb.url;
                } catch (const std::exception& e) {
                    logLine(kResend,
                            QStringLiteral("缩略图重新上传失败: ") + QString::fromUtf8(e.what()));
                }
            }
            // A local path means nothing to the peer: the key goes while it is one.
            if (remote)
                object.insert(QStringLiteral("thumbnail"), *remote);
            else
                object.remove(QStringLiteral("thumbnail"));
        }
    } else if (contentType == 1) {
        // The image's thumbnail address is derived from the new url, so it needs no upload of its
        // own and replaces any earlier value.
        object.insert(QStringLiteral("thumbnailUrl"), fittedImageUrl(result.url));
    }
    co_return ContentJson::reencode(object, contentType == 1 || contentType == 3);
}

QCoro::Task<void> ChatMessageState::resendFailedMessage(QString clientMessageId) {
    const QString id = clientMessageId;
    const int index = list_.indexOfClientMessageId(id);
    if (index < 0 || !alive()) co_return;
    // A copy, because the list row is changed next. Its content also serves at the end to tell
    // whether media was uploaded again.
    const store::Message record = list_.at(index);
    replaceByClientMessageId(id, [](store::Message& m) {
        m.sendFailed = false;
        m.time = QStringLiteral("上传中...");
    });
    notify();
    bumpListVersion();
    SendRoad road = sendRoad();
    road.setRowStatus(id, store::PendingMessage::kSending);
    // Started before the upload, so the upload's time counts too; the failure path below has to
    // cancel it.
    startSendTimeout(id);
    const QString cid = conversationId_.value_or(QStringLiteral("unknown"));
    road.conversationId = cid;
    const int type = record.contentType;
    QString content = record.content;

    // Mentions and quote as the record holds them; a record rebuilt from
    // its outbox row holds no mentions, and its first frame has them.
    QStringList mentions;
    if (record.mentions)
        for (const QJsonValue& v : *record.mentions) mentions.append(v.toVariant().toString());
    std::optional<QString> replyId;
    std::optional<QString> replyJson;
    // The quote may be held as an object or as JSON text; both are brought to one object and then
    // to compact text for the outbox row.
    if (record.replyTo.isObject() || record.replyTo.isString()) {
        const QJsonObject replyTo =
            record.replyTo.isObject()
                ? record.replyTo.toObject()
                : QJsonDocument::fromJson(record.replyTo.toString().toUtf8()).object();
        if (!replyTo.isEmpty())
            replyJson = QString::fromUtf8(QJsonDocument(replyTo).toJson(QJsonDocument::Compact));
        const QJsonValue quotedId = replyTo.value(QLatin1String("messageId"));
        if (!quotedId.isUndefined() && !quotedId.isNull()) {
            replyId = quotedId.toVariant().toString();
            // A quote of a message that was still unconfirmed names its
            // client id: the server knows it by its own id, or not yet.
            const int quoted = list_.indexOfClientMessageId(*replyId);
            if (quoted >= 0) {
                const store::Message& q = list_.at(quoted);
                // If the quote names client id "c7" and that row is now confirmed with id "912",
                // replyId becomes "912". If it is still pending, replyId is dropped while
                // replyJson keeps the quote. An id not found in the list stays as it is.
                replyId = isPending(q) ? std::nullopt : std::optional<QString>(q.id);
            }
        }
    }
    // The outbox row only fills in what the record lacks. If the read fails, the resend goes on
    // with what it already has.
    if (mentions.isEmpty() || !replyJson) {
        try {
            QList<store::PendingMessage> rows;
            rows = co_await road.sync->db().auxiliary().getPendingMessages(cid);
            for (const store::PendingMessage& row : rows) {
                if (row.clientMessageId != id) continue;
                bool ok = false;
                const QJsonObject frame = parseObject(row.payload, &ok);
                if (mentions.isEmpty())
                    for (const QJsonValue& v : frame.value(QLatin1String("mentions")).toArray())
                        mentions.append(v.toString());
                const QJsonValue stored = frame.value(QLatin1String("replyToMessageId"));
                // Must stay above the next line: once replyJson is taken from the row, the same
                // test would be false and the stored reply id would be lost.
                if (!replyJson && stored.isString()) replyId = stored.toString();
                if (!replyJson && row.replyToJson) replyJson = row.replyToJson;
            }
        } catch (const std::exception& e) {
            logLine(kResend, QStringLiteral("stored frame unreadable for ") + id + ": " +
                                 QString::fromUtf8(e.what()));
        }
        // The sync side may have ended during the read, and there would be no socket to send on.
        if (!road.sync) co_return;
    }

    if (type >= 1 && type <= 4) {
        try {
            // `road.state` is this state while it exists.
            if (!road.state) fail(QStringLiteral("页面关闭"));
            content = co_await road.state->reuploadLocalMedia(content, type, id);
        } catch (const std::exception& e) {
            logLine(kResend, QStringLiteral("Re-upload failed for ") + id + QStringLiteral(": ") +
                                 QString::fromUtf8(e.what()));
            // Without this the timeout started above would keep running for a message already
            // marked failed. The outbox row is marked even if the state is gone.
            if (road.state) road.state->cancelSendTimeout(id);
            road.setRowStatus(id, store::PendingMessage::kFailed);
            if (road.state) road.state->markRecordFailed(id, false);
            co_return;
        }
    }
    if (!road.sync) co_return;
    WebSocketService& socket = road.sync->socket();
    // Both calls pass the old client id, so the frame, the list record and the outbox row go on
    // naming the same message.
    const QString payload =
        mentions.isEmpty()
            ? socket.sendChatMessage(cid, content, replyId, type, id).payload
            : socket.sendChatMessageWithMentions(cid, content, id, mentions, replyId, type).payload;
    // The row as the first send wrote it: sender and quote kept.
    road.saveRow(id, content, type, payload, replyJson);
    // Uploaded again: the frame and its row name the remote copies, and the
    // files the app made for the first try are no longer needed.
    if (content != record.content) releaseOutgoingFiles(record.content);
    logLine(kResend, QStringLiteral("resent ") + id);
}

}  // namespace zelvora::messaging
