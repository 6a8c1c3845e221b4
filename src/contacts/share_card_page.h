#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

class ListStates;

// The card a share sends: one user's personal card (content type 13).
struct ShareCard {
    QString userId;
    QString name;
    QString avatarUrl;
    QString username;
    bool isGroup = false;

    // The JSON text of the card: exactly "name", "avatarUrl", "userId",
    // "username" and "isGroup", in this order.
    [[nodiscard]] QString contentJson() const;
};

// "分享名片": previews a personal card and sends it into the local
// conversation the user taps, then closes.
class ShareCardPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardContentType = 13;

    ShareCardPage(ShareCard card, sync::SyncService* sync = nullptr, QWidget* parent = nullptr);
    ~ShareCardPage() override;

    QCoro::Task<void> loadShareTargets();
    // Sends the card into `conversation` (a stored row, snake_case keys).
    void shareCardTo(const QJsonObject& conversation);

    [[nodiscard]] const ShareCard& card() const { return card_; }
    [[nodiscard]] const QJsonArray& conversations() const { return conversations_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] ListStates* states() const { return states_; }
    [[nodiscard]] std::optional<QString> ownUserId() const { return ownUserId_; }
    // Whether the preview shows the tinted placeholder (no avatar).
    [[nodiscard]] bool previewIsPlaceholder() const;

    [[nodiscard]] static QString targetName(const QJsonObject& conversation);

Q_SIGNALS:
    void targetsShown();

private:
    void showTargets();

    ShareCard card_;
    QPointer<sync::SyncService> sync_;
    ListStates* states_ = nullptr;
    QWidget* preview_ = nullptr;
    QJsonArray conversations_;
    bool loading_ = true;
    std::optional<QString> ownUserId_;
};

}  // namespace zelvora::contacts
