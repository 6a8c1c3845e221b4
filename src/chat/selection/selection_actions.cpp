/*
 * Carries out the multi-select actions: delete, forward and report. Each reads the selection
 * through the callbacks in selection_, matches it against the message list in state_, and then
 * works through the socket, the local outbox or an opener supplied from outside. Deleting splits
 * the selection into records the server has yet to confirm, which are cleaned up locally, and the
 * rest, for which it sends frames. Leaving multi-select can destroy this object, so forwarding and
 * reporting copy what they need into locals beforehand, and code after an await uses those or
 * checks a guarded pointer first.
 */
#include "chat/selection/selection_actions.h"

#include <QJsonDocument>

#include "chat/selection/merged_forward.h"
#include "messaging/chat_message_state.h"
#include "messaging/message_record.h"
#include "messaging/outgoing_files.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_error.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/toast.h"

namespace zelvora::chat {

namespace {
QJsonObject deleteFrame(const QString& messageId) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("message_delete")},
                       {QStringLiteral("messageId"), messageId},
                       {QStringLiteral("forAll"), false}};
}

QJsonObject forwardFrame(const QString& messageId, const QString& toConversationId) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("message_forward")},
                       {QStringLiteral("messageId"), messageId},
                       {QStringLiteral("toConversationId"), toConversationId}};
}

// removeUnconfirmed starts this without awaiting it, so a database error is logged here; no caller
// would see it. The arguments are taken by value to last through the suspension.
QCoro::Task<void> deleteOutboxRow(QPointer<DatabaseService> db, QString clientMessageId) {
    if (!db) co_return;
    try {
        co_await db->auxiliary().deletePendingMessage(clientMessageId);
    } catch (const DatabaseError& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("deleting pending message failed: ") + e.message());
    }
}

// The record selected as `id`, or nothing.
std::optional<store::Message> findSelected(const QList<store::Message>& messages,
                                           const QString& id) {
    // Returns a copy, so the caller's record stays valid when the list changes, as it does during
    // deletion.
    for (const store::Message& m : messages)
        if (isSelectedAs(m, id)) return m;
    return std::nullopt;
}
}  // namespace

SelectionActions::SelectionActions(sync::SyncService& sync, messaging::ChatMessageState& state,
                                   SelectionAccess selection, QWidget* page, QObject* parent)
    : QObject(parent),
      db_(&sync.db()),
      state_(&state),
      socket_(&sync.socket()),
      selection_(std::move(selection)),
      page_(page) {
    // Until another is given: the socket's own chat send, which keeps the
    // frame until answered and has its outbox row written.
    sendChat_ = [socket = socket_](QString conversationId, QString content, int contentType) {
        // The lambda holds its own copy of the socket pointer and not this object, so the copy
        // that forward() takes still works after this object has gone.
        if (socket) socket->sendChatMessage(conversationId, content, std::nullopt, contentType);
    };
}

QString SelectionActions::noConnectionText() {
    return QStringLiteral("网络连接失败，请检查网络后重试");
}

bool SelectionActions::hasConnection() const {
    return socket_ && socket_->hasChannel();
}

void SelectionActions::toast(const QString& text, int kind) const {
    if (page_) showToast(page_, text, ui::AppToastType(kind));
}

QStringList SelectionActions::selectedIds() const {
    // Without a callback the selection counts as empty, which makes the actions end early.
    return selection_.selectedIds ? selection_.selectedIds() : QStringList();
}

void SelectionActions::exitMultiSelect() {
    if (selection_.exitMultiSelect) selection_.exitMultiSelect();
}

QList<store::Message> SelectionActions::selectedMessages() const {
    if (!state_) return {};
    return chat::selectedMessages(state_->messages(), selectedIds());
}

// Undoes the traces of a send still pending: its files, its timeout, its list entry, the socket's
// pending entry and its outbox row. They share one key, the client id, or the record's own id
// where it has none.
void SelectionActions::removeUnconfirmed(const store::Message& record) {
    const QString clientId = record.clientMessageId.value_or(record.id);
    // Never sent and now never resent: what the app made to send it goes.
    messaging::releaseOutgoingFiles(record.content);
    if (state_) {
        state_->cancelSendTimeout(clientId);
        // The pending check is part of the match, so a record with this client id that has since
        // been confirmed stays in the list.
        const int removed = state_->removeMessages([&](const store::Message& m) {
            return m.clientMessageId.value_or(m.id) == clientId && messaging::isPending(m);
        });
        if (removed > 0) state_->bumpListVersion();
    }
    if (socket_) socket_->settlePendingSend(clientId);
    deleteOutboxRow(db_, clientId);
}

QCoro::Task<void> SelectionActions::deleteSelected() {
    if (!state_ || selectedIds().isEmpty()) co_return;
    QPointer<SelectionActions> self(this);
    // An id without a record counts as needing the server, since only a frame can delete it. A
    // selection made up of pending records alone can be deleted offline.
    auto needsServer = [this] {
        for (const QString& id : selectedIds()) {
            const std::optional<store::Message> m = findSelected(state_->messages(), id);
            if (!m || !messaging::isPending(*m)) return true;
        }
        return false;
    };
    if (needsServer() && !hasConnection()) {
        toast(noConnectionText(), int(ui::AppToastType::error));
        co_return;
    }
    const int count = int(selectedIds().size());
    bool confirmed = false;
    // Arguments of a co_await are named first (GCC 12 mishandles temporaries there).
    const QString title = QStringLiteral("删除消息");
    const QString text = QStringLiteral("确定要删除选中的 ") + QString::number(count) +
                         QStringLiteral(" 条消息吗？");
    const QString cancelText = QStringLiteral("取消");
    const QString deleteText = QStringLiteral("删除");
    QPointer<QWidget> context = page_;
    confirmed = co_await ui::showAlert(context, title, text, cancelText, deleteText, true);
    // The order of the tests matters: state_ is a member and may be read only once self is known
    // to be alive.
    if (!self || !confirmed || !state_) co_return;
    // The connection may have gone while the dialog was open.
    if (needsServer() && !hasConnection()) {
        toast(noConnectionText(), int(ui::AppToastType::error));
        co_return;
    }
    int deleted = 0;
    // The selection is read again after the dialog, so it may differ from the count in the
    // question. The loop runs over a copy because removing records could change the live
    // selection.
    const QStringList ids = selectedIds();
    for (const QString& id : ids) {
        const std::optional<store::Message> m = findSelected(state_->messages(), id);
        if (m && messaging::isPending(*m)) {
            // The server never had it: a frame would only come back as an error.
            removeUnconfirmed(*m);
        } else {
            // The frame carries the record's current id, which may differ from the id it was
            // selected by; the selected id serves only when no record is found.
            socket_->send(deleteFrame(m ? m->id : id));
        }
        // Counts local removals and frames handed to the socket, without waiting for the server's
        // answer.
        ++deleted;
    }
    exitMultiSelect();
    toast(QStringLiteral("已删除 ") + QString::number(deleted) + QStringLiteral(" 条消息"),
          int(ui::AppToastType::info));
}

QCoro::Task<void> SelectionActions::forwardOneByOne() {
    return forward(false);
}

QCoro::Task<void> SelectionActions::forwardMerged() {
    return forward(true);
}

// Both forward modes share the checks and the picker and differ only in what is sent. Nothing goes
// out until a target has been chosen and the connection tested a second time.
QCoro::Task<void> SelectionActions::forward(bool merged) {
    if (!state_) co_return;
    const QList<store::Message> selected = selectedMessages();
    const QList<store::Message> messages = forwardableMessages(selected);
    if (messages.isEmpty()) {
        // Left out for their kind, or only because the server never had them.
        bool unconfirmed = false;
        // One selected message of a forwardable kind is enough to pick the unsent wording; the
        // other text appears only when every kind is excluded.
        for (const store::Message& m : selected)
            unconfirmed = unconfirmed || isForwardableType(m.contentType);
        toast(unconfirmed ? QStringLiteral("未发送成功的消息不支持转发")
                          : QStringLiteral("语音条和通话记录不支持转发"),
              int(ui::AppToastType::info));
        co_return;
    }
    if (!hasConnection()) {
        toast(noConnectionText(), int(ui::AppToastType::error));
        co_return;
    }
    const QString currentId = state_->conversationId().value_or(QString());
    const QVariantMap conversation = state_->conversation()->values();
    // The bar (and this object) goes with multi-select: what the rest needs is
    // held by this frame.
    QPointer<QWidget> page = page_;
    QPointer<WebSocketService> socket = socket_;
    const ChatSender sendChat = sendChat_;
    const PickerOpener openPicker = openPicker_;
    // Must come after the copies above. Multi-select ends before the picker opens, so cancelling
    // the picker does not bring the selection back.
    exitMultiSelect();
    if (!openPicker) co_return;
    std::optional<QJsonObject> chosen;
    chosen = co_await openPicker(currentId);
    if (!chosen) co_return;
    // The id may arrive as a string or a number: 42 becomes "42". Other types give an empty
    // target, and nothing is sent.
    const QJsonValue idValue = chosen->value(QStringLiteral("id"));
    const QString target = idValue.isString()   ? idValue.toString()
                           : idValue.isDouble() ? QString::number(idValue.toInteger())
                                                : QString();
    if (target.isEmpty()) co_return;
    // The picker may have been open for a long time, so the earlier connection test no longer
    // counts.
    if (!socket || !socket->hasChannel()) {
        if (page) showToast(page, noConnectionText(), ui::AppToastType::error);
        co_return;
    }
    int sent = 0;
    if (merged) {
        const QJsonObject content = mergedForwardContent(messages, conversation);
        if (sendChat)
            sendChat(target,
                     QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), 15);
        // Merged forwarding makes one send of type 15, yet the toast counts the messages inside
        // it: five selected messages give one send and a count of 5.
        sent = int(messages.size());
    } else {
        for (const store::Message& m : messages) {
            // The frame names its message by id alone, so a record without one is skipped and left
            // out of the count.
            if (m.id.isEmpty()) continue;
            socket->send(forwardFrame(m.id, target));
            ++sent;
        }
    }
    if (!page) co_return;
    showToast(page,
              (merged ? QStringLiteral("已批量转发 ") : QStringLiteral("已逐条转发 ")) +
                  QString::number(sent) + QStringLiteral(" 条消息"),
              ui::AppToastType::success);
}

QCoro::Task<void> SelectionActions::reportSelected() {
    if (!state_) co_return;
    // The records are copied out before multi-select ends, because the selection they are found by
    // ends with it.
    const QList<store::Message> selected = selectedMessages();
    exitMultiSelect();
    // Every selected message may have left the list (deleted meanwhile):
    // there is no sender to report then.
    if (selected.isEmpty()) co_return;
    // Starts with the first record and moves to the first one from somebody else: with own, A, B
    // selected, A's sender is reported. If all are the user's own, the first stays the target.
    const store::Message* target = &selected.first();
    for (const store::Message& m : selected) {
        if (!m.isMe) {
            target = &m;
            break;
        }
    }
    const QString senderId = target->senderId;
    // Held by this frame: the bar (and this object) may go while it is open.
    const ReportOpener openReport = openReport_;
    // The report is aimed at the sender as a user, not at the chosen message, so an empty sender
    // id leaves nothing to open.
    if (senderId.isEmpty() || !page_ || !openReport) co_return;
    const QString user = QStringLiteral("USER");
    co_await openReport(senderId, user);
}

}  // namespace zelvora::chat
