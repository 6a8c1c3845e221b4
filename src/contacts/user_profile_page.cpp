/*
 * Shows one user from a ready profile map and picks the foot below it: a busy pane, the
 * own-profile button or the action bar. The constructor copies the map's fields, builds the
 * widgets and starts checkProfileRelation(), which fills the flags that showState() turns into the
 * visible foot. The chat and friend request actions work from the same ids and flags. The page may
 * be destroyed while a coroutine waits, so a QPointer is tested after the wait before members are
 * touched.
 */
#include "contacts/user_profile_page.h"

#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "contacts/contact_widgets.h"
#include "contacts/friend_api.h"
#include "contacts/profile_header.h"
#include "contacts/user_page_support.h"
#include "sync/sync_service.h"
#include "ui/tokens.h"

namespace zelvora::contacts {

// Without a given service the page takes the current session. `sync_` can still be null, or become
// null when the service is destroyed, so the coroutines test it before use.
UserProfilePage::UserProfilePage(QJsonObject user, sync::SyncService* sync, QWidget* parent)
    : QWidget(parent), user_(std::move(user)), sync_(sync ? sync : currentSession()) {
    setObjectName(QStringLiteral("UserProfilePage"));
    applyContactPageBackground(this);
    // Read through jsonText() because the id may be a number or a string.
    userId_ = jsonText(user_.value(QStringLiteral("id")));
    name_ = user_.value(QStringLiteral("displayName")).toString();
    if (name_.isEmpty()) name_ = user_.value(QStringLiteral("username")).toString();
    if (name_.isEmpty()) name_ = QStringLiteral("未知用户");
    avatar_ = user_.value(QStringLiteral("avatarUrl")).toString();
    username_ = user_.value(QStringLiteral("username")).toString();
    bio_ = user_.value(QStringLiteral("bio")).toString();
    // Anything but a number, a missing value included, counts as 0.
    gender_ = user_.value(QStringLiteral("gender")).isDouble()
                  ? int(user_.value(QStringLiteral("gender")).toDouble())
                  : 0;
    setAccessibleName(name_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QVBoxLayout* bodyColumn = nullptr;
    QScrollArea* scroll = userPageScroll(this, bodyColumn);
    header_ = new ProfileHeader(
        ProfileHeaderData{avatar_, name_, username_, gender_, bio_, {}, std::nullopt, false});
    bodyColumn->addWidget(header_);
    bodyColumn->addSpacing(int(scaledHeight(20)));
    bodyColumn->addStretch(1);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    foot_ = new QStackedWidget(this);
    // The order of the addWidget() calls fixes the indexes showState() uses: 0 busy, 1 own
    // profile, 2 action bar.
    foot_->addWidget(centredBusyPane(foot_));
    auto* self = new QWidget(foot_);
    auto* selfRow = new QHBoxLayout(self);
    selfRow->setContentsMargins(int(AppSpacing::s20()), int(AppSpacing::s16()),
                                int(AppSpacing::s20()), int(AppSpacing::s20()));
    selfButton_ = new QPushButton(QStringLiteral("这是你自己"), self);
    selfButton_->setObjectName(QStringLiteral("selfButton"));
    selfButton_->setMinimumHeight(int(scaledHeight(50)));
    selfButton_->setFont(TextStyle{16, 500}.font());
    selfButton_->setStyleSheet(
        QStringLiteral("QPushButton{background:#E5E7EB;color:#9CA3AF;border:none;"
                       "border-radius:%1px;}")
            .arg(int(AppRadius::r14())));
    connect(selfButton_, &QPushButton::clicked, this, [this] { closeUserPage(this); });
    selfRow->addWidget(selfButton_);
    foot_->addWidget(self);
    bar_ = new ProfileActionBar(foot_);
    connect(bar_, &ProfileActionBar::addFriend, this, [this] { detachTask(addFriend()); });
    connect(bar_, &ProfileActionBar::sendMessage, this, &UserProfilePage::sendMessage);
    foot_->addWidget(bar_);
    // All three panes get the bar's height, so the foot does not jump when the state changes.
    foot_->setFixedHeight(bar_->sizeHint().height());
    column->addWidget(foot_);

    back_ =
        new OverlayIconButton(OverlayIconButton::Kind::back, true, QStringLiteral("返回"), this);
    back_->setObjectName(QStringLiteral("backButton"));
    connect(back_, &QAbstractButton::clicked, this, [this] { closeUserPage(this); });
    back_->raise();
    showState();
    // A QCoro task runs at once up to its first real wait. For the signed-in user's own profile it
    // calls showState() before this constructor returns, so all widgets must exist by now.
    detachTask(checkProfileRelation());
}

UserProfilePage::~UserProfilePage() = default;

void UserProfilePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The button is in no layout, since it floats over the scrolling body, and has to be placed by
    // hand.
    back_->move(int(AppSpacing::s12()), int(scaledHeight(8)));
}

void UserProfilePage::showState() {
    // Loading wins over the other flags, so no action is offered before the relation is known.
    if (loading_) {
        foot_->setCurrentIndex(0);
    } else if (isSelf_) {
        foot_->setCurrentIndex(1);
    } else {
        bar_->setState(isFriend_, isOfficial_, isSending_);
        foot_->setCurrentIndex(2);
    }
}

QCoro::Task<void> UserProfilePage::checkProfileRelation() {
    QPointer<UserProfilePage> self(this);
    // Decided from the map alone, so the result holds even when the friendship request fails.
    if (isOfficialAccount(username_, bio_)) isOfficial_ = true;
    const QString me = signedInUserId(sync_);
    // The empty test matters: with nobody signed in, `me` is empty too, and a user without an id
    // would otherwise pass as oneself.
    if (!userId_.isEmpty() && userId_ == me) {
        isSelf_ = true;
        loading_ = false;
        showState();
        Q_EMIT relationChecked();
        co_return;
    }
    if (!userId_.isEmpty() && sync_) {
        const FriendApi friendApi(sync_->api(), sync_->db());
        auto check = friendApi.checkFriend(userId_);
        const ApiResult result = co_await std::move(check);
        if (!self) co_return;
        if (result.success && result.data.isObject()) {
            const QJsonObject data = result.data.toObject();
            isFriend_ = data.value(QStringLiteral("isFriend")).toBool();
            if (isFriend_) {
                // The conversation id is kept only for friends and only when it is not empty;
                // otherwise it stays unset and chatArguments() falls back to the user id.
                const QString conversation = jsonText(data.value(QStringLiteral("conversationId")));
                if (!conversation.isEmpty()) conversationId_ = conversation;
            }
        }
    }
    // A failed or skipped request ends here as well: the foot leaves the busy pane and shows the
    // bar for someone who is not a friend.
    loading_ = false;
    showState();
    Q_EMIT relationChecked();
}

QCoro::Task<void> UserProfilePage::addFriend() {
    QPointer<UserProfilePage> self(this);
    if (!sync_) co_return;
    const QPointer<QWidget> pageRef(this);
    const FriendApi friendApi(sync_->api(), sync_->db());
    // The callback holds the QPointer instead of `this`, because it may be called after the page
    // is gone.
    std::function<void(bool)> onSending = [self](bool sending) {
        if (!self) return;
        self->isSending_ = sending;
        self->showState();
    };
    auto request =
        requestFriendFromPage(pageRef, friendApi, kRequestMaxLength, userId_, std::move(onSending));
    const std::optional<bool> sent = co_await std::move(request);
    // Only a result of true closes the page; an empty result and false both leave it open.
    if (self && sent.value_or(false)) closeUserPage(this);
}

QJsonObject UserProfilePage::chatArguments() const {
    // For a friend with conversation "c7" and user id "42", `id` and `conversationId` are "c7" and
    // `peerId` is "42". Without a conversation all three are "42".
    const QString id = conversationId_.value_or(userId_);
    return QJsonObject{
        {QStringLiteral("id"), id},          {QStringLiteral("conversationId"), id},
        {QStringLiteral("peerId"), userId_}, {QStringLiteral("name"), name_},
        {QStringLiteral("avatar"), avatar_}, {QStringLiteral("type"), isOfficial_ ? 2 : 0}};
}

void UserProfilePage::sendMessage() {
    openChatFromUserPage(this, chatArguments());
}

}  // namespace zelvora::contacts
