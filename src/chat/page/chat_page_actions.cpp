// ChatPage: the composer's text operations, sending, panels, calls, the
// history clear, multi-select, sub-pages and the bubbles' host callbacks.
#include <QApplication>
#include <QJsonArray>
#include <QTimer>

#include "calls/call_service.h"
#include "chat/composer/chat_composer.h"
#include "chat/composer/composer_input.h"
#include "chat/composer/composer_keys.h"
#include "chat/header/header_titles.h"
#include "chat/list/message_list_view.h"
#include "chat/page/call_peer.h"
#include "chat/page/chat_page.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/page/text_insertion.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_state.h"
#include "messaging/message_record.h"
#include "platform/log.h"
#include "render/record_fields.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/navigator.h"
#include "ui/page_link.h"
#include "ui/presentation.h"
#include "ui/toast.h"

namespace zelvora::chat {

// --- the input ------------------------------------------------------------------------------

void ChatPage::onInputChanged() {
    if (closed_) return;
    const QString text = input_->toPlainText();
    // Whitespace alone counts as no text, yet textLength_ still counts it: three spaces give
    // hasText_ false and a length of 3, in UTF-16 units.
    hasText_ = !text.trimmed().isEmpty();
    textLength_ = int(text.size());
    // The anchor is the fixed end of a selection and equals the caret when nothing is selected.
    const int base = input_->textCursor().anchor();
    // A restored draft is not typing: the peer is told nothing.
    if (base >= 0 && !restoringDraft_)
        state_->handleInputChange(text, std::min(int(text.size()), base));
    // The counter shows the length even when the state had nothing to say.
    refreshComposer();
}

void ChatPage::setControllerText(const QString& text) {
    input_->setWholeValue(text, int(text.size()));
}

// Computes the new text and caret from the current value and selection, then writes both back in
// one step. When insertPastedAt finds no room, the text and the selection stay as they are.
void ChatPage::insertPastedText(const QString& text) {
    if (closed_) return;
    const QTextCursor c = input_->textCursor();
    const std::optional<TextEdit> edit = insertPastedAt(input_->toPlainText(), c.selectionStart(),
                                                        c.selectionEnd(), text, kMaxMessageLength);
    if (!edit) return;
    input_->setWholeValue(edit->text, edit->caret);
}

// The same read, compute and write-back as a paste, but with no length limit, so there is always
// an edit to apply.
void ChatPage::insertEmojiAtSelection(const QString& emoji) {
    if (closed_) return;
    const QTextCursor c = input_->textCursor();
    const TextEdit edit =
        insertEmojiAt(input_->toPlainText(), c.selectionStart(), c.selectionEnd(), emoji);
    input_->setWholeValue(edit.text, edit.caret);
}

// Replaces the "@" and the query typed after it with the picked name. The user id is recorded only
// once the name is in the text: if the picker's start no longer lies inside the text, neither the
// text nor the recorded mentions change.
void ChatPage::applyPickedMention(const QString& userId, const QString& displayName) {
    if (closed_) return;
    const int at = state_->mentionPicker().start;
    const std::optional<TextEdit> edit =
        applyMentionAt(input_->toPlainText(), at, input_->textCursor().anchor(), displayName);
    if (!edit) return;
    input_->setWholeValue(edit->text, edit->caret);
    state_->recordPickedMention(userId);
    input_->setFocus(Qt::OtherFocusReason);
}

void ChatPage::runPaste() {
    if (!usable() || !composer_->isVisible()) return;
    // The callback may run after the page is destroyed, so it holds a QPointer instead of a bare
    // this. A page that still exists but has closed is caught by the closed_ check in
    // insertPastedText.
    QPointer<ChatPage> self(this);
    state_->handlePaste(this, [self](const QString& text) {
        if (self) self->insertPastedText(text);
    });
}

void ChatPage::onSend() {
    if (!usable()) return;
    const QString text = input_->toPlainText();
    if (text.trimmed().isEmpty()) return;
    // The text is handed over as typed, outer spaces included; the trim above only tests for
    // emptiness.
    state_->sendTextMessage(text, input_, scroll_);
    if (!conversationIdText().isEmpty()) saveDraft(QString());
}

// --- panels ---------------------------------------------------------------------------------

void ChatPage::toggleEmojiPanel() {
    setEmojiPanelOpen(!emojiPanelOpen_);
}

// Asking for the state the panel is already in does nothing, so emojiPanelChanged goes out only on
// a real change. The flag is set before the signal, so listeners that read it see the new state.
void ChatPage::setEmojiPanelOpen(bool open) {
    if (closed_ || emojiPanelOpen_ == open) return;
    emojiPanelOpen_ = open;
    // There is no on-screen keyboard to hide; closing gives the input back
    // the keyboard focus.
    if (!open) input_->setFocus(Qt::OtherFocusReason);
    refreshComposer();
    Q_EMIT emojiPanelChanged(open);
}

void ChatPage::cancelReply() {
    state_->setReplyTarget(std::nullopt);
    refreshComposer();
    // The focus waits for the next turn of the event loop, so that whatever the current click does
    // to the focus happens first. Passing this as the context drops the call if the page is
    // destroyed meanwhile; closed_ covers a page that is closed but still there.
    QTimer::singleShot(0, this, [this] {
        if (!closed_) input_->setFocus(Qt::OtherFocusReason);
    });
}

// --- calls and the history clear --------------------------------------------------------------

void ChatPage::startChatCall(int callType) {
    if (!usable()) return;
    const QVariantMap& map = conversation_->values();
    const QString me = myUserId();
    // The peer is worked out from the conversation's values, the loaded messages and the user's
    // own id. Without one there is nobody to ring, so the user gets a toast and the call service
    // is not touched.
    const QString peer = resolveCallPeer(map, state_->messages(), me);
    if (peer.isEmpty()) {
        showToast(this, noCallPeerText(), ui::AppToastType::info);
        return;
    }
    // Takes the second key only when the first is missing or null. An empty string under "avatar"
    // still counts as present and keeps "avatarUrl" from being used.
    const auto firstOf = [&map](const char* a, const char* b) {
        const QVariant v = map.value(QLatin1String(a));
        if (v.isValid() && !v.isNull()) return messaging::variantText(v);
        const QVariant w = map.value(QLatin1String(b));
        return w.isValid() && !w.isNull() ? messaging::variantText(w) : QString();
    };
    CallService& calls = CallService::instance();
    // The service is one shared instance, so it is told who is calling before each call starts.
    calls.setUserId(me);
    calls.startCall(callType, firstOf("avatar", "avatarUrl"), firstOf("name", "displayName"), peer);
}

void ChatPage::onHistoryCleared(const QString& conversationId) {
    // A clear of some other conversation must not empty this page, hence the comparison of ids. An
    // empty id is refused first, since a page without an id would otherwise match it.
    if (closed_ || conversationId.isEmpty() || conversationId != conversationIdText()) return;
    state_->resetAfterHistoryCleared();
    // The conversation object keeps its own summary of the last message and the unread count,
    // apart from the message state, so both have to be reset.
    conversation_->update({{QStringLiteral("lastMessageContent"), QString(QLatin1String(""))},
                           {QStringLiteral("lastMessageContentType"), 0},
                           {QStringLiteral("lastMessageTime"), 0},
                           {QStringLiteral("unreadCount"), 0}});
}

// --- multi-select ----------------------------------------------------------------------------

void ChatPage::startMultiSelect(const QString& messageId) {
    if (closed_ || messageId.isEmpty()) return;
    // Closing the panel moves the focus to the input, so it has to come before the focus check at
    // the end.
    if (emojiPanelOpen_) setEmojiPanelOpen(false);
    multiSelectMode_ = true;
    // Starting again while the mode is on drops the earlier picks and leaves just this message.
    // The set answers whether an id is selected, the list keeps the order of picking, and the two
    // must change together.
    selectedIds_.clear();
    selectionOrder_.clear();
    selectedIds_.insert(messageId);
    selectionOrder_.append(messageId);
    // Goes up with each change of the selection and travels with selectionChanged, so two changes
    // never carry the same number.
    ++selectionVersion_;
    // The list receives the address of the page's own set, not a list of ids, and this call is
    // repeated after each change to the set.
    list_->setMultiSelect(true, &selectedIds_);
    refresh();
    // Entered from the message menu, which took the focus with it: the page
    // holds it, so its keys (Escape leaves the mode) reach it.
    if (QWidget* focus = QApplication::focusWidget(); !focus || !isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
    Q_EMIT multiSelectChanged(true);
    Q_EMIT selectionChanged(selectionVersion_);
}

void ChatPage::toggleMessageSelection(const QString& messageId) {
    if (closed_ || !multiSelectMode_ || messageId.isEmpty()) return;
    if (selectedIds_.contains(messageId)) {
        selectedIds_.remove(messageId);
        selectionOrder_.removeOne(messageId);
    } else {
        // The limit is tested only when adding, so a full selection can still be reduced. A
        // refused pick returns before the version goes up, and no signal is sent.
        if (selectedIds_.size() >= kMaxSelection) {
            showToast(this, QStringLiteral("最多选择 100 条消息"), ui::AppToastType::info);
            return;
        }
        selectedIds_.insert(messageId);
        selectionOrder_.append(messageId);
    }
    ++selectionVersion_;
    list_->setMultiSelect(true, &selectedIds_);
    // The mode itself has not changed here, so the header is refreshed instead of the whole page
    // as on entering and leaving.
    refreshHeader();
    Q_EMIT selectionChanged(selectionVersion_);
}

// Clears the selection and raises the version even when the mode was already off; only
// multiSelectChanged depends on the mode having been on.
void ChatPage::exitMultiSelect() {
    if (closed_) return;
    const bool was = multiSelectMode_;
    multiSelectMode_ = false;
    selectedIds_.clear();
    selectionOrder_.clear();
    ++selectionVersion_;
    list_->setMultiSelect(false, &selectedIds_);
    refresh();
    if (was) Q_EMIT multiSelectChanged(false);
    Q_EMIT selectionChanged(selectionVersion_);
    // Tested after refresh(), because a bar stands in for the composer during the mode.
    if (composer_->isVisible()) input_->setFocus(Qt::OtherFocusReason);
}

// --- sub-pages -------------------------------------------------------------------------------

void ChatPage::presentPage(QWidget* page) {
    presentOrPush(this, page);
}

// With the desktop header presentOrPush opens the page; without it the page is pushed as a slide.
void ChatPage::openSubPage(QWidget* page) {
    if (desktopHeader())
        presentOrPush(this, page);
    else
        pushSlidePage(this, page);
}

void ChatPage::openChatSettings() {
    if (closed_) return;
    // A group's settings page comes from chatPageLinks and shares this page's conversation object.
    // Other chats use the chatSettings extension, and an empty entry there is reported instead of
    // being ignored.
    if (conversationType() == 1) {
        openSubPage(createGroupSettingsPage(conversation_, false));
        return;
    }
    if (!chatPageExtensions().chatSettings) {
        ui::missingPageLink(QStringLiteral("chatPageExtensions().chatSettings"), this);
        return;
    }
    openSubPage(chatPageExtensions().chatSettings(*this));
}

void ChatPage::openAnnouncements() {
    if (closed_) return;
    openSubPage(createGroupAnnouncementsPage(conversation_));
}

// Opens the peer's home page. Types 1 and 2 do nothing on a tap, nor does a chat whose values
// yield no peer id.
void ChatPage::onTitleTapped() {
    const int type = conversationType();
    if (type == 1 || type == 2) return;
    const QString peer = headerPeerId(conversation_->values());
    if (peer.isEmpty()) return;
    presentPage(createUserHomePage(peer));
}

void ChatPage::scrollToMessage(const QString& messageId) {
    list_->scrollToMessage(messageId);
}

// --- BubbleHost
// -----------------------------------------------------------------------------------

void ChatPage::onReply(const QJsonObject& message) {
    if (closed_) return;
    const QString id = render::messageIdOf(message);
    // A bubble may know its message by the server id or by the client id, so both are compared.
    // The reply target is the stored record, not the bubble's JSON; a message no longer loaded
    // leaves the reply state unchanged.
    for (const store::Message& m : state_->messages()) {
        if (m.id == id || m.clientMessageId.value_or(QString()) == id) {
            state_->setReplyTarget(m);
            refreshComposer();
            input_->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void ChatPage::onStartCall(int callType) {
    startChatCall(callType);
}

void ChatPage::onResend(const QString& clientMessageId) {
    if (!usable()) return;
    // Nobody waits for the resend: the handler returns without its result, and the named variable
    // only keeps the compiler from warning about the dropped task.
    [[maybe_unused]] auto task = state_->resendFailedMessage(clientMessageId);
}

void ChatPage::onRemoveLocal(const QString& messageId) {
    if (closed_ || messageId.isEmpty()) return;
    state_->removeLocalMessage(messageId);
}

void ChatPage::onToggleSelect(const QJsonObject& message) {
    toggleMessageSelection(render::messageIdOf(message));
}

void ChatPage::onEnterMultiSelect(const QJsonObject& message) {
    startMultiSelect(render::messageIdOf(message));
}

namespace {
// A message the server has not confirmed has no id it knows: it cannot be
// pinned or unpinned.
bool isUnconfirmed(const QList<store::Message>& messages, const QString& id) {
    // The first message matching by either id decides.
    for (const store::Message& m : messages)
        if (m.id == id || m.clientMessageId.value_or(QString()) == id)
            return messaging::isPending(m);
    // An id that is not among the loaded messages counts as confirmed, so a pin or unpin for an
    // older message still goes out.
    return false;
}
}  // namespace

// Only sends the request; nothing on the page changes here. An unusable page, a conversation
// without an id or an unconfirmed message sends nothing.
void ChatPage::onPin(const QString& messageId) {
    const QString cid = conversationIdText();
    if (!usable() || cid.isEmpty() || isUnconfirmed(state_->messages(), messageId)) return;
    state_->sendFrame(QJsonObject{{QStringLiteral("type"), QStringLiteral("pin_message")},
                                  {QStringLiteral("conversationId"), cid},
                                  {QStringLiteral("messageId"), messageId}});
}

void ChatPage::onUnpin(const QString& messageId) {
    const QString cid = conversationIdText();
    if (!usable() || cid.isEmpty() || isUnconfirmed(state_->messages(), messageId)) return;
    state_->sendFrame(QJsonObject{{QStringLiteral("type"), QStringLiteral("unpin_message")},
                                  {QStringLiteral("conversationId"), cid},
                                  {QStringLiteral("messageId"), messageId}});
}

void ChatPage::insertMention(const QString& userId, const QString& displayName) {
    // Only where the composer shows: a group the user may write in.
    if (!usable() || conversationType() != 1 || multiSelectMode_ || state_->isSendingBlocked())
        return;
    if (emojiPanelOpen_) setEmojiPanelOpen(false);
    // The state gets the input and the user id in one call, whereas applyPickedMention writes the
    // text and records the id in separate steps.
    state_->insertMentionText(userId, displayName, input_);
    input_->setFocus(Qt::OtherFocusReason);
}

void ChatPage::jumpToQuotedMessage(const QString& messageId) {
    if (!closed_) list_->jumpToQuotedMessage(messageId);
}

// The id is taken by value because the coroutine may suspend while the picker is open, outliving
// the caller's string. An empty result means either that nothing was chosen or that no picker is
// installed.
QCoro::Task<std::optional<QJsonObject>> ChatPage::openForwardPicker(QString sourceConversationId) {
    if (chatPageExtensions().forwardPicker) {
        std::optional<QJsonObject> picked =
            co_await chatPageExtensions().forwardPicker(*this, sourceConversationId);
        co_return picked;
    }
    co_return std::nullopt;
}

// Completes at once, showing nothing, when no dialog is installed.
QCoro::Task<void> ChatPage::openReportDialog(QString targetId, QString kind) {
    if (chatPageExtensions().reportDialog)
        co_await chatPageExtensions().reportDialog(*this, targetId, kind);
}

void ChatPage::sendFrame(const QJsonObject& frame) {
    if (usable()) state_->sendFrame(frame);
}

// A missing database ends the task quietly, and a failed delete is logged and goes no further, so
// a caller cannot tell either from success.
QCoro::Task<void> ChatPage::deletePendingMessage(QString clientMessageId) {
    QPointer<DatabaseService> store = db();
    if (!store) co_return;
    try {
        co_await store->auxiliary().deletePendingMessage(clientMessageId);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("pending message delete failed: ") + QString::fromUtf8(e.what()));
    }
}

QString ChatPage::ownAvatarUrl() const {
    if (!sync_) return {};
    const std::optional<QJsonObject> user = sync_->currentUser();
    return user ? user->value(QStringLiteral("avatarUrl")).toString() : QString();
}

// An empty display name falls back to the username; with no sync service or no current user the
// result is empty.
QString ChatPage::ownName() const {
    if (!sync_) return {};
    const std::optional<QJsonObject> user = sync_->currentUser();
    if (!user) return {};
    const QString name = user->value(QStringLiteral("displayName")).toString();
    return name.isEmpty() ? user->value(QStringLiteral("username")).toString() : name;
}

}  // namespace zelvora::chat
