/*
 * Shows one of three stacked pages (skeleton, empty state, list) and steers the list's scrolling.
 * Signals from the message state lead to updateShown(), which picks the page, while offset changes
 * from the area switch the jump button. Jumps first look for the message among the loaded rows,
 * where they set the highlight in the shared state and scroll in repeated short attempts. If it is
 * not loaded, they open another chat page at its sequence number. Work that finishes later checks
 * that the state is not disposed before using it.
 */
#include "chat/list/message_list_view.h"

#include <QEasingCurve>
#include <QJsonObject>
#include <QResizeEvent>
#include <QStackedLayout>
#include <QTimer>
#include <exception>

#include "chat/list/message_list_area.h"
#include "chat/list/message_list_empty_state.h"
#include "chat/list/message_list_skeleton.h"
#include "messaging/chat_conversation.h"
#include "messaging/chat_message_state.h"
#include "messaging/chat_scroll_controller.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "render/jump_to_latest_button.h"
#include "store/database_service.h"
#include "store/message_dao.h"
#include "sync/sync_service.h"
#include "ui/curves.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::chat {

MessageListView::MessageListView(messaging::ChatMessageState& state, render::BubbleHost& host,
                                 QWidget* parent)
    : QWidget(parent), state_(state), host_(host) {
    setObjectName(QStringLiteral("MessageListView"));
    // Kept for the view's whole life as the fallback for setScrollController(nullptr).
    ownScroll_ = new messaging::ChatScrollController(this);

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    skeleton_ = new MessageListSkeleton(this);
    empty_ = new MessageListEmptyState(this);
    area_ = new MessageListArea(state_, host_, this);
    // Has to follow the creation of area_, which is handed the controller here.
    setScrollController(ownScroll_);
    stack_->addWidget(skeleton_);
    stack_->addWidget(empty_);
    stack_->addWidget(area_);

    jumpButton_ = new render::JumpToLatestButton(
        false, [this] { scrollToNewest(kJumpBackMs); }, this);
    jumpButton_->setAccessibleName(QStringLiteral("回到最新消息"));
    area_->addOverlay(jumpButton_);

    connect(area_, &MessageListArea::offsetChanged, this, &MessageListView::onOffsetChanged);
    connect(area_, &MessageListArea::emptyAreaPressed, this, &MessageListView::listAreaPressed);
    connect(&state_, &messaging::ChatMessageState::listVersionChanged, this,
            &MessageListView::updateShown);
    connect(&state_, &messaging::ChatMessageState::changed, this, &MessageListView::updateShown);
    // The signals report later changes only, so the page for the state as it stands now is picked
    // by hand.
    updateShown();
}

MessageListView::~MessageListView() = default;

messaging::ChatScrollController* MessageListView::scrollController() const {
    return scroll_;
}

void MessageListView::setScrollController(messaging::ChatScrollController* scroll) {
    // Cuts the old controller off, so its requests no longer move this list. It also keeps setting
    // the same controller twice from connecting it twice. scroll_ is a QPointer, so a controller
    // destroyed in the meantime reads as null here.
    if (scroll_) disconnect(scroll_, nullptr, this, nullptr);
    scroll_ = scroll ? scroll : ownScroll_;
    area_->setScrollController(scroll_);
    // The send paths bring the list back to the newest message.
    connect(scroll_, &messaging::ChatScrollController::scrollToNewestRequested, this,
            &MessageListView::scrollToNewest);
}

MessageListView::Shown MessageListView::shown() const {
    if (stack_->currentWidget() == skeleton_) return Shown::skeleton;
    if (stack_->currentWidget() == empty_) return Shown::empty;
    return Shown::list;
}

void MessageListView::updateShown() {
    // Loading is tested before emptiness: a list still waiting for its first load may have no
    // messages either, and would otherwise claim that there are none.
    QWidget* want = state_.isInitialLoading()     ? static_cast<QWidget*>(skeleton_)
                    : state_.messages().isEmpty() ? static_cast<QWidget*>(empty_)
                                                  : static_cast<QWidget*>(area_);
    if (stack_->currentWidget() != want) {
        stack_->setCurrentWidget(want);
        jumpButton_->raise();
    }
}

void MessageListView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeJumpButton();
}

// mapFrom() needs this view to be an ancestor of the viewport. With scaling at 1, a 400 x 600 view
// and a 40 x 40 button, the corner is (400 - 16 - 40, 600 - 12 - 40) = (344, 548) in view
// coordinates, then translated to the viewport's.
void MessageListView::placeJumpButton() {
    const QSize s = jumpButton_->sizeHint();
    const int right = qRound(scaledWidth(16));
    const int bottom = qRound(scaledHeight(12));
    // Placed by the view's edges, held by the list's viewport.
    const QPoint at = area_->viewport()->mapFrom(
        this, QPoint(width() - right - s.width(), height() - bottom - s.height()));
    jumpButton_->setGeometry(QRect(at, s));
    jumpButton_->raise();
}

void MessageListView::onOffsetChanged(double offset) {
    // The offset grows away from the newest message, which sits at 0. Exactly 300 still hides the
    // button; the check below lets the signal out only when the limit is crossed, not at each
    // scroll step.
    const bool show = offset > kJumpButtonOffset;
    if (show == showScrollToBottom_) return;
    showScrollToBottom_ = show;
    jumpButton_->setShown(show);
    Q_EMIT showScrollToBottomChanged(show);
}

void MessageListView::scrollToNewest(int durationMs) {
    if (durationMs <= 0) {
        // A running animation is stopped first so that it does not compete with the direct jump
        // for the offset.
        area_->stopAnimation();
        area_->setOffset(0);
        return;
    }
    area_->animateOffset(0, durationMs, ui::easeOutCubic());
}

void MessageListView::setMultiSelect(bool on, const QSet<QString>* selectedIds) {
    area_->setMultiSelect(on, selectedIds);
}

int MessageListView::anchorRow() const {
    // A highlighted record that is not among the loaded rows falls through to the target. The
    // result is -1 when neither is set, and negative too when the target is not loaded.
    if (const auto id = state_.highlightedMessageId()) {
        const int i = area_->indexOfId(*id);
        if (i >= 0) return i;
    }
    if (const auto target = state_.targetSeqId()) return area_->indexOfSeq(*target);
    return -1;
}

// --- scrolling to a row -------------------------------------------------------------------

void MessageListView::scrollToMessage(const QString& messageId) {
    scrollAttempt(messageId, std::nullopt, 0);
}

void MessageListView::scrollToSeq(qint64 seqId) {
    scrollAttempt(std::nullopt, seqId, 0);
}

void MessageListView::scrollAttempt(std::optional<QString> messageId, std::optional<qint64> seqId,
                                    int attempt) {
    // Attempts 0 to 5 get a look at the rows; after that the scroll is given up silently.
    if (attempt >= kMaxScrollAttempts) return;
    // After the rows of the last move are built; the view's lifetime bounds
    // the wait.
    QTimer::singleShot(0, this, [this, messageId, seqId, attempt] {
        if (state_.disposed()) return;
        // Callers pass exactly one of the two; without an id, seqId is dereferenced unchecked. The
        // index is looked up afresh in each attempt because rows may have been added since the
        // last one.
        const int index = messageId ? area_->indexOfId(*messageId) : area_->indexOfSeq(*seqId);
        const int anchor = anchorRow();
        const int centre = anchor >= 0 ? anchor : index;
        if (centre >= 0 && area_->isBuilt(centre)) {
            // The id is kept instead of the row number, which shifts when messages come in during
            // the animation. The callback finds the row again by id and answers with the current
            // offset if the record has gone, so the list then stays where it is.
            const QString key = state_.messages().at(centre).id;
            QPointer<MessageListArea> area = area_;
            area_->animateOffset(
                [area, key] {
                    const int i = area ? area->indexOfId(key) : -1;
                    return i >= 0 ? area->centringOffset(i) : (area ? area->offset() : 0.0);
                },
                kCentreMs, ui::easeOut());
            return;
        }
        // Not built yet: jump to where the row should be (rows not measured
        // yet count 100 px), then look again.
        if (index >= 0) {
            area_->stopAnimation();
            area_->setOffset(area_->centringOffset(index));
        }
        // Also reached when the record was not found, which gives it a few more turns of the event
        // loop to appear.
        scrollAttempt(messageId, seqId, attempt + 1);
    });
}

// --- highlight and jumps ------------------------------------------------------------------

void MessageListView::highlightAndScrollTo(const QString& messageId) {
    // The scroll attempt runs from a timer after this call, so anchorRow() already finds this
    // highlight and centres its row.
    state_.setHighlightedMessageId(messageId);
    scrollToMessage(messageId);
    // Not cancelled by later jumps: it clears whatever highlight is current.
    QTimer::singleShot(Clock::current().delayMs(kHighlightMs), this, [this] {
        if (!state_.disposed()) state_.setHighlightedMessageId(std::nullopt);
    });
}

bool MessageListView::highlightAndScrollToSeq(qint64 seqId) {
    const int i = area_->indexOfSeq(seqId);
    if (i < 0) return false;
    // The highlight is stored by id, so the sequence number is translated through the loaded
    // record.
    highlightAndScrollTo(state_.messages().at(i).id);
    return true;
}

void MessageListView::jumpToQuotedMessage(const QString& messageId) {
    if (messageId.isEmpty()) return;
    if (area_->indexOfId(messageId) >= 0) {
        highlightAndScrollTo(messageId);
        return;
    }
    const auto conversationId = state_.conversationId();
    if (!conversationId || conversationId->isEmpty()) return;
    // A QCoro task starts running at the call, and dropping the returned object does not cancel
    // it; the coroutine guards itself against the view's end.
    [[maybe_unused]] auto detached = openStoredQuote(*conversationId, messageId);
}

QCoro::Task<void> MessageListView::openStoredQuote(QString conversationId, QString messageId) {
    // The view may be destroyed while the lookup is awaited. Both ids are taken by value so they
    // live on in the coroutine, and self is tested before any member is touched again.
    QPointer<MessageListView> self = this;
    DatabaseService& db = state_.syncService().db();
    std::optional<qint64> seq;
    try {
        seq = co_await db.messages().getMessageSeqId(conversationId, messageId);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[ChatList]"),
                QStringLiteral("quoted message lookup failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || !seq || state_.disposed()) co_return;
    openChatAt(*seq);
}

void MessageListView::jumpToPinnedMessage(const QVariantMap& pinnedItem) {
    std::optional<qint64> seq;
    if (const QVariant v = pinnedItem.value(QStringLiteral("seqId")); v.isValid() && !v.isNull()) {
        bool ok = false;
        // Read by way of its text; a value that does not parse as a whole number counts as
        // missing.
        const qint64 n = messaging::variantText(v).toLongLong(&ok);
        if (ok) seq = n;
    }
    const QString mid = messaging::variantText(pinnedItem.value(QStringLiteral("messageId")));
    if (!seq && mid.isEmpty()) return;
    // The id is tried first, and the sequence number serves when the id is missing or not loaded.
    // An item with an unloaded id and no number ends without effect.
    int index = mid.isEmpty() ? -1 : area_->indexOfId(mid);
    if (index < 0 && seq) index = area_->indexOfSeq(*seq);
    if (index >= 0) {
        highlightAndScrollTo(state_.messages().at(index).id);
        return;
    }
    if (seq) openChatAt(*seq);
}

void MessageListView::openChatAt(qint64 seqId) {
    ui::ChatRouteArgs args;
    if (const auto conv = state_.conversation())
        args.conversation = QJsonObject::fromVariantMap(conv->values());
    args.targetSeqId = seqId;
    args.inDetailPane = inDetailPane_;
    // A route set by the page replaces the whole default below, and sees inDetailPane as it was
    // set on this view.
    if (openRoute_) {
        openRoute_(args);
        return;
    }
    // This page stays beneath the new one, so going back finds it unchanged.
    if (inDetailPane_) {
        // Once a pane stack is found the navigator is left alone, even if no page was created.
        // Without a stack the jump falls through to the navigator.
        if (DetailPaneStack* pane = detailPaneStackOf(this)) {
            if (QWidget* chat = ui::createChatPage(args)) pane->push(chat);
            return;
        }
    }
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = navigatorKey().navigator();
    if (!nav) return;
    // The new page goes onto a navigator, so the flag is cleared even if this view had it set.
    args.inDetailPane = false;
    if (QWidget* chat = ui::createChatPage(args)) nav->push(slideRoute(chat));
}

}  // namespace zelvora::chat
