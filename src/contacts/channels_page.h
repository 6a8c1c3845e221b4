#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace zelvora::sync {
class SyncService;
}

namespace zelvora::contacts {

class ListStates;

// "频道": the followed channels (the stored official-account conversations),
// newest first, with their unread counts. Reloads on conversation list
// answers, conversation updates and the first list after authentication.
class ChannelsPage : public QWidget {
    Q_OBJECT
public:
    explicit ChannelsPage(sync::SyncService* sync = nullptr, QWidget* parent = nullptr);
    ~ChannelsPage() override;

    QCoro::Task<void> loadChannels();
    // Opens a channel's chat (clearing its stored unread count first when it has one).
    QCoro::Task<void> openChannel(QJsonObject row);

    // ChannelRow maps: "id", "type", "peerUserName", "peerUserAvatar",
    // "lastMessageTime", "unreadCount".
    [[nodiscard]] const QJsonArray& channels() const { return channels_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] ListStates* states() const { return states_; }
    // Loads started so far.
    [[nodiscard]] int loadCount() const { return loads_; }

    [[nodiscard]] static QString channelName(const QJsonObject& row);
    // The unread badge ("" for none).
    [[nodiscard]] static QString unreadBadge(const QJsonObject& row);

Q_SIGNALS:
    void channelsShown();

private:
    void showChannels();

    QPointer<sync::SyncService> sync_;
    ListStates* states_ = nullptr;
    QJsonArray channels_;
    bool loading_ = true;
    int loads_ = 0;
};

}  // namespace zelvora::contacts
