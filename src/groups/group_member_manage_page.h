#pragma once

#include <QAbstractListModel>
#include <QCoroTask>
#include <QFontMetrics>
#include <QJsonObject>
#include <QListView>
#include <QPointer>
#include <QRectF>
#include <QStringList>
#include <QWidget>
#include <optional>

#include "groups/group_member_rows.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::groups {

class GroupPageBar;

// The role badge ("群主", "管理员") beside a member's name: `text` in `fm`
// from `left`, centred on `centerY`.
[[nodiscard]] QRectF memberRoleBadgeRect(const QFontMetrics& fm, const QString& text, double left,
                                         double centerY);

// The members as shown: in normal mode sorted by role (highest first, equal
// roles in received order); in cleanup mode the ordinary members inactive
// since the cutoff, with a tick each.
class GroupMemberListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { UserIdRole = Qt::UserRole + 1, RoleRole, TickedRole, CleanupRole, AvatarRole };

    explicit GroupMemberListModel(QObject* parent = nullptr);
    void setRows(QList<GroupMemberRow> rows, bool cleanup, const QStringList* selection);
    [[nodiscard]] const GroupMemberRow& rowAt(int row) const { return rows_.at(row); }
    void selectionChanged();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<GroupMemberRow> rows_;
    bool cleanup_ = false;
    const QStringList* selection_ = nullptr;
};

// "群成员": every member of one group; the owner and admins make admins,
// mute, remove and clean out inactive members.
class GroupMemberManagePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kDefaultInactiveMonths = 3;

    GroupMemberManagePage(sync::SyncService& sync, const QString& conversationId, bool isAdmin,
                          bool isOwner, int addFriendMode, QWidget* parent = nullptr);

    [[nodiscard]] const QList<GroupMemberRow>& members() const { return members_; }
    [[nodiscard]] int myRole() const;
    [[nodiscard]] bool canManage() const { return myRole() >= 1; }
    [[nodiscard]] bool cleanupMode() const { return cleanupMode_; }
    [[nodiscard]] int inactiveMonths() const { return inactiveMonths_; }
    [[nodiscard]] const QStringList& selectedUserIds() const { return selected_; }
    // The members the list shows now.
    [[nodiscard]] QList<GroupMemberRow> shownMembers() const;

    [[nodiscard]] GroupPageBar* bar() const { return bar_; }
    [[nodiscard]] QListView* list() const { return list_; }
    [[nodiscard]] GroupMemberListModel* model() const { return model_; }
    [[nodiscard]] QPushButton* cleanupButton() const { return cleanupButton_; }
    [[nodiscard]] QPushButton* removeButton() const { return removeButton_; }
    [[nodiscard]] QComboBox* monthBox() const { return monthBox_; }
    [[nodiscard]] QPushButton* cancelCleanupButton() const { return cancelCleanup_; }
    [[nodiscard]] QPushButton* selectAllButton() const { return selectAll_; }
    [[nodiscard]] QLabel* emptyLabel() const { return empty_; }

    void enterCleanup();
    void leaveCleanup();
    void setInactiveMonths(int months);
    void selectAll();
    void toggleSelected(const QString& userId);
    void confirmRemoveSelected();
    // A tap on a row: the profile, or in cleanup mode the tick.
    void activateRow(int row);
    // The action sheet of a row; nothing when it is not offered.
    void openActions(int row);
    [[nodiscard]] bool actionsOffered(int row) const;

    void onGroupEvent(const QJsonObject& frame);

private:
    QCoro::Task<void> loadStoredMembers();
    void requestMembers();
    void render();

    QPointer<sync::SyncService> sync_;
    QString conversationId_;
    bool isAdmin_;
    bool isOwner_;
    int addFriendMode_;
    std::optional<QString> myUserId_;
    QList<GroupMemberRow> members_;
    bool cleanupMode_ = false;
    int inactiveMonths_ = kDefaultInactiveMonths;
    QStringList selected_;
    int membersOutstanding_ = 0;

    GroupPageBar* bar_ = nullptr;
    QWidget* cleanupBar_ = nullptr;
    QComboBox* monthBox_ = nullptr;
    QPushButton* cancelCleanup_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QPushButton* cleanupButton_ = nullptr;
    QPushButton* removeButton_ = nullptr;
    QListView* list_ = nullptr;
    GroupMemberListModel* model_ = nullptr;
    QLabel* empty_ = nullptr;
    QTimer* longPress_ = nullptr;
    int pressedRow_ = -1;

    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace zelvora::groups
