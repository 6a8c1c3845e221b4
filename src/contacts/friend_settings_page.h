#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

class SwitchButton;
class TappableRow;

// Who the friend settings are about.
struct FriendRef {
    QString userId;
    QString name;
    QString avatarUrl;
    QString username;
};

// "好友设置": the two moments permissions with one friend, sharing the
// friend's card, deleting the friend and blocking or unblocking them.
class FriendSettingsPage : public QWidget {
    Q_OBJECT
public:
    // The column of cards is at most this wide on wide layouts.
    static constexpr int kMaxColumnWidth = 560;

    FriendSettingsPage(FriendRef friendRef, sync::SyncService* sync = nullptr,
                       QWidget* parent = nullptr);
    ~FriendSettingsPage() override;

    QCoro::Task<void> loadFriendMomentsPrivacy();
    QCoro::Task<void> refreshFriendStatus();
    // Sends both switch values. Saves run one at a time: a change made while
    // one is on its way is sent after it, with the values of that moment. A
    // refused save puts the switches back to the values last saved.
    QCoro::Task<void> saveFriendMomentsPrivacy();
    QCoro::Task<void> confirmBlock();
    QCoro::Task<void> confirmUnblock();
    QCoro::Task<void> confirmDelete();
    void openShareCard();

    [[nodiscard]] bool hideMyMoments() const { return hideMy_; }
    [[nodiscard]] bool hideHisMoments() const { return hideHis_; }
    [[nodiscard]] bool blocked() const { return blocked_; }
    [[nodiscard]] SwitchButton* hideMySwitch() const { return hideMySwitch_; }
    [[nodiscard]] SwitchButton* hideHisSwitch() const { return hideHisSwitch_; }
    [[nodiscard]] TappableRow* blockRow() const { return blockRow_; }
    [[nodiscard]] TappableRow* deleteRow() const { return deleteRow_; }
    [[nodiscard]] TappableRow* shareRow() const { return shareRow_; }
    [[nodiscard]] bool saving() const { return saving_; }

Q_SIGNALS:
    void stateChanged();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showState();
    void onSwitch();
    QCoro::Task<void> runBlockChange(bool block);

    FriendRef friend_;
    QPointer<sync::SyncService> sync_;
    bool hideMy_ = false;
    bool hideHis_ = false;
    bool blocked_ = false;
    // The pair the server holds as far as the page knows.
    bool savedHideMy_ = false;
    bool savedHideHis_ = false;
    bool saving_ = false;
    bool saveAgain_ = false;
    QWidget* column_ = nullptr;
    SwitchButton* hideMySwitch_ = nullptr;
    SwitchButton* hideHisSwitch_ = nullptr;
    TappableRow* shareRow_ = nullptr;
    TappableRow* deleteRow_ = nullptr;
    TappableRow* blockRow_ = nullptr;
};

}  // namespace zelvora::contacts
