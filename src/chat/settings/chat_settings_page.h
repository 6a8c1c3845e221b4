#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>
#include <functional>

#include "chat/settings/settings_state.h"

class QAbstractButton;
class QLabel;

namespace zelvora {
namespace ui {
class PersonAvatar;
}
namespace sync {
class SyncService;
}
namespace messaging {
class ChatConversation;
}
}  // namespace zelvora

namespace zelvora::chat {

class SettingsSwitch;

// "聊天设置" of a one-to-one chat: the peer's card, the remark, the entries to
// the history search and the media gallery, the mute and pin switches and
// the history clear. Its state comes from the chat's conversation map, then
// from the stored row. Changes go to the store, to the server as a frame
// (neither awaited nor reverted) and, for the remark, into the shared map.
class ChatSettingsPage : public QWidget {
    Q_OBJECT
public:
    using HistoryCleared = std::function<void(const QString& conversationId)>;

    ChatSettingsPage(sync::SyncService& sync,
                     QSharedPointer<messaging::ChatConversation> conversation,
                     HistoryCleared onHistoryCleared, bool inDetailPane, QWidget* parent = nullptr);

    // --- state ----------------------------------------------------------------------
    [[nodiscard]] const ChatSettingsState& state() const { return state_; }
    [[nodiscard]] bool inDetailPane() const { return inDetailPane_; }
    // The stored row has been read (or there was none to read).
    [[nodiscard]] bool loaded() const { return loaded_; }

    // --- parts ----------------------------------------------------------------------
    [[nodiscard]] QWidget* peerSection() const { return peerSection_; }
    [[nodiscard]] QAbstractButton* peerCard() const { return peerCard_; }
    [[nodiscard]] QLabel* peerTitle() const { return peerTitle_; }
    [[nodiscard]] QAbstractButton* remarkRow() const { return remarkRow_; }
    [[nodiscard]] QLabel* remarkValue() const { return remarkValue_; }
    [[nodiscard]] QAbstractButton* historyRow() const { return historyRow_; }
    [[nodiscard]] QAbstractButton* galleryRow() const { return galleryRow_; }
    [[nodiscard]] SettingsSwitch* muteSwitch() const { return muteSwitch_; }
    [[nodiscard]] SettingsSwitch* pinSwitch() const { return pinSwitch_; }
    [[nodiscard]] QAbstractButton* clearRow() const { return clearRow_; }
    [[nodiscard]] QAbstractButton* backButton() const { return back_; }

    // --- actions ----------------------------------------------------------------------
    void openPeerHome();
    void editPeerRemark();
    void savePeerRemark(const QString& text);
    void onPinChanged(bool value);
    void onMuteChanged(bool value);
    void openMediaGallery();
    void openHistorySearch();
    QCoro::Task<void> confirmClearHistory();

Q_SIGNALS:
    void settingsLoaded();

private:
    [[nodiscard]] bool hasConversationId() const;
    void buildLayout();
    void render();
    void present(QWidget* page, bool adaptive);
    void goBack();
    QCoro::Task<void> loadChatSettings();

    QPointer<sync::SyncService> sync_;
    QSharedPointer<messaging::ChatConversation> conversation_;
    HistoryCleared onHistoryCleared_;
    bool inDetailPane_ = false;
    ChatSettingsState state_;
    bool loaded_ = false;
    // Values the user changed before the stored row came back keep his choice.
    bool pinnedTouched_ = false;
    bool mutedTouched_ = false;
    bool remarkTouched_ = false;

    QAbstractButton* back_ = nullptr;
    QWidget* peerSection_ = nullptr;
    QAbstractButton* peerCard_ = nullptr;
    ui::PersonAvatar* peerAvatar_ = nullptr;
    QLabel* peerTitle_ = nullptr;
    QAbstractButton* remarkRow_ = nullptr;
    QLabel* remarkValue_ = nullptr;
    QAbstractButton* historyRow_ = nullptr;
    QAbstractButton* galleryRow_ = nullptr;
    SettingsSwitch* muteSwitch_ = nullptr;
    SettingsSwitch* pinSwitch_ = nullptr;
    QAbstractButton* clearRow_ = nullptr;
};

}  // namespace zelvora::chat
