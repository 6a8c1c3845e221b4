#pragma once

#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "render/bubble_host.h"
#include "ui/chat_page_factory.h"
#include "ui/now_and_soon.h"

namespace zelvora {
class DatabaseService;
namespace sync {
class SyncService;
}
namespace messaging {
class ChatConversation;
class ChatMessageState;
class ChatScrollController;
}  // namespace messaging
}  // namespace zelvora

namespace zelvora::chat {

class AnnouncementBanner;
class ChatComposer;
class ChatHeaderBar;
class ComposerInput;
class DropOverlay;
class MessageListView;
class ReplacementBar;

// The screen of one open conversation: header, announcement banner, pinned
// bar, message list and the bottom area (multi-select bar, a read-only bar
// or the composer), with drops, pastes, calls, the draft and the history
// clear. It owns the conversation's message state for as long as it lives
// and is the host of its bubbles.
//
// Opening runs in the constructor; closing (draft saved, state disposed) in
// the destructor. Every delayed step checks the page is still open.
class ChatPage : public QWidget, public render::BubbleHost {
    Q_OBJECT
public:
    // The target message of an opening is awaited this long at most.
    static constexpr int kTargetWaitMs = 15'000;
    static constexpr int kMaxSelection = 100;

    ChatPage(sync::SyncService& sync, const ui::ChatRouteArgs& args, QWidget* parent = nullptr);
    ~ChatPage() override;

    // --- parameters ----------------------------------------------------------------
    [[nodiscard]] QSharedPointer<messaging::ChatConversation> conversation() const {
        return conversation_;
    }
    [[nodiscard]] std::optional<qint64> targetSeqId() const { return targetSeqId_; }
    [[nodiscard]] bool inDetailPane() const { return inDetailPane_; }

    // --- parts -----------------------------------------------------------------------
    [[nodiscard]] messaging::ChatMessageState* chatState() const { return state_; }
    // The signed-in user's sync layer (socket, store, REST), while it lives.
    [[nodiscard]] sync::SyncService* syncService() const;
    [[nodiscard]] messaging::ChatScrollController* scrollController() const { return scroll_; }
    [[nodiscard]] ComposerInput* input() const { return input_; }
    [[nodiscard]] ChatComposer* composer() const { return composer_; }
    [[nodiscard]] ChatHeaderBar* header() const { return header_; }
    [[nodiscard]] AnnouncementBanner* banner() const { return banner_; }
    [[nodiscard]] MessageListView* listView() const { return list_; }
    [[nodiscard]] ReplacementBar* replacementBar() const { return replacement_; }
    [[nodiscard]] DropOverlay* dropOverlay() const { return dropOverlay_; }
    [[nodiscard]] QWidget* pinnedBar() const { return pinnedBar_; }
    [[nodiscard]] QWidget* multiSelectBar() const { return multiSelectBar_; }

    // --- page state --------------------------------------------------------------------
    [[nodiscard]] bool isOpen() const { return !closed_; }
    // Open, and its session still running (after a logout nothing is sent).
    [[nodiscard]] bool usable() const { return !closed_ && !sync_.isNull(); }
    [[nodiscard]] bool hasText() const { return hasText_; }
    [[nodiscard]] int textLength() const { return textLength_; }
    [[nodiscard]] bool emojiPanelOpen() const { return emojiPanelOpen_; }
    [[nodiscard]] bool isDragging() const { return isDragging_; }
    [[nodiscard]] bool showScrollToBottom() const { return showScrollToBottom_; }
    // Whether the header counts as in the detail pane: the page's own flag or a
    // wide window.
    [[nodiscard]] bool desktopHeader() const;

    // --- multi-select --------------------------------------------------------------------
    [[nodiscard]] bool multiSelectMode() const { return multiSelectMode_; }
    // Shared with the list and the multi-select bar; changes in place.
    [[nodiscard]] const QSet<QString>& selectedIds() const { return selectedIds_; }
    // The selection in the order it was made.
    [[nodiscard]] const QStringList& selectionOrder() const { return selectionOrder_; }
    [[nodiscard]] int selectionVersion() const { return selectionVersion_; }
    void startMultiSelect(const QString& messageId);
    void toggleMessageSelection(const QString& messageId);
    void exitMultiSelect();

    // --- operations -------------------------------------------------------------------------
    // The whole input becomes `text`, the caret after its end.
    void setControllerText(const QString& text);
    void startChatCall(int callType);
    // The local history of `conversationId` was cleared (by the settings page).
    void onHistoryCleared(const QString& conversationId);
    // Clipboard text into the input, within the 500-unit cap.
    void insertPastedText(const QString& text);
    void insertEmojiAtSelection(const QString& emoji);
    void applyPickedMention(const QString& userId, const QString& displayName);
    void onSend();
    void toggleEmojiPanel();
    void cancelReply();
    // The paste keys: the paste flow of the message state.
    void runPaste();
    void scrollToMessage(const QString& messageId);

    // --- feature slots -----------------------------------------------------------------------
    // Replaces the pinned bar (the page takes ownership; nullptr removes it).
    void setPinnedBar(QWidget* bar);
    // Opens the chat settings page (the header's settings button).
    void openChatSettings();

    // --- BubbleHost ----------------------------------------------------------------------------
    void onReply(const QJsonObject& message) override;
    void onStartCall(int callType) override;
    void onResend(const QString& clientMessageId) override;
    void onRemoveLocal(const QString& messageId) override;
    void onToggleSelect(const QJsonObject& message) override;
    void onEnterMultiSelect(const QJsonObject& message) override;
    void onPin(const QString& messageId) override;
    void onUnpin(const QString& messageId) override;
    void insertMention(const QString& userId, const QString& displayName) override;
    void jumpToQuotedMessage(const QString& messageId) override;
    QCoro::Task<std::optional<QJsonObject>> openForwardPicker(
        QString sourceConversationId) override;
    QCoro::Task<void> openReportDialog(QString targetId, QString kind) override;
    void sendFrame(const QJsonObject& frame) override;
    QCoro::Task<void> deletePendingMessage(QString clientMessageId) override;
    QString ownAvatarUrl() const override;
    QString ownName() const override;
    QObject* lifetime() const override { return const_cast<ChatPage*>(this); }

Q_SIGNALS:
    void multiSelectChanged(bool on);
    void selectionChanged(int version);
    void emojiPanelChanged(bool open);
    void draggingChanged(bool dragging);
    void showScrollToBottomChanged(bool shown);
    // The target of the opening was highlighted (or its wait ended without it).
    void targetSettled(bool found);

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    [[nodiscard]] int conversationType() const;
    [[nodiscard]] QString conversationIdText() const;
    [[nodiscard]] QString myUserId() const;
    [[nodiscard]] DatabaseService* db() const;
    void buildLayout();
    void refresh();
    void refreshHeader();
    void refreshBanner();
    void refreshBottom();
    void refreshComposer();
    void applyFonts();
    void onInputChanged();
    void setEmojiPanelOpen(bool open);
    void setDragging(bool dragging);
    void openSubPage(QWidget* page);
    void presentPage(QWidget* page);
    void openAnnouncements();
    void onTitleTapped();
    void close();

    QCoro::Task<void> loadDraft();
    QCoro::Task<void> initConversation();
    void watchForTarget(qint64 seq);
    bool highlightAndScrollToSeq(qint64 seq);
    void saveDraft(const QString& text);

    QPointer<sync::SyncService> sync_;
    QSharedPointer<messaging::ChatConversation> conversation_;
    std::optional<qint64> targetSeqId_;
    bool inDetailPane_ = false;

    messaging::ChatMessageState* state_ = nullptr;
    messaging::ChatScrollController* scroll_ = nullptr;
    ComposerInput* input_ = nullptr;
    ChatHeaderBar* header_ = nullptr;
    AnnouncementBanner* banner_ = nullptr;
    QWidget* pinnedSlot_ = nullptr;
    QPointer<QWidget> pinnedBar_;
    MessageListView* list_ = nullptr;
    QWidget* bottom_ = nullptr;
    ChatComposer* composer_ = nullptr;
    ReplacementBar* replacement_ = nullptr;
    QPointer<QWidget> multiSelectBar_;
    DropOverlay* dropOverlay_ = nullptr;

    bool closed_ = false;
    bool hasText_ = false;
    int textLength_ = 0;
    bool emojiPanelOpen_ = false;
    bool isDragging_ = false;
    bool showScrollToBottom_ = false;
    bool firstShown_ = false;
    double fontScaleApplied_ = 0;
    ui::NowAndSoon fontsOnResize_{this, [this] { applyFonts(); }};
    bool restoringDraft_ = false;
    bool composerShown_ = true;
    // The bottom area keeps its height while the multi-select bar stands in
    // for the composer.
    bool bottomHeld_ = false;
    bool multiSelectMode_ = false;
    QSet<QString> selectedIds_;
    QStringList selectionOrder_;
    int selectionVersion_ = 0;
    QMetaObject::Connection targetWatch_;
    QTimer* targetTimer_ = nullptr;
};

}  // namespace zelvora::chat
