/*
 * Declares two card widgets that draw from plain value structs and report user actions as signals.
 * GroupSettingsPage::render fills a fresh struct for each and passes it to setValues, so values
 * flow in by that one call and requests flow out by signals that the page connects to its own
 * methods. The page then changes its maps and renders again, which brings the new values back
 * here. The cards therefore need no access to the socket or the store.
 */
#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>

class QLabel;

namespace zelvora::ui {
class GlyphButton;
}

namespace zelvora::groups {

class GroupActionTile;
class GroupSwitchTile;
class GroupCountBadge;

// A complete snapshot, not a patch: render sets every field each time. A field that a caller
// leaves out goes to setValues with the default given here, not with the value shown before.
struct GroupInfoValues {
    QString announcement;
    QString myNickname;
    QString groupRemark;
    QString groupId;
    bool savedToContacts = false;
    bool muted = false;
    // Filled from state_.inviteAllowed() in render, so the row follows the right to invite and not
    // a setting of its own.
    bool qrRowShown = true;
};

// "基本资料": the announcement, QR, history search, gallery, group id, my
// nickname, remark rows and the muting and saving switches. Shows the values
// it is given and reports each row's action.
class GroupInfoSection : public QWidget {
    Q_OBJECT
public:
    explicit GroupInfoSection(QWidget* parent = nullptr);
    void setValues(const GroupInfoValues& values);

    // The accessors return the section's own widgets as raw pointers. The section goes on using
    // them, so a caller must not delete them.
    [[nodiscard]] GroupActionTile* announcementRow() const { return announcement_; }
    [[nodiscard]] QLabel* announcementText() const { return announcementText_; }
    [[nodiscard]] GroupActionTile* qrRow() const { return qr_; }
    [[nodiscard]] GroupActionTile* historyRow() const { return history_; }
    [[nodiscard]] GroupActionTile* galleryRow() const { return gallery_; }
    [[nodiscard]] QLabel* groupIdText() const { return groupIdText_; }
    // QAbstractButton is known here only through the QPushButton include above.
    [[nodiscard]] QAbstractButton* copyButton() const { return copy_; }
    [[nodiscard]] GroupActionTile* nicknameRow() const { return nickname_; }
    [[nodiscard]] QLabel* nicknameText() const { return nicknameText_; }
    [[nodiscard]] GroupActionTile* remarkRow() const { return remark_; }
    [[nodiscard]] QLabel* remarkText() const { return remarkText_; }
    [[nodiscard]] GroupSwitchTile* muteTile() const { return mute_; }
    [[nodiscard]] GroupSwitchTile* saveTile() const { return save_; }

Q_SIGNALS:
    void openAnnouncements();
    void openQrCode();
    void searchHistory();
    void openGallery();
    void editNickname();
    void editRemark();
    // A signal in spite of its setter-like name, as is setSavedToContacts. Emitting it changes
    // nothing by itself: the page sends the request, updates its maps and calls setValues.
    void setMuted(bool on);
    void setSavedToContacts(bool on);

private:
    void copyGroupId();

    QString groupId_;
    // None of these pointers has an initializer, so the constructor must set each one before
    // setValues or an accessor reads it.
    GroupActionTile* announcement_;
    QLabel* announcementText_;
    GroupActionTile* qr_;
    QWidget* qrDivider_;
    GroupActionTile* history_;
    GroupActionTile* gallery_;
    QWidget* idRow_;
    QLabel* groupIdText_;
    QAbstractButton* copy_;
    GroupActionTile* nickname_;
    QLabel* nicknameText_;
    GroupActionTile* remark_;
    QLabel* remarkText_;
    GroupSwitchTile* mute_;
    GroupSwitchTile* save_;
};

struct GroupSettingsValues {
    bool isAdmin = false;
    bool isOwner = false;
    bool muteAll = false;
    bool blockLinks = false;
    bool historyVisible = true;
    // Both labels are finished text. The page turns the mode number into words with joinModeLabel
    // and addFriendModeLabel before it fills the struct.
    QString joinModeLabel;
    QString addFriendModeLabel;
    int pendingJoinCount = 0;
};

// "群管理" (owner and admins), "群主操作" (owner) and the danger button.
class GroupSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit GroupSettingsSection(QWidget* parent = nullptr);
    void setValues(const GroupSettingsValues& values);

    [[nodiscard]] QWidget* manageCard() const { return manage_; }
    [[nodiscard]] QWidget* ownerCard() const { return owner_; }
    [[nodiscard]] GroupActionTile* joinRequestsRow() const { return joinRequests_; }
    [[nodiscard]] GroupCountBadge* pendingBadge() const { return badge_; }
    [[nodiscard]] GroupActionTile* joinModeRow() const { return joinMode_; }
    [[nodiscard]] QLabel* joinModeText() const { return joinModeText_; }
    [[nodiscard]] GroupSwitchTile* historyTile() const { return history_; }
    [[nodiscard]] GroupSwitchTile* muteAllTile() const { return muteAll_; }
    [[nodiscard]] GroupSwitchTile* blockLinksTile() const { return blockLinks_; }
    [[nodiscard]] GroupActionTile* addFriendModeRow() const { return addFriendMode_; }
    [[nodiscard]] QLabel* addFriendModeText() const { return addFriendModeText_; }
    [[nodiscard]] GroupActionTile* transferRow() const { return transfer_; }
    [[nodiscard]] QPushButton* dangerButton() const { return danger_; }

Q_SIGNALS:
    void openJoinRequests();
    void chooseJoinMode();
    void setHistoryVisible(bool on);
    void setMuteAll(bool on);
    void setBlockLinks(bool on);
    void chooseAddFriendMode();
    void transferOwner();
    // One signal serves both outcomes. The page asks state_.isOwner() when it arrives and picks
    // disband for the owner, quit for the others.
    void quitOrDisband();

private:
    QWidget* manage_;
    QWidget* owner_;
    GroupActionTile* joinRequests_;
    GroupCountBadge* badge_;
    GroupActionTile* joinMode_;
    QLabel* joinModeText_;
    GroupSwitchTile* history_;
    GroupSwitchTile* muteAll_;
    GroupSwitchTile* blockLinks_;
    GroupActionTile* addFriendMode_;
    QLabel* addFriendModeText_;
    GroupActionTile* transfer_;
    QPushButton* danger_;
    // Starts false, in step with the isOwner default in GroupSettingsValues.
    bool dangerOwner_ = false;
};

}  // namespace zelvora::groups
