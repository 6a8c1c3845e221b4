/*
 * Declares the page for an invitation code: the caller supplies the sync service and the code, and
 * the page loads, shows and closes itself. The accessors expose its state and widgets for reading,
 * while applyToJoin and openExistingChat can also be called without a click.
 */
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace zelvora::sync {
class SyncService;
}
namespace zelvora::ui {
class PersonAvatar;
}

namespace zelvora::groups {

// "群聊详情": the group an invitation code names, with "申请入群", or
// "已在群聊中，发消息" when the group is among my conversations already.
class GroupInvitationPage : public QWidget {
    Q_OBJECT
public:
    // The service is held by a guarded pointer and not owned.
    GroupInvitationPage(sync::SyncService& sync, const QString& inviteCode,
                        QWidget* parent = nullptr);

    [[nodiscard]] QString inviteCode() const { return inviteCode_; }
    [[nodiscard]] bool isLoading() const { return loading_; }
    [[nodiscard]] bool isApplying() const { return applying_; }
    [[nodiscard]] bool alreadyMember() const { return alreadyMember_; }
    [[nodiscard]] QString existingConversationId() const { return existingId_; }
    [[nodiscard]] QString errorText() const { return error_; }
    [[nodiscard]] QLabel* nameLabel() const { return name_; }
    [[nodiscard]] QLabel* countLabel() const { return count_; }
    [[nodiscard]] QLabel* announcementLabel() const { return announcement_; }
    [[nodiscard]] QLabel* inviterLabel() const { return inviter_; }
    // The inviter's picture (a person icon while it loads or when it fails).
    [[nodiscard]] ui::PersonAvatar* inviterAvatar() const { return inviterAvatar_; }
    [[nodiscard]] QLabel* errorLabel() const { return errorLabel_; }
    [[nodiscard]] QPushButton* actionButton() const { return action_; }

    QCoro::Task<void> applyToJoin();
    void openExistingChat();

Q_SIGNALS:
    // Sent when the load ends, in success or failure. A rejected code ends it inside the
    // constructor, before anyone can connect, so check isLoading() first.
    void loaded();

private:
    QCoro::Task<void> loadInviteGroupInfo();
    // showDetails and showError are the two ends of the load; both clear loading_.
    void showDetails(const QJsonObject& details);
    void showError(const QString& text);
    void refreshAction();
    void leave();

    QPointer<sync::SyncService> sync_;
    QString inviteCode_;
    bool loading_ = true;
    bool applying_ = false;
    bool alreadyMember_ = false;
    // Set together with alreadyMember_; empty otherwise.
    QString existingId_;
    QString error_;
    // The server's reply, kept because openExistingChat takes the name and picture from it.
    QJsonObject details_;

    // The widgets below belong to the Qt parent tree and are not deleted here.
    QStackedWidget* states_ = nullptr;
    QWidget* avatarSlot_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* announcementBox_ = nullptr;
    QLabel* announcement_ = nullptr;
    QLabel* inviter_ = nullptr;
    ui::PersonAvatar* inviterAvatar_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QPushButton* action_ = nullptr;
};

}  // namespace zelvora::groups
