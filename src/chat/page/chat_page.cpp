// ChatPage: construction and opening, layout and what refreshes it, closing.
// The composer's text operations, calls, multi-select and the bubbles' host
// callbacks are in chat_page_actions.cpp.
#include "chat/page/chat_page.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QJsonDocument>
#include <QMimeData>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "chat/composer/chat_composer.h"
#include "chat/composer/composer_input.h"
#include "chat/composer/replacement_bar.h"
#include "chat/header/announcement_banner.h"
#include "chat/header/chat_header_bar.h"
#include "chat/list/message_list_view.h"
#include "chat/page/chat_page_extensions.h"
#include "chat/page/drop_overlay.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_state.h"
#include "messaging/chat_scroll_controller.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/font_scale_settings.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::chat {
namespace {

// Both draft coroutines run with nobody awaiting them, so a store exception has no caller to
// handle it and ends here in the log.
void logStoreFailure(const QString& step, const std::exception& e) {
    logLine(QStringLiteral("[DB]"), QStringLiteral("chat page ") + step +
                                        QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
}

}  // namespace

// The order matters: buildLayout hands the state, the scroll controller and the input to the list
// and the composer, so those three exist first. The connections follow, since their slots touch
// the laid-out widgets, and the loads start last.
ChatPage::ChatPage(sync::SyncService& sync, const ui::ChatRouteArgs& args, QWidget* parent)
    : QWidget(parent),
      sync_(&sync),
      conversation_(messaging::ChatConversation::create(args.conversation.toVariantMap())),
      targetSeqId_(args.targetSeqId),
      inDetailPane_(args.inDetailPane) {
    setObjectName(QStringLiteral("ChatPage"));
    setAcceptDrops(true);
    // Makes the page fill itself with the Window colour that buildLayout puts into the palette.
    setAutoFillBackground(true);

    // 1. The message state of the conversation.
    state_ = new messaging::ChatMessageState(sync, conversation_, targetSeqId_);
    scroll_ = new messaging::ChatScrollController(this);

    input_ = new ComposerInput(this);
    buildLayout();

    // 2. The composer's text listener; 3. the focus listener.
    connect(input_, &QPlainTextEdit::textChanged, this, &ChatPage::onInputChanged);
    // A caret move runs the same handler as an edit, so whatever depends on the caret's place is
    // worked out again without a text change.
    connect(input_, &QPlainTextEdit::cursorPositionChanged, this, &ChatPage::onInputChanged);
    connect(input_, &ComposerInput::focusGained, this, [this] {
        if (emojiPanelOpen_) setEmojiPanelOpen(false);
    });
    connect(input_, &ComposerInput::pasteRequested, this, &ChatPage::runPaste);
    // A new screen or font scale derives the text sizes again, once the root
    // view has set the new scale up.
    connect(&ScreenScale::instance(), &ScreenScale::rebuilt, this, &ChatPage::applyFonts,
            Qt::QueuedConnection);
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this,
            &ChatPage::applyFonts, Qt::QueuedConnection);

    // A general change refreshes header, banner and bottom area; typing and name changes below
    // need the header alone.
    connect(state_, &messaging::ChatMessageState::changed, this, &ChatPage::refresh);
    connect(state_, &messaging::ChatMessageState::peerTypingChanged, this,
            &ChatPage::refreshHeader);
    // The settings page writes a new remark or name into the shared map.
    connect(conversation_.data(), &messaging::ChatConversation::changed, this,
            &ChatPage::refreshHeader);
    connect(state_, &messaging::ChatMessageState::toastRequested, this,
            [this](const QString& text) { showToast(this, text); });
    connect(state_, &messaging::ChatMessageState::toastRequestedWithKind, this,
            [this](const QString& text, int kind) {
                // The kind arrives as a plain int and is forced into 0 to 3 before the cast: 7
                // becomes 3 and -1 becomes 0.
                showToast(this, text, static_cast<ui::AppToastType>(std::clamp(kind, 0, 3)));
            });

    // 5. The draft, 6. typing and presence, 7. the conversation (5 and 7 run
    // side by side and are not awaited).
    [[maybe_unused]] auto draft = loadDraft();
    state_->subscribeTypingAndPresence();
    // QCoro tasks start at once and run on after their handle is dropped, so either load can
    // resume when the page is closed or gone. Both check for that after their co_await.
    [[maybe_unused]] auto init = initConversation();

    refresh();
}

sync::SyncService* ChatPage::syncService() const {
    return sync_.data();
}

// Runs here because the draft is read from the input and the views must go before the state; the
// QWidget destructor deletes children only after this class's members are gone.
ChatPage::~ChatPage() {
    close();
}

void ChatPage::close() {
    if (closed_) return;
    // Set before anything is torn down, so handlers that check it return at once if a step below
    // sets them off.
    closed_ = true;
    if (targetTimer_) targetTimer_->stop();
    // Without a target watch the handle is empty and this call does nothing.
    QObject::disconnect(targetWatch_);
    // Read before the state is disposed; saveDraft asks the state for the id again, so it too must
    // come before disposeChatState. Without an id no draft is written.
    const QString id = state_->conversationId().value_or(QString());
    // 1. The trimmed input is the draft (an empty one clears it).
    if (!id.isEmpty()) saveDraft(input_->toPlainText().trimmed());
    // 2. Nothing of the conversation outlives the page: read points flushed,
    // the active conversation cleared, subscriptions and timers ended.
    state_->disposeChatState(id);
    // 3., 4. The views go before the state they show.
    state_->disconnect(this);
    // The list holds on to the state it was built with, so the children are deleted now instead of
    // with the page. findChildren returns its own list, which deleting does not disturb. The raw
    // widget pointers dangle from here on, so nothing may use them after close().
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    // Deferred to the event loop, so the state survives the current call even if one of its own
    // signals led here.
    state_->deleteLater();
}

void ChatPage::saveDraft(const QString& text) {
    DatabaseService* store = db();
    if (!store) return;
    const QString id = conversationIdText();
    // The write outlives the page, so the lambda captures nothing and takes all it needs by value:
    // parameters are copied into the coroutine frame, while captures would die with the lambda
    // object. The QPointer covers a store deleted before the write starts.
    [[maybe_unused]] auto write = [](QPointer<DatabaseService> db, QString id,
                                     QString text) -> QCoro::Task<void> {
        if (!db) co_return;
        try {
            co_await db->conversations().saveDraft(id, text);
        } catch (const std::exception& e) {
            logStoreFailure(QStringLiteral("draft write"), e);
        }
    }(store, id, text);
}

DatabaseService* ChatPage::db() const {
    // sync_ turns null when the service is deleted, so callers must expect a null store once the
    // session has ended.
    return sync_ ? &sync_->db() : nullptr;
}

int ChatPage::conversationType() const {
    // The codes tested in this file are 1 for a group and 2 for an official account. Text that is
    // no number gives 0, which counts as neither.
    return conversation_->text(QStringLiteral("type")).toInt();
}

QString ChatPage::conversationIdText() const {
    return state_ ? state_->conversationId().value_or(QString()) : QString();
}

QString ChatPage::myUserId() const {
    return state_->myUserId().value_or(QString());
}

bool ChatPage::desktopHeader() const {
    return inDetailPane_ || isWideLayout(this);
}

// --- layout ---------------------------------------------------------------------------------

void ChatPage::buildLayout() {
    QPalette pal = palette();
    pal.setColor(QPalette::Window, paletteOf(this).background());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new ChatHeaderBar(this);
    column->addWidget(header_);
    banner_ = new AnnouncementBanner(this);
    column->addWidget(banner_);

    // An empty, hidden holder keeps the pinned bar's place between banner and list, so
    // setPinnedBar can swap bars without touching the column.
    pinnedSlot_ = new QWidget(this);
    pinnedSlot_->setObjectName(QStringLiteral("pinnedSlot"));
    auto* pinnedLayout = new QVBoxLayout(pinnedSlot_);
    pinnedLayout->setContentsMargins(0, 0, 0, 0);
    pinnedSlot_->hide();
    column->addWidget(pinnedSlot_);

    // 4. The list and the bubbles it makes.
    list_ = new MessageListView(*state_, *this, this);
    list_->setScrollController(scroll_);
    list_->setInDetailPane(inDetailPane_);
    connect(list_, &MessageListView::listAreaPressed, this, [this] {
        if (emojiPanelOpen_) setEmojiPanelOpen(false);
    });
    // The only item with a stretch factor, so the list takes whatever height the header, the bars
    // and the bottom area leave.
    column->addWidget(list_, 1);
    // 8. The scroll-to-bottom flag follows the list.
    connect(list_, &MessageListView::showScrollToBottomChanged, this, [this](bool shown) {
        if (showScrollToBottom_ == shown) return;
        showScrollToBottom_ = shown;
        Q_EMIT showScrollToBottomChanged(shown);
    });

    bottom_ = new QWidget(this);
    bottom_->setObjectName(QStringLiteral("bottomArea"));
    auto* bottomLayout = new QVBoxLayout(bottom_);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    replacement_ = new ReplacementBar(bottom_);
    replacement_->hide();
    bottomLayout->addWidget(replacement_);
    // The composer may ask for stickers after the session's store is deleted; the weak pointer
    // then yields an empty list.
    QPointer<DatabaseService> store = db();
    composer_ = new ChatComposer(
        input_,
        [store]() -> QCoro::Task<QList<QVariantMap>> {
            if (!store) co_return QList<QVariantMap>{};
            QList<QVariantMap> rows = co_await store->auxiliary().getFavoriteStickers();
            co_return rows;
        },
        bottom_);
    bottomLayout->addWidget(composer_);
    column->addWidget(bottom_);

    connect(header_, &ChatHeaderBar::backRequested, this, [this] { closePage(this); });
    connect(header_, &ChatHeaderBar::exitMultiSelectRequested, this, &ChatPage::exitMultiSelect);
    connect(header_, &ChatHeaderBar::titleTapped, this, &ChatPage::onTitleTapped);
    connect(header_, &ChatHeaderBar::settingsRequested, this, &ChatPage::openChatSettings);
    connect(banner_, &AnnouncementBanner::closeRequested, this,
            [this] { state_->setHasUnreadAnnouncement(false); });
    connect(banner_, &AnnouncementBanner::openRequested, this, &ChatPage::openAnnouncements);

    connect(composer_, &ChatComposer::sendRequested, this, &ChatPage::onSend);
    connect(composer_, &ChatComposer::toggleEmojiPanel, this, &ChatPage::toggleEmojiPanel);
    connect(composer_, &ChatComposer::cancelReply, this, &ChatPage::cancelReply);
    connect(composer_, &ChatComposer::mentionPicked, this, &ChatPage::applyPickedMention);
    connect(composer_, &ChatComposer::emojiSelected, this, &ChatPage::insertEmojiAtSelection);
    connect(composer_, &ChatComposer::stickerSelected, this, [this](const QVariantMap& sticker) {
        // The page can still be on screen after a logout; usable() then keeps stickers, media and
        // files from being sent.
        if (usable()) state_->sendSticker(sticker, scroll_);
    });
    connect(composer_, &ChatComposer::pickMedia, this, [this] {
        if (usable()) [[maybe_unused]]
            auto t = state_->pickAndSendMedia(this);
    });
    connect(composer_, &ChatComposer::pickFile, this, [this] {
        if (usable()) [[maybe_unused]]
            auto t = state_->pickAndSendFile(this);
    });
    connect(composer_, &ChatComposer::startCall, this, &ChatPage::startChatCall);
    connect(composer_, &ChatComposer::inputTapped, this, [this] {
        if (emojiPanelOpen_) setEmojiPanelOpen(false);
    });

    // Paste keys anywhere in the page reach the paste flow (the input hands
    // its own over itself, before it would insert anything).
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::META | Qt::Key_V)}) {
        auto* shortcut = new QShortcut(keys, this);
        // Fires only while the focus is on the page or inside it, so paste keys pressed elsewhere
        // in the window are left alone.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(true);
        connect(shortcut, &QShortcut::activated, this, &ChatPage::runPaste);
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // One press leaves one mode: with both on, the first ends multi-select and the next closes an
    // emoji panel that is still open.
    connect(escape, &QShortcut::activated, this, [this] {
        if (multiSelectMode_)
            exitMultiSelect();
        else if (emojiPanelOpen_)
            setEmojiPanelOpen(false);
    });

    // Stands outside the column so that it can cover the whole page; resizeEvent and setDragging
    // set its geometry by hand.
    dropOverlay_ = new DropOverlay(this);

    // Comes last because the extension is given the page itself and may ask for its parts.
    if (chatPageExtensions().pinnedBar) setPinnedBar(chatPageExtensions().pinnedBar(*this));
}

void ChatPage::setPinnedBar(QWidget* bar) {
    // Handing in the current bar again must not delete it.
    if (pinnedBar_ == bar) return;
    // Deleted later, so that a handler of the old bar may itself call this.
    if (pinnedBar_) pinnedBar_->deleteLater();
    pinnedBar_ = bar;
    if (bar) {
        bar->setParent(pinnedSlot_);
        pinnedSlot_->layout()->addWidget(bar);
        bar->show();
    }
    pinnedSlot_->setVisible(bar != nullptr);
}

void ChatPage::refresh() {
    // Once close() has run the widgets are deleted, so a late call must not reach them.
    if (closed_) return;
    refreshHeader();
    refreshBanner();
    refreshBottom();
}

void ChatPage::refreshHeader() {
    if (closed_) return;
    HeaderInputs in;
    in.multiSelectMode = multiSelectMode_;
    in.selectedCount = int(selectedIds_.size());
    in.isGroup = conversationType() == 1;
    in.isOfficialAccount = conversationType() == 2;
    in.isTyping = state_->isPeerTyping();
    in.memberCount = int(state_->members().size());
    in.conversation = conversation_->values();
    in.inDetailPane = desktopHeader();
    header_->setInputs(in);
}

void ChatPage::refreshBanner() {
    const QString preview = state_->announcementPreview();
    banner_->setContent(
        conversationType() == 1 && state_->hasUnreadAnnouncement() && !preview.isEmpty(), preview);
}

void ChatPage::refreshBottom() {
    if (closed_) return;
    // First match: multi-select bar, official account, muted, composer.
    const bool multi = multiSelectMode_;
    // Each flag rules out the ones before it, so exactly one of the four is true. A blocked user
    // in an official account, outside multi-select, gets official and neither muted nor composer.
    const bool official = !multi && conversationType() == 2;
    const bool muted = !multi && !official && state_->isSendingBlocked();
    const bool composer = !multi && !official && !muted;

    // The list above keeps its height, and with it every row stays where the
    // user sees it, when the bars swap: the multi-select bar stands centred
    // in the room the composer had.
    if (multi && !bottomHeld_) {
        // The height is taken once, on entering multi-select and before the composer is hidden
        // below; bottomHeld_ keeps later refreshes from measuring the selection bar instead. An
        // area not yet on screen has no height worth keeping, so 0 is used.
        bottomHeld_ = true;
        bottom_->setMinimumHeight(bottom_->isVisible() ? bottom_->height() : 0);
    } else if (!multi && bottomHeld_) {
        bottomHeld_ = false;
        bottom_->setMinimumHeight(0);
    }
    // Built on entering multi-select and dropped on leaving. If the factory returns null, the next
    // refresh in this mode asks again.
    if (multi && !multiSelectBar_ && chatPageExtensions().multiSelectBar) {
        multiSelectBar_ = chatPageExtensions().multiSelectBar(*this);
        if (multiSelectBar_) {
            multiSelectBar_->setParent(bottom_);
            // layout() returns the QLayout base, which has no insertWidget; the cast holds because
            // buildLayout gave bottom_ a QVBoxLayout.
            static_cast<QVBoxLayout*>(bottom_->layout())
                ->insertWidget(0, multiSelectBar_, 0, Qt::AlignVCenter);
        }
    } else if (!multi && multiSelectBar_) {
        // Deleted later because a control on the bar may have ended the mode. The pointer is
        // cleared at once, so entering again builds a new bar.
        multiSelectBar_->deleteLater();
        multiSelectBar_ = nullptr;
    }
    if (multiSelectBar_) multiSelectBar_->setVisible(multi);

    if (official)
        replacement_->setKind(ReplacementBar::Kind::official, false);
    else if (muted)
        replacement_->setKind(ReplacementBar::Kind::muted, state_->isMuted());
    replacement_->setVisible(official || muted);

    // composerShown_ still holds the result of the previous refresh here, so it must be updated
    // after this test. It starts as true, so the first refresh resets nothing.
    if (composer && !composerShown_) {
        // The composer comes back as a new one would: at its first height.
        composer_->resetInputHeight();
    }
    // The emoji panel belongs to the composer, so it must not count as open while a bar stands in
    // its place.
    if (!composer && emojiPanelOpen_) emojiPanelOpen_ = false;
    composerShown_ = composer;
    composer_->setVisible(composer);
    // A hidden composer gets no inputs; the refresh that shows it again brings it up to date.
    if (composer) refreshComposer();
}

void ChatPage::refreshComposer() {
    // The composer gets a full snapshot each time, so a new field has to be filled in here as
    // well.
    ComposerInputs in;
    in.textLength = textLength_;
    in.emojiPanelOpen = emojiPanelOpen_;
    in.showMentionPicker = state_->mentionPicker().open;
    in.mentionQuery = state_->mentionPicker().query;
    in.members = state_->members();
    in.memberOrder = state_->memberOrder();
    in.myUserId = myUserId();
    in.replyTarget = state_->replyTarget();
    in.isGroup = conversationType() == 1;
    in.isOfficialAccount = conversationType() == 2;
    in.conversation = conversation_->values();
    composer_->setInputs(in);
}

// --- opening ------------------------------------------------------------------------------

QCoro::Task<void> ChatPage::loadDraft() {
    // The page can be deleted during the read. Members may be touched after the co_await only once
    // self is known to be non-null.
    QPointer<ChatPage> self(this);
    const QString id = conversationIdText();
    DatabaseService* store = db();
    if (id.isEmpty() || !store) co_return;
    QPointer<DatabaseService> alive(store);
    std::optional<QString> draft;
    try {
        draft = co_await store->conversations().getDraft(id);
    } catch (const std::exception& e) {
        // A failed read leaves the draft unset, and the check below then ends the load with the
        // input untouched.
        logStoreFailure(QStringLiteral("draft read"), e);
    }
    if (!self || self->closed_ || !draft || draft->isEmpty()) co_return;
    // Typed meanwhile: what the user typed stays.
    if (!input_->toPlainText().isEmpty()) co_return;
    // textChanged fires while the text is being set, so the flag is up for exactly that call and
    // tells a restored draft from typing.
    restoringDraft_ = true;
    setControllerText(*draft);
    restoringDraft_ = false;
}

QCoro::Task<void> ChatPage::initConversation() {
    QPointer<ChatPage> self(this);
    QPointer<messaging::ChatMessageState> state(state_);
    co_await state_->initConversation(scroll_);
    if (!self || self->closed_ || !state) co_return;
    // An opening without a target ends here and emits no targetSettled.
    if (!targetSeqId_) co_return;
    const qint64 target = *targetSeqId_;
    // The target may already be among the records just loaded; only if it is not does the wait
    // begin.
    if (highlightAndScrollToSeq(target)) {
        Q_EMIT targetSettled(true);
        co_return;
    }
    watchForTarget(target);
}

void ChatPage::watchForTarget(qint64 seq) {
    // Each new list version gets another try until the target is found or the wait of 15,000 ms
    // runs out. Whichever comes first ends the other, so targetSettled is emitted once. The timer
    // is created in this same call, before the event loop can deliver a signal that uses it.
    targetWatch_ =
        connect(state_, &messaging::ChatMessageState::listVersionChanged, this, [this, seq] {
            if (closed_) return;
            if (!highlightAndScrollToSeq(seq)) return;
            QObject::disconnect(targetWatch_);
            targetTimer_->stop();
            Q_EMIT targetSettled(true);
        });
    targetTimer_ = new QTimer(this);
    targetTimer_->setSingleShot(true);
    connect(targetTimer_, &QTimer::timeout, this, [this] {
        // The wait ends silently: the list stays where it is.
        QObject::disconnect(targetWatch_);
        Q_EMIT targetSettled(false);
    });
    targetTimer_->start(Clock::current().delayMs(kTargetWaitMs));
}

bool ChatPage::highlightAndScrollToSeq(qint64 seq) {
    // Highlighted for 2 s and centred by the list, which ends both with it.
    return list_->highlightAndScrollToSeq(seq);
}

void ChatPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored; the focus then stays where it was.
    if (e->spontaneous()) return;
    const bool first = !firstShown_;
    firstShown_ = true;
    // 9. After the first frame: the input takes the focus. Back on screen
    // (the page above it closed) it takes it again, instead of leaving it
    // wherever the closed page's last control handed it.
    QTimer::singleShot(0, this, [this, first] {
        // The call runs on a later turn of the event loop, when the page may already be closed or
        // covered. If the page is deleted first, Qt drops the call.
        if (closed_ || !isVisible()) return;
        // In multi-select, or under a read-only bar, the composer is hidden and the input must not
        // take the focus.
        if (composer_->isVisible()) input_->setFocus(Qt::OtherFocusReason);
        // During construction the page may not have been in its final window yet, so parts that
        // depend on the window, such as the header's width class, are worked out again.
        if (first) refresh();
    });
}

void ChatPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    dropOverlay_->setGeometry(rect());
    // The header's back button follows the window's width class.
    refreshHeader();
    fontsOnResize_.run();
}

void ChatPage::applyFonts() {
    // The text sizes follow the window's size through the screen scale.
    const double scale = TextStyle{1}.pixelSize();
    // The pixel size of a 1-unit style serves as the scale. Resizing brings many calls, and those
    // that leave the scale as it was stop here before any font is set again.
    if (scale == fontScaleApplied_) return;
    fontScaleApplied_ = scale;
    header_->applyFonts();
    composer_->applyFonts();
}

// --- drops --------------------------------------------------------------------------------

void ChatPage::setDragging(bool dragging) {
    // Enter, leave and drop all come through here; the guard keeps draggingChanged to real
    // changes.
    if (isDragging_ == dragging) return;
    isDragging_ = dragging;
    dropOverlay_->setGeometry(rect());
    dropOverlay_->setVisible(dragging);
    // Widgets added after the overlay, or raised since, would otherwise be drawn over it.
    if (dragging) dropOverlay_->raise();
    Q_EMIT draggingChanged(dragging);
}

void ChatPage::dragEnterEvent(QDragEnterEvent* e) {
    if (!e->mimeData()->hasUrls()) return;
    // Qt sends move and drop events only to a widget that accepted the enter event, so a drag
    // without URLs ends at the check above.
    e->acceptProposedAction();
    setDragging(true);
}

void ChatPage::dragMoveEvent(QDragMoveEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void ChatPage::dragLeaveEvent(QDragLeaveEvent*) {
    setDragging(false);
}

void ChatPage::dropEvent(QDropEvent* e) {
    // Qt sends no leave event after a drop, so the overlay is taken down here, and before the
    // checks so that a refused drop clears it too.
    setDragging(false);
    if (!e->mimeData()->hasUrls() || !usable()) return;
    e->acceptProposedAction();
    state_->onFilesDropped(e->mimeData()->urls(), this);
}

}  // namespace zelvora::chat
