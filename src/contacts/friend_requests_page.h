#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace zelvora::sync {
class SyncService;
}
namespace zelvora::ui {
class SegmentedTabs;
}

namespace zelvora::contacts {

class ListStates;

// "新的朋友": the friend requests sent to the user, in the tabs "待处理"
// (still waiting) and "全部记录" (all of them). A pending request is accepted,
// rejected once or rejected for good from either tab. Every friend event
// reloads both lists.
class FriendRequestsPage : public QWidget {
    Q_OBJECT
public:
    // `sync` null: the signed-in session (currentSession()). `detailPane`: the
    // page fills the wide layout's detail pane (title bar, no back button).
    explicit FriendRequestsPage(sync::SyncService* sync = nullptr, bool detailPane = false,
                                QWidget* parent = nullptr);
    // The stand-in's signature, for openers that only know where it shows.
    explicit FriendRequestsPage(bool detailPane, QWidget* parent = nullptr)
        : FriendRequestsPage(nullptr, detailPane, parent) {}
    ~FriendRequestsPage() override;

    QCoro::Task<void> loadFriendRequests();
    QCoro::Task<void> loadAllFriendRequests();
    QCoro::Task<void> acceptRequest(QString requestId);
    QCoro::Task<void> rejectRequest(QString requestId);

    [[nodiscard]] bool detailPane() const { return detailPane_; }
    [[nodiscard]] bool pendingLoading() const { return pendingLoading_; }
    [[nodiscard]] bool historyLoading() const { return historyLoading_; }
    [[nodiscard]] const QJsonArray& pendingList() const { return pending_; }
    [[nodiscard]] const QJsonArray& historyList() const { return history_; }
    [[nodiscard]] ui::SegmentedTabs* tabBar() const { return tabs_; }
    // The badge on "待处理" ("" while hidden).
    [[nodiscard]] QString pendingBadgeText() const;
    // The tile widgets of a tab (0 pending, 1 history), in list order.
    [[nodiscard]] QList<QWidget*> tiles(int tab) const;

    // The text of a request's status area ("" for the two buttons).
    [[nodiscard]] static QString statusLabel(const QJsonObject& request);
    [[nodiscard]] static QString senderName(const QJsonObject& request);
    [[nodiscard]] static QString senderAvatar(const QJsonObject& request);

Q_SIGNALS:
    void listsChanged();

private:
    void showList(int tab);
    QWidget* makeTile(const QJsonObject& request);

    QPointer<sync::SyncService> sync_;
    bool detailPane_;
    bool pendingLoading_ = true;
    bool historyLoading_ = true;
    QJsonArray pending_;
    QJsonArray history_;
    ui::SegmentedTabs* tabs_ = nullptr;
    QStackedWidget* views_ = nullptr;
    // Per tab: the busy indicator, the empty state and the list.
    ListStates* states_[2] = {nullptr, nullptr};
};

}  // namespace zelvora::contacts
