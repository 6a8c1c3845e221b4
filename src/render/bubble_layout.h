#pragma once

#include <QCache>
#include <QColor>
#include <QJsonObject>
#include <QRectF>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>

#include "render/content_view.h"
#include "render/media_item.h"
#include "render/message_status_indicator.h"

namespace zelvora::render {

// What the chat page gives each bubble. The message is the record the page
// shows (a JSON map with the client keys "isMe", "time", "sendFailed",
// "uploadProgress", "senderIsBot" next to the server's), as the chat state
// keeps it.
struct BubbleInputs {
    QJsonObject message;
    QJsonObject conversation;
    qint64 peerReadSeqId = 0;
    bool isHighlighted = false;
    bool isGroup = false;
    int groupReadCount = 0;
    std::optional<QString> currentUserId;
    MediaList mediaList;
    bool selectionMode = false;
    bool isSelected = false;
    bool canPin = false;
    QSet<QString> pinnedMessageIds;
    int addFriendMode = 0;
    bool isOwner = false;
    bool isAdmin = false;
};

enum class BubbleLook { recallNotice, systemNotice, row };

// The text of the recall notice ("你撤回了一条消息"...).
[[nodiscard]] QString recallNoticeText(const QJsonObject& message, bool isGroup);
// Whether the message mentions the signed-in user (groups only).
[[nodiscard]] bool mentionsUser(const BubbleInputs& in);
// The conversation id of the bubble's conversation map.
[[nodiscard]] QString conversationIdOf(const QJsonObject& conversation);

// Everything a bubble needs to be measured and painted for one width,
// computed without a widget. Rows paint from it; the live widget of the row
// under interaction hit-tests it.
class BubbleLayout {
public:
    BubbleLayout(const BubbleInputs& in, double width, bool dark);

    BubbleLook look() const { return look_; }
    double width() const { return width_; }
    double height() const { return height_; }
    bool dark() const { return dark_; }
    bool isMe() const { return isMe_; }
    bool isGroup() const { return isGroup_; }
    bool mentionsMe() const { return mentionsMe_; }
    bool isRead() const { return isRead_; }
    bool selectionMode() const { return selectionMode_; }
    bool isSelected() const { return isSelected_; }
    bool isHighlighted() const { return isHighlighted_; }
    int contentType() const { return contentType_; }

    // Notices.
    QString noticeText() const { return noticeText_; }
    QRectF noticeRect() const { return noticeRect_; }

    // The row.
    QRectF rowRect() const { return rowRect_; }  // the row proper (checkbox excluded)
    QRectF checkboxRect() const { return checkboxRect_; }
    bool showsAvatar() const { return look_ == BubbleLook::row; }
    QRectF avatarRect() const { return avatarRect_; }
    // The avatar address of others' messages (own: the host's); the sender
    // name shown beside it in groups.
    QString avatarUrl() const { return avatarUrl_; }
    // Whose avatar it is (others' messages): the sender in groups, the peer
    // (by remark, else name) in one-to-one chats.
    QString avatarName() const { return avatarName_; }
    bool showsSender() const { return showsSender_; }
    QRectF senderRect() const { return senderRect_; }
    QString senderName() const { return senderName_; }
    // "群主", "管理员" or empty.
    QString roleBadge() const { return roleBadge_; }
    ContentView* content() const { return content_.get(); }
    QRectF contentRect() const { return contentRect_; }
    const MessageStatusIndicator& status() const { return *status_; }
    QRectF statusRect() const { return statusRect_; }
    QColor fill() const { return fill_; }
    QColor textColor() const { return textColor_; }
    // The whole bubble as a screen reader reads it.
    QString accessibleText() const { return accessibleText_; }

private:
    void layoutRow(const BubbleInputs& in);
    void layoutNotice(const QString& text);

    BubbleLook look_ = BubbleLook::row;
    double width_ = 0;
    double height_ = 0;
    bool dark_ = false;
    bool isMe_ = false;
    bool isGroup_ = false;
    bool mentionsMe_ = false;
    bool isRead_ = false;
    bool selectionMode_ = false;
    bool isSelected_ = false;
    bool isHighlighted_ = false;
    int contentType_ = 0;
    QString noticeText_;
    QRectF noticeRect_;
    QRectF rowRect_;
    QRectF checkboxRect_;
    QRectF avatarRect_;
    QString avatarUrl_;
    QString avatarName_;
    bool showsSender_ = false;
    QRectF senderRect_;
    QString senderName_;
    QString roleBadge_;
    std::unique_ptr<ContentView> content_;
    QRectF contentRect_;
    std::optional<MessageStatusIndicator> status_;
    QRectF statusRect_;
    QColor fill_;
    QColor textColor_;
    QString accessibleText_;
};

// Layouts by message and width, for lists that reach 100k messages: a row's
// height and paint come from here, and only the rows on screen ever get one.
// The caller bumps `revision` whenever the message or its inputs change.
class BubbleLayoutCache {
public:
    explicit BubbleLayoutCache(int capacity = 3000) : cache_(capacity) {}

    // The cached layout, built when missing. The pointer stays valid until
    // the next call that builds one.
    BubbleLayout* layout(const QString& key, quint64 revision, const BubbleInputs& in, double width,
                         bool dark);
    [[nodiscard]] bool contains(const QString& key, quint64 revision, double width,
                                bool dark) const;
    int size() const { return cache_.size(); }
    void clear() { cache_.clear(); }

private:
    static QString cacheKey(const QString& key, quint64 revision, double width, bool dark);
    QCache<QString, BubbleLayout> cache_;
};

// Geometry constants of the row shared by layout and painting.
double rowPaddingY();
double rowPaddingX();
double avatarSize();
double avatarGap();
double checkboxSize();

}  // namespace zelvora::render
