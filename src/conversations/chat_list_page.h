#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "conversations/conversation_row.h"

class QStackedWidget;
class QTimer;

namespace zelvora {
class DetailPaneStack;
class Navigator;
namespace sync {
class SyncService;
}
namespace ui {
class GlyphButton;
}
}  // namespace zelvora

namespace zelvora::conversations {

class ChatList;
class ConversationListModel;
class ConversationListView;
class ConnectionStatusStrip;
using ui::GlyphButton;
class PullToRefreshArea;
class SyncingStrip;
class ConversationListSkeleton;
class ConversationListEmptyState;

// The chat tab: the header "聊天" with search and add, the connection and
// syncing strips, and the body (skeleton, the conversation list with
// pull-to-refresh and load-more, or the empty state). It owns one ChatList
// for its whole life and wires the row actions to it.
class ChatListPage : public QWidget {
    Q_OBJECT
public:
    // Model changes within this span show in one rebuild.
    static constexpr int kRebuildMs = 100;

    explicit ChatListPage(sync::SyncService& sync, QWidget* parent = nullptr);
    ~ChatListPage() override;

    enum class Body { skeleton, list, empty };

    ChatList& chatList() { return *chatList_; }
    ConversationListModel& listModel() { return *model_; }
    ConversationListView* listView() const { return list_; }
    PullToRefreshArea* pullArea() const { return pull_; }
    ConnectionStatusStrip* connectionStrip() const { return connectionStrip_; }
    SyncingStrip* syncingStrip() const { return syncingStrip_; }
    QWidget* searchButton() const;
    QWidget* addButton() const;
    Body body() const;
    QString selectedConversationId() const { return selectedConversationId_; }
    // Rebuilds of the list so far.
    int rebuildCount() const { return rebuilds_; }

    // --- actions --------------------------------------------------------------------
    void scheduleRebuild();
    QCoro::Task<void> openConversation(ChatRow row);
    QCoro::Task<void> confirmDeleteConversation(ChatRow row);
    void showAddMenu();
    QCoro::Task<void> startCreateGroup();
    void afterChatClosed(const ChatRow& row);
    void openMessageSearch();
    void openAddFriend();

Q_SIGNALS:
    void rebuilt();

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The selected row follows the chat the detail pane shows, however it
    // was opened (a profile's 发消息, a notification).
    void followOpenChat();
    void rebuild();
    void updateBody();
    void updateStrips();
    void onConversationRemoved(const QString& id);
    void onRowTapped(int row);
    // Pushes `page` on a narrow layout (slide route) and waits for its result.
    QCoro::Task<QVariant> pushAndWait(QWidget* page);
    Navigator* navigator() const;
    void watchPane(DetailPaneStack* stack, const QString& conversationId);

    QPointer<sync::SyncService> sync_;
    ChatList* chatList_ = nullptr;
    ConversationListModel* model_ = nullptr;
    ConversationListView* list_ = nullptr;
    PullToRefreshArea* pull_ = nullptr;
    ConnectionStatusStrip* connectionStrip_ = nullptr;
    SyncingStrip* syncingStrip_ = nullptr;
    ConversationListSkeleton* skeleton_ = nullptr;
    ConversationListEmptyState* empty_ = nullptr;
    QStackedWidget* bodies_ = nullptr;
    GlyphButton* search_ = nullptr;
    GlyphButton* add_ = nullptr;
    QTimer* rebuildTimer_ = nullptr;
    QString selectedConversationId_;
    QPointer<DetailPaneStack> watchedPane_;
    QPointer<DetailPaneStack> followedPane_;
    QObject* paneFollower_ = nullptr;
    QString paneConversation_;
    bool shownLoading_ = true;
    int rebuilds_ = 0;
};

}  // namespace zelvora::conversations
