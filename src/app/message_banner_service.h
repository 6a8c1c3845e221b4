#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

#include "app/message_banner.h"
#include "store/records/conversation.h"

namespace zelvora {

class AnnouncePacer;
class NavigatorKey;
namespace sync {
class SyncService;
}

// The in-app banner for every new message from somebody else outside the
// open conversation, in the foreground or not. At most one banner at a time
// on the root overlay: a new one replaces it at once; each stays 3 s. A
// conversation gets at most one a second (a burst shows its newest message
// once a second).
class MessageBannerService : public QObject {
    Q_OBJECT
public:
    static constexpr int kShowMs = 3000;

    explicit MessageBannerService(QObject* parent = nullptr);
    static MessageBannerService& instance();

    // Returns at once; keeps the key of the navigator whose overlay shows banners.
    void start(NavigatorKey& key);
    NavigatorKey* navigatorKey() const { return key_; }
    bool isStarted() const { return key_ != nullptr; }

    // The session whose "new_message" frames are announced (nullptr: none).
    void attach(sync::SyncService* sync);

    void onBannerMessage(const QJsonObject& frame);
    QCoro::Task<void> prepareMessageBanner(QString conversationId, QJsonObject data);
    void showMessageBanner(const BannerContent& content, std::function<void()> onTap);
    // Removes the banner at once (no animation) and stops its timer.
    void dismissMessageBanner();
    QCoro::Task<void> onBannerTap(QString conversationId, QString title, QString avatar, int type,
                                  std::optional<store::Conversation> row, QJsonObject data);

    MessageBanner* currentBanner() const { return entry_.data(); }
    QTimer* dismissTimer() const { return timer_.data(); }

Q_SIGNALS:
    // A banner went on screen.
    void bannerShown(zelvora::MessageBanner* banner);

private:
    NavigatorKey* key_ = nullptr;
    QPointer<sync::SyncService> sync_;
    QMetaObject::Connection subscription_;
    QPointer<MessageBanner> entry_;
    QPointer<QTimer> timer_;
    AnnouncePacer* pacer_;
};

}  // namespace zelvora
