#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <optional>

#include "ui/chat_page_factory.h"

class QStackedLayout;

namespace zelvora::messaging {
class ChatMessageState;
class ChatScrollController;
}  // namespace zelvora::messaging

namespace zelvora::render {
class BubbleHost;
class JumpToLatestButton;
}  // namespace zelvora::render

namespace zelvora::chat {

class MessageListArea;
class MessageListEmptyState;
class MessageListSkeleton;

// The message list of a chat page: the state's records newest at the
// bottom, with day separators, the new-messages divider, the load-more
// header and the jump-to-latest button; the loading skeleton before the
// first load and the empty state when there is nothing to show. It tells
// the state's scroll controller every move (paging, divider, "near the
// newest end") and runs the jumps to a message: highlight for 2 s, scroll
// with a few retries while rows get built, or a second chat page at an
// older message that is only in the store.
class MessageListView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kJumpButtonOffset = 300;
    static constexpr int kJumpBackMs = 280;
    static constexpr int kCentreMs = 400;
    static constexpr int kHighlightMs = 2000;
    static constexpr int kMaxScrollAttempts = 6;

    enum class Shown { skeleton, empty, list };

    // The view fills its own scroll controller (scrollController(), hand it
    // to initConversation) unless the page gives one.
    MessageListView(messaging::ChatMessageState& state, render::BubbleHost& host,
                    QWidget* parent = nullptr);
    ~MessageListView() override;

    [[nodiscard]] messaging::ChatScrollController* scrollController() const;
    void setScrollController(messaging::ChatScrollController* scroll);

    // Whether the page lives in the detail pane: a jump to an older message
    // then opens its chat page there instead of on the navigator.
    void setInDetailPane(bool inDetailPane) { inDetailPane_ = inDetailPane; }
    [[nodiscard]] bool inDetailPane() const { return inDetailPane_; }

    // How a second chat page is opened for a jump; by default pushed onto the
    // detail pane (in the pane) or with a slide on the nearest navigator.
    using OpenChatRoute = std::function<void(const ui::ChatRouteArgs& args)>;
    void setOpenChatRoute(OpenChatRoute route) { openRoute_ = std::move(route); }

    // Back to the newest message; animated (ease-out cubic) when durationMs > 0.
    void scrollToNewest(int durationMs);
    // Scrolls the row into view, centred, once it is built (a few retries).
    void scrollToMessage(const QString& messageId);
    void scrollToSeq(qint64 seqId);
    // Highlights the loaded record for 2 s and scrolls it into view.
    void highlightAndScrollTo(const QString& messageId);
    // Finds the loaded record of the sequence number and does the same;
    // false when it is not loaded.
    bool highlightAndScrollToSeq(qint64 seqId);
    // A tapped quote: highlighted when loaded, else a chat page at its stored
    // sequence number; a message the store does not know does nothing.
    void jumpToQuotedMessage(const QString& messageId);
    // A pinned item ("messageId", "seqId"): highlighted when loaded, else a
    // chat page at its sequence number.
    void jumpToPinnedMessage(const QVariantMap& pinnedItem);

    // Multi-select draws every row's check circle; `selectedIds` (owned by
    // the page) says which are ticked. Call again when it changes.
    void setMultiSelect(bool on, const QSet<QString>* selectedIds);

    [[nodiscard]] bool showScrollToBottom() const { return showScrollToBottom_; }
    [[nodiscard]] Shown shown() const;
    // The row a jump centres: the highlighted record, else the page's target.
    [[nodiscard]] int anchorRow() const;

    [[nodiscard]] MessageListArea* area() const { return area_; }
    [[nodiscard]] MessageListSkeleton* skeleton() const { return skeleton_; }
    [[nodiscard]] MessageListEmptyState* emptyState() const { return empty_; }
    [[nodiscard]] render::JumpToLatestButton* jumpButton() const { return jumpButton_; }

Q_SIGNALS:
    void showScrollToBottomChanged(bool shown);
    // A press on the list that no bubble took (the page takes the focus from
    // the composer and closes the emoji panel).
    void listAreaPressed();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void updateShown();
    void onOffsetChanged(double offset);
    void placeJumpButton();
    void scrollAttempt(std::optional<QString> messageId, std::optional<qint64> seqId, int attempt);
    void openChatAt(qint64 seqId);
    QCoro::Task<void> openStoredQuote(QString conversationId, QString messageId);

    messaging::ChatMessageState& state_;
    render::BubbleHost& host_;
    messaging::ChatScrollController* ownScroll_ = nullptr;
    QPointer<messaging::ChatScrollController> scroll_;
    QStackedLayout* stack_ = nullptr;
    MessageListSkeleton* skeleton_ = nullptr;
    MessageListEmptyState* empty_ = nullptr;
    MessageListArea* area_ = nullptr;
    render::JumpToLatestButton* jumpButton_ = nullptr;
    bool showScrollToBottom_ = false;
    bool inDetailPane_ = false;
    OpenChatRoute openRoute_;
};

}  // namespace zelvora::chat
