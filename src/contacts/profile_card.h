#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

// The page of a business card tapped in a chat (a personal or a group card):
// avatar, name and ID with a copy button, and "添加好友" or "发送消息" by
// what it finds out about the relation.
class ProfileCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRequestMaxLength = 50;

    explicit ProfileCard(QJsonObject card, sync::SyncService* sync = nullptr,
                         QWidget* parent = nullptr);
    ~ProfileCard() override;

    QCoro::Task<void> loadCardRelation();
    void copyCardId();
    QCoro::Task<void> addFriend();
    void sendMessage();
    [[nodiscard]] QJsonObject chatArguments() const;

    [[nodiscard]] const QJsonObject& card() const { return card_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool isSelf() const { return isSelf_; }
    [[nodiscard]] bool isFriend() const { return isFriend_; }
    [[nodiscard]] bool isOfficial() const { return isOfficial_; }
    [[nodiscard]] bool isSending() const { return isSending_; }
    [[nodiscard]] std::optional<QString> conversationId() const { return conversationId_; }
    [[nodiscard]] QString username() const { return username_; }
    // The ID row's value (the username, else the card's user id).
    [[nodiscard]] QString shownId() const;
    [[nodiscard]] QPushButton* actionButton() const { return action_; }
    [[nodiscard]] QPushButton* copyButton() const { return copy_; }

Q_SIGNALS:
    void relationLoaded();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void showState();
    [[nodiscard]] QString cardUserId() const;

    QJsonObject card_;
    QPointer<sync::SyncService> sync_;
    bool isSelf_ = false;
    bool isFriend_ = false;
    bool isOfficial_ = false;
    bool isSending_ = false;
    bool loading_ = true;
    std::optional<QString> conversationId_;
    QString username_;

    QLabel* idValue_ = nullptr;
    QPushButton* copy_ = nullptr;
    QStackedWidget* actions_ = nullptr;
    QPushButton* action_ = nullptr;
    QWidget* busyMark_ = nullptr;
};

}  // namespace zelvora::contacts
