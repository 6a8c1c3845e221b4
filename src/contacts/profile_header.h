#pragma once

#include <QCoroTask>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

#include "contacts/friend_api.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;

namespace zelvora::contacts {

// An official account: the username "zelvora_official" or "官方公众号" in the bio.
[[nodiscard]] bool isOfficialAccount(const QString& username, const QString& bio);

// What the top of a user page shows.
struct ProfileHeaderData {
    QString avatarUrl;
    QString name;
    QString username;
    int gender = 0;  // 0 none, 1 female, any other non-zero value male
    QString bio;
    QString remark;
    std::optional<QString> coverUrl;
    bool avatarTapEnabled = false;
};

// The animated top of a user page: the cover band, the round avatar over its
// lower edge, the name with the gender mark, the ID line, the remark pill and
// the bio card. One 800 ms run on first show: the cover fades in over the
// first 0.4, the avatar scales in over 0.2–0.6, the info block fades and
// slides up over 0.4–0.8.
class ProfileHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 800;
    static constexpr const char* kHeroTag = "contact_avatar";
    enum class GenderMark { none, female, male };

    explicit ProfileHeader(ProfileHeaderData data, QWidget* parent = nullptr);
    void setData(ProfileHeaderData data);
    [[nodiscard]] const ProfileHeaderData& data() const { return data_; }

    // The four animated values at controller value t (0..1).
    [[nodiscard]] static double coverOpacityAt(double t);
    [[nodiscard]] static double avatarScaleAt(double t);
    [[nodiscard]] static double infoOpacityAt(double t);
    [[nodiscard]] static double infoOffsetAt(double t);  // fraction of the block's height
    [[nodiscard]] double progress() const { return progress_; }

    [[nodiscard]] GenderMark genderMark() const;
    [[nodiscard]] bool avatarTappable() const;
    [[nodiscard]] bool showsAvatarPicture() const { return !avatar_.isNull(); }
    [[nodiscard]] bool showsCoverPicture() const { return !cover_.isNull(); }
    [[nodiscard]] QString heroTag() const { return QString::fromLatin1(kHeroTag); }
    // The avatar's box in this widget.
    [[nodiscard]] QRect avatarRect() const;
    // Opens the avatar viewer when the avatar takes taps; false otherwise.
    bool tapAvatar();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void rebuildInfo();
    void loadPictures();
    void placeInfo();
    double coverHeight() const;
    double avatarSide() const;

    ProfileHeaderData data_;
    QVariantAnimation anim_;
    double progress_ = 0;
    bool started_ = false;
    QPixmap avatar_;
    QPixmap cover_;
    QWidget* info_ = nullptr;
    QGraphicsOpacityEffect* infoFade_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* gender_ = nullptr;
    QLabel* id_ = nullptr;
    QLabel* remark_ = nullptr;
    QLabel* bio_ = nullptr;
};

// The bar at the foot of a user page: "添加好友" for a stranger (busy while a
// request is in flight), "发消息" for a friend or an official account. It
// slides up from one bar height below and fades in over 500 ms on first show.
class ProfileActionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 500;

    explicit ProfileActionBar(QWidget* parent = nullptr);
    void setState(bool isFriend, bool isOfficial, bool isSending);
    [[nodiscard]] QPushButton* button() const { return button_; }
    [[nodiscard]] bool offersAddFriend() const { return !isFriend_ && !isOfficial_; }
    [[nodiscard]] bool busy() const { return offersAddFriend() && isSending_; }
    [[nodiscard]] double progress() const { return progress_; }

Q_SIGNALS:
    void sendMessage();
    void addFriend();

protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void refresh();
    void place();
    QGraphicsOpacityEffect* fade_ = nullptr;
    QPushButton* button_;
    QWidget* busyMark_;
    QVariantAnimation anim_;
    double progress_ = 0;
    bool started_ = false;
    bool isFriend_ = false;
    bool isOfficial_ = false;
    bool isSending_ = false;
};

// "发送好友请求": asks for the verification message, pre-filled with
// "你好，我想加你为好友", refusing input beyond `maxLength` characters.
// "发送" gives the text trimmed (empty too); "取消" gives nothing.
[[nodiscard]] QCoro::Task<std::optional<QString>> showFriendRequestDialog(QWidget* context,
                                                                          int maxLength);

// The send step of a friend request from `page`: nothing for an empty user
// id; otherwise `setSending(true)`, the request, and, unless `page` has gone
// meanwhile (then nothing more), `setSending(false)` and "好友请求已发送" or
// the server's message ("发送失败" without one) as a toast. Completes with
// whether the server took the request; nothing when no request was made or
// the page has gone.
[[nodiscard]] QCoro::Task<std::optional<bool>> sendFriendRequestStep(
    QPointer<QWidget> page, FriendApi api, QString userId, QString message,
    std::function<void(bool)> setSending);

// "添加好友" from a page: the request dialog (`maxLength`), then, when it
// gave a message, the send step above for `userId` with `api`. Nothing once
// `page` has gone.
[[nodiscard]] QCoro::Task<std::optional<bool>> requestFriendFromPage(
    QPointer<QWidget> page, FriendApi api, int maxLength, QString userId,
    std::function<void(bool)> setSending);

}  // namespace zelvora::contacts
