/*
 * Declares the widget for one group's settings and the objects it works with. The page holds the
 * shared conversation it was opened with and, inside GroupSettingsState, a separate working copy
 * that the accessors expose. Group frames come in through onGroupEvent(), and the state's apply()
 * turns a frame into a GroupEventEffect that tells the page whether to render, leave or send a
 * request. Outgoing commands have GroupSocket to build their frames.
 */
#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>
#include <memory>

#include "groups/group_settings_state.h"
#include "groups/group_socket.h"
#include "net/api_result.h"

// Names are enough here because the header only points or refers to these types; code that calls
// into what the accessors return must include the full headers.
class QAbstractButton;
class QLabel;
class QScrollArea;

namespace zelvora {
class UploadService;
namespace store {
struct Conversation;
}
namespace sync {
class SyncService;
}
namespace messaging {
class ChatConversation;
}
}  // namespace zelvora

namespace zelvora::groups {

class GroupProfileHeader;
class GroupMemberGrid;
class GroupInfoSection;
class GroupSettingsSection;

// "群资料": a group's profile and settings page. Opened from the group chat's
// header with the chat's conversation map (`sharedConversationMap`); shows
// its own working copy of it, follows the server's group events while open,
// and writes into the shared map only where a command changed a value.
class GroupSettingsPage : public QWidget {
    Q_OBJECT
public:
    GroupSettingsPage(sync::SyncService& sync,
                      QSharedPointer<messaging::ChatConversation> sharedConversation,
                      QWidget* parent = nullptr);
    ~GroupSettingsPage() override;

    // The upload service the avatar change uses (the process-wide one when
    // none is set); for tests.
    static void setUploadService(UploadService* uploads);

    // The reference is valid only as long as the page lives, and what it shows can change with the
    // next group event.
    [[nodiscard]] const GroupSettingsState& state() const { return state_; }
    [[nodiscard]] QSharedPointer<messaging::ChatConversation> sharedConversation() const {
        return shared_;
    }
    // Hands out the live object, not a snapshot: a write through it changes what the state reads,
    // and a holder keeps it alive after the page is gone.
    [[nodiscard]] QSharedPointer<messaging::ChatConversation> workingCopy() const {
        return state_.workingCopyPointer();
    }
    [[nodiscard]] int renderCount() const { return renders_; }
    [[nodiscard]] bool nicknameLoaded() const { return nicknameLoaded_; }
    // There is no separate busy flag; the existence of the progress layer is the flag.
    [[nodiscard]] bool avatarBusy() const { return avatarLayer_ != nullptr; }
    [[nodiscard]] QWidget* avatarProgressLayer() const { return avatarLayer_; }

    [[nodiscard]] QAbstractButton* backButton() const { return back_; }
    [[nodiscard]] QLabel* titleLabel() const { return title_; }
    [[nodiscard]] GroupProfileHeader* header() const { return header_; }
    [[nodiscard]] GroupMemberGrid* memberGrid() const { return grid_; }
    [[nodiscard]] GroupInfoSection* infoSection() const { return info_; }
    [[nodiscard]] GroupSettingsSection* settingsSection() const { return settings_; }
    [[nodiscard]] QScrollArea* scrollArea() const { return scroll_; }

    // --- commands -------------------------------------------------------------------
    void renameGroup();
    void applyRename(const QString& result);
    void editGroupRemark();
    void applyGroupRemark(const QString& result);
    void editMyNickname();
    void applyMyNickname(const QString& result);
    // The switches take the wanted value instead of flipping the current one, so repeating a call
    // asks for the same setting again.
    void setMuted(bool on);
    void setSavedToContacts(bool on);
    void setMuteAll(bool on);
    void setBlockLinks(bool on);
    void setHistoryVisible(bool on);
    void chooseJoinMode();
    void applyJoinMode(int mode);
    void chooseAddFriendMode();
    void applyAddFriendMode(int mode);
    void confirmQuitOrDisband();
    // Runs as a coroutine, so the page can change or be destroyed while it is suspended; values
    // read before a co_await may be stale after it.
    QCoro::Task<void> changeGroupAvatar();

    // --- openings -------------------------------------------------------------------
    void openAnnouncements();
    void openQrCode();
    void openHistorySearch();
    void openGallery();
    void openJoinRequests();
    void openMemberManage();
    void inviteMembers();
    void transferOwner();

    // The group events, as the sync layer publishes them.
    void onGroupEvent(const QJsonObject& frame);

Q_SIGNALS:
    void rendered();
    void left();

private:
    void buildLayout();
    void render();
    void updateBothMaps(const QVariantMap& values);
    void writeStore(const store::Conversation& values);
    void leave();
    void goBack();
    void showAvatarProgress();
    void closeAvatarProgress();
    void finishAvatarChange(const QString& id, const ApiResult& answer, QString failure);
    QCoro::Task<void> loadMyGroupNickname();
    [[nodiscard]] GroupSocket groupSocket() const;
    [[nodiscard]] QString conversationId() const { return state_.conversationId(); }

    // Becomes null when the service is destroyed first, so test it before each use.
    QPointer<sync::SyncService> sync_;
    QSharedPointer<messaging::ChatConversation> shared_;
    // Declared after shared_, and members are initialised in that order, so a constructor may
    // build the state from shared_.
    GroupSettingsState state_;
    int renders_ = 0;
    bool nicknameLoaded_ = false;
    bool left_ = false;
    // Clears itself when the layer is deleted, which also makes avatarBusy() false.
    QPointer<QWidget> avatarLayer_;

    QAbstractButton* back_ = nullptr;
    QLabel* title_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    GroupProfileHeader* header_ = nullptr;
    GroupMemberGrid* grid_ = nullptr;
    GroupInfoSection* info_ = nullptr;
    GroupSettingsSection* settings_ = nullptr;
};

}  // namespace zelvora::groups
