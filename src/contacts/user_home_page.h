#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "moments/moment_records.h"

class QStackedWidget;
class QVBoxLayout;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::moments {
class MomentsPreviewRow;
}

namespace zelvora::contacts {

class OverlayIconButton;
class ProfileActionBar;
class ProfileHeader;

// The page of a person tapped anywhere (a friend in the contacts, an avatar
// in a chat, a group member): their profile, a preview of their moments for
// friends, "添加好友" or "发消息", and "more" into the friend settings. It
// starts from a friend map the opener holds, or loads the person by id.
class UserHomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRequestMaxLength = 30;

    // `user` empty: loaded by `userId`. `embedded`: the page fills the
    // detail pane of the wide contacts layout and has no back button.
    UserHomePage(QJsonObject user, QString userId, bool embedded, sync::SyncService* sync = nullptr,
                 QWidget* parent = nullptr);
    ~UserHomePage() override;

    QCoro::Task<void> loadUserInfo();
    QCoro::Task<void> loadMomentsPreview();
    QCoro::Task<void> addFriend();
    void sendMessage();
    void openFriendSettings();
    [[nodiscard]] QJsonObject chatArguments() const;

    [[nodiscard]] QString profileUserId() const;
    [[nodiscard]] QString displayName() const;
    [[nodiscard]] QString avatar() const;
    [[nodiscard]] QString idText() const;
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool isFriend() const { return isFriend_; }
    [[nodiscard]] bool isSending() const { return isSending_; }
    [[nodiscard]] bool isOfficial() const { return isOfficial_; }
    [[nodiscard]] const QJsonObject& profile() const { return profile_; }
    [[nodiscard]] std::optional<QString> conversationId() const { return conversationId_; }
    [[nodiscard]] std::optional<QString> coverUrl() const { return coverUrl_; }
    [[nodiscard]] const QList<moments::Moment>& moments() const { return moments_; }
    // Finished loads of the moments preview that changed the page.
    [[nodiscard]] int momentsLoads() const { return momentsLoads_; }

    // The loaded state's parts: null until the first load has ended.
    [[nodiscard]] ProfileHeader* header() const { return header_; }
    [[nodiscard]] ProfileActionBar* actionBar() const { return bar_; }
    [[nodiscard]] moments::MomentsPreviewRow* momentsRow() const { return momentsRow_; }
    [[nodiscard]] OverlayIconButton* backButton() const { return back_; }
    [[nodiscard]] OverlayIconButton* moreButton() const { return more_; }

Q_SIGNALS:
    // The page drew a new state (loaded, refreshed, moments arrived).
    void redrawn();
    // loadUserInfo() ran to its end.
    void loaded();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildLoadedPane();
    void showBarState();
    void redraw();

    QJsonObject input_;
    QString inputUserId_;
    bool embedded_;
    QPointer<sync::SyncService> sync_;
    bool loading_ = true;
    bool isFriend_ = false;
    bool isSending_ = false;
    bool isOfficial_ = false;
    std::optional<QString> conversationId_;
    QJsonObject profile_;
    std::optional<QString> coverUrl_;
    QList<moments::Moment> moments_;
    int momentsLoads_ = 0;
    // The bar's shown state (friend 1, official 2, sending 4); -1 before any.
    int barState_ = -1;

    QStackedWidget* states_ = nullptr;
    QVBoxLayout* bodyColumn_ = nullptr;
    ProfileHeader* header_ = nullptr;
    moments::MomentsPreviewRow* momentsRow_ = nullptr;
    ProfileActionBar* bar_ = nullptr;
    OverlayIconButton* back_ = nullptr;
    OverlayIconButton* more_ = nullptr;
};

}  // namespace zelvora::contacts
