#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <optional>

class QPushButton;
class QStackedWidget;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

class OverlayIconButton;
class ProfileActionBar;
class ProfileHeader;

// One user whose profile map the opener holds (a search result, the "data"
// of GET "/api/user/<id>"), with the one next step that fits: "添加好友",
// "发消息", or "这是你自己". The page asks the server only about the friendship.
class UserProfilePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRequestMaxLength = 30;

    explicit UserProfilePage(QJsonObject user, sync::SyncService* sync = nullptr,
                             QWidget* parent = nullptr);
    ~UserProfilePage() override;

    [[nodiscard]] const QJsonObject& user() const { return user_; }
    [[nodiscard]] QString userId() const { return userId_; }
    [[nodiscard]] QString name() const { return name_; }

    QCoro::Task<void> checkProfileRelation();
    QCoro::Task<void> addFriend();
    void sendMessage();
    // The chat route arguments "发消息" opens.
    [[nodiscard]] QJsonObject chatArguments() const;

    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool isSending() const { return isSending_; }
    [[nodiscard]] bool isOfficial() const { return isOfficial_; }
    [[nodiscard]] bool isSelf() const { return isSelf_; }
    [[nodiscard]] bool isFriend() const { return isFriend_; }
    [[nodiscard]] std::optional<QString> conversationId() const { return conversationId_; }

    [[nodiscard]] ProfileHeader* header() const { return header_; }
    [[nodiscard]] ProfileActionBar* actionBar() const { return bar_; }
    [[nodiscard]] QPushButton* selfButton() const { return selfButton_; }
    [[nodiscard]] OverlayIconButton* backButton() const { return back_; }

Q_SIGNALS:
    // The relation check ended (the foot shows its final choice).
    void relationChecked();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showState();

    QJsonObject user_;
    QPointer<sync::SyncService> sync_;
    QString userId_, name_, avatar_, username_, bio_;
    int gender_ = 0;
    bool loading_ = true;
    bool isSending_ = false;
    bool isOfficial_ = false;
    bool isSelf_ = false;
    bool isFriend_ = false;
    std::optional<QString> conversationId_;
    ProfileHeader* header_ = nullptr;
    QStackedWidget* foot_ = nullptr;
    ProfileActionBar* bar_ = nullptr;
    QPushButton* selfButton_ = nullptr;
    OverlayIconButton* back_ = nullptr;
};

}  // namespace zelvora::contacts
