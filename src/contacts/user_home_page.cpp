/*
 * Shows one user's profile with the actions that fit the relation: add as friend, send a message,
 * or open the friend settings. The page starts either from a bare user id, which it looks up
 * together with the friend relation, or from a profile map of a friend, which it shows at once and
 * then refreshes. The loaders write their results into shared members and call redraw, which
 * derives the visible state from them. Moments arrive separately and cause a further redraw. A
 * loader tests after a suspension that the page still exists before it touches members.
 */
#include "contacts/user_home_page.h"

#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "contacts/contact_widgets.h"
#include "contacts/friend_api.h"
#include "contacts/friend_settings_page.h"
#include "contacts/profile_header.h"
#include "contacts/user_page_support.h"
#include "moments/moment_service.h"
#include "moments/moments_preview_row.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::contacts {
namespace {

// The first of `keys` with a non-empty text value in `map`.
QString firstText(const QJsonObject& map, std::initializer_list<const char*> keys) {
    // The order of the keys is the order of preference; an empty value is passed over like a
    // missing key.
    for (const char* key : keys) {
        const QString value = jsonText(map.value(QLatin1String(key)));
        if (!value.isEmpty()) return value;
    }
    return {};
}

bool userResultOk(const ApiResult& result) {
    // The success flag alone is not enough: toObject() on any other value would give an empty
    // profile.
    return result.success && result.data.isObject();
}

bool sameHeader(const ProfileHeaderData& a, const ProfileHeaderData& b) {
    // A field newly shown in the header has to be compared here as well, or a change in it alone
    // would not reach the screen.
    return a.avatarUrl == b.avatarUrl && a.name == b.name && a.username == b.username &&
           a.gender == b.gender && a.bio == b.bio && a.remark == b.remark &&
           a.coverUrl == b.coverUrl && a.avatarTapEnabled == b.avatarTapEnabled;
}

}  // namespace

UserHomePage::UserHomePage(QJsonObject user, QString userId, bool embedded, sync::SyncService* sync,
                           QWidget* parent)
    : QWidget(parent),
      input_(std::move(user)),
      inputUserId_(std::move(userId)),
      embedded_(embedded),
      sync_(sync ? sync : currentSession()) {
    setObjectName(QStringLiteral("UserHomePage"));
    applyContactPageBackground(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    states_ = new QStackedWidget(this);
    states_->addWidget(centredBusyPane(states_));
    column->addWidget(states_);

    // An embedded page gets no back button, so back_ stays unset and its uses test for null.
    if (!embedded_) {
        back_ = new OverlayIconButton(OverlayIconButton::Kind::back, false, QStringLiteral("返回"),
                                      this);
        back_->setObjectName(QStringLiteral("backButton"));
        connect(back_, &QAbstractButton::clicked, this, [this] { closeUserPage(this); });
    }
    more_ =
        new OverlayIconButton(OverlayIconButton::Kind::more, false, QStringLiteral("更多"), this);
    more_->setObjectName(QStringLiteral("moreButton"));
    connect(more_, &QAbstractButton::clicked, this, &UserHomePage::openFriendSettings);
    // Comes after the buttons are made, because redraw uses more_ without a null test.
    redraw();
    detachTask(loadUserInfo());
}

UserHomePage::~UserHomePage() = default;

// Made when the first load ends: a tap shows the busy pane without paying
// for the profile it cannot show yet.
void UserHomePage::buildLoadedPane() {
    auto* loaded = new QWidget(states_);
    auto* loadedColumn = new QVBoxLayout(loaded);
    loadedColumn->setContentsMargins(0, 0, 0, 0);
    loadedColumn->setSpacing(0);
    QScrollArea* scroll = userPageScroll(loaded, bodyColumn_);
    // Starts without data; the redraw that builds the pane fills it right afterwards.
    header_ = new ProfileHeader({});
    bodyColumn_->addWidget(header_);
    bodyColumn_->addSpacing(int(scaledHeight(40)));
    // The moments row goes here (index 2) once there is one.
    bodyColumn_->addSpacing(int(scaledHeight(40)));
    bodyColumn_->addStretch(1);
    loadedColumn->addWidget(scroll, 1);
    bar_ = new ProfileActionBar(loaded);
    connect(bar_, &ProfileActionBar::addFriend, this, [this] { detachTask(addFriend()); });
    connect(bar_, &ProfileActionBar::sendMessage, this, &UserHomePage::sendMessage);
    loadedColumn->addWidget(bar_);
    // Becomes index 1 of the stack, behind the busy pane at 0. redraw switches by these numbers.
    states_->addWidget(loaded);
}

void UserHomePage::showBarState() {
    // Packs the three flags into one number to compare with the last one shown: a friend with a
    // request under way is 1 + 4 = 5. The bar is updated only when the number changes.
    const int state = (isFriend_ ? 1 : 0) | (isOfficial_ ? 2 : 0) | (isSending_ ? 4 : 0);
    if (state == barState_) return;
    barState_ = state;
    bar_->setState(isFriend_, isOfficial_, isSending_);
}

QString UserHomePage::profileUserId() const {
    // The profile's own id goes first, then its other spelling, and the id given to the
    // constructor only when the profile has neither.
    QString id = jsonText(profile_.value(QStringLiteral("id")));
    if (id.isEmpty()) id = jsonText(profile_.value(QStringLiteral("userId")));
    if (id.isEmpty()) id = inputUserId_;
    return id;
}

QString UserHomePage::displayName() const {
    const QString name = firstText(profile_, {"displayName", "name", "username"});
    return name.isEmpty() ? QStringLiteral("未知用户") : name;
}

QString UserHomePage::avatar() const {
    return firstText(profile_, {"avatarUrl", "avatar"});
}

QString UserHomePage::idText() const {
    return firstText(profile_, {"username", "id"});
}

void UserHomePage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const int inset = int(scaledHeight(8));
    const int side = int(AppSpacing::s12());
    // The buttons lie over the content, outside any layout, so they are placed by hand on each
    // resize. With a width of 400, a margin of 12 and a button 32 wide, the right one goes to x =
    // 356.
    if (back_) back_->move(side, inset);
    more_->move(width() - side - more_->width(), inset);
}

void UserHomePage::redraw() {
    // Must run before the index is set, since pane 1 does not exist until then. header_ doubles as
    // the sign that the pane has been built.
    if (!loading_ && !header_) buildLoadedPane();
    states_->setCurrentIndex(loading_ ? 0 : 1);
    // The content pane is a sibling of the buttons and would cover them if they were not raised.
    if (back_) back_->raise();
    more_->setVisible(isFriend_ && !loading_);
    more_->raise();
    if (loading_) return;
    // The gender is taken only from a JSON number; a text or a missing value gives 0.
    ProfileHeaderData shown{avatar(),
                            displayName(),
                            idText(),
                            profile_.value(QStringLiteral("gender")).isDouble()
                                ? int(profile_.value(QStringLiteral("gender")).toDouble())
                                : 0,
                            profile_.value(QStringLiteral("bio")).toString(),
                            firstText(profile_, {"peer_remark", "peerRemark"}),
                            coverUrl_,
                            true};
    // A redraw that changes nothing in them (moments arriving) neither lays out
    // nor repaints the header and the bar.
    if (!sameHeader(shown, header_->data())) header_->setData(std::move(shown));
    showBarState();
    const bool wantRow = isFriend_ && !isOfficial_ && !moments_.isEmpty();
    // The row cannot stay when it is no longer wanted or its posts differ from the current ones.
    // It is deleted at once, which also takes it out of the layout, so index 2 is free for its
    // successor.
    if (momentsRow_ && (!wantRow || momentsRow_->posts() != moments_)) {
        delete momentsRow_;
        momentsRow_ = nullptr;
    }
    if (wantRow && !momentsRow_) {
        momentsRow_ =
            new moments::MomentsPreviewRow(moments_, profileUserId(), displayName(), avatar());
        bodyColumn_->insertWidget(2, momentsRow_);
    }
    setAccessibleName(displayName());
    Q_EMIT redrawn();
}

QCoro::Task<void> UserHomePage::loadUserInfo() {
    QPointer<UserHomePage> self(this);
    if (!sync_) {
        // Without a session there is nothing to ask: the page shows the given map, or just the id,
        // and takes a given map to mean a friend.
        profile_ = input_.isEmpty() ? QJsonObject{{QStringLiteral("id"), inputUserId_}} : input_;
        isFriend_ = !input_.isEmpty();
        loading_ = false;
        redraw();
        Q_EMIT loaded();
        co_return;
    }
    const FriendApi api(sync_->api(), sync_->db());
    if (input_.isEmpty()) {
        const QString id = inputUserId_;
        // Both leave together; the user answer is taken first.
        auto userTask = api.getUser(id);
        auto checkTask = api.checkFriend(id);
        // Both answers are awaited before the page is tested, so neither task is abandoned
        // halfway.
        ApiResult user = co_await std::move(userTask);
        const ApiResult check = co_await std::move(checkTask);
        if (!self) co_return;
        if (!userResultOk(user)) {
            // A failed lookup is tried once more before falling back to local data.
            user = co_await api.getUser(id);
            if (!self) co_return;
        }
        if (!userResultOk(user)) {
            std::optional<store::Conversation> row;
            try {
                // The last resort is the stored conversation with this user, whose name and avatar
                // stand in for the server's profile. A database error counts as no conversation.
                row = co_await sync_->db().conversations().getConversationByPeer(id);
            } catch (...) {
                row.reset();
            }
            if (!self) co_return;
            if (row) {
                user.success = true;
                user.data = QJsonObject{
                    {QStringLiteral("id"), id},
                    {QStringLiteral("displayName"), row->peerUserName.value_or(QString())},
                    {QStringLiteral("avatarUrl"), row->peerUserAvatar.value_or(QString())}};
            }
        }
        loading_ = false;
        if (userResultOk(user)) {
            profile_ = user.data.toObject();
            isOfficial_ = isOfficialAccount(profile_.value(QStringLiteral("username")).toString(),
                                            profile_.value(QStringLiteral("bio")).toString());
        } else {
            // With nothing but the id, displayName falls back to "未知用户" and idText shows the id.
            profile_ = QJsonObject{{QStringLiteral("id"), id}};
        }
        // Judged apart from the profile: a failed check leaves the friend state and the
        // conversation id as they were, even when the user was found.
        if (check.success && check.data.isObject()) {
            const QJsonObject data = check.data.toObject();
            isFriend_ = data.value(QStringLiteral("isFriend")).toBool();
            const QString conversation = jsonText(data.value(QStringLiteral("conversationId")));
            conversationId_ =
                conversation.isEmpty() ? std::nullopt : std::optional<QString>(conversation);
        }
        // The preview's requests leave before the loaded state is laid out.
        std::optional<QCoro::Task<void>> preview;
        // A QCoro task starts running when it is called, so the requests go out here and the task
        // is kept to be awaited after the redraw. profile_ and isFriend_ have to be set by now, as
        // the loader takes the user id from them.
        if (isFriend_) preview.emplace(loadMomentsPreview());
        redraw();
        if (preview) co_await std::move(*preview);
        if (self) Q_EMIT loaded();
        co_return;
    }

    // A given map is taken as a friend's profile and shown before any request; the refresh below
    // only adds to it.
    profile_ = input_;
    isFriend_ = true;
    const QString conversation = input_.value(QStringLiteral("conversationId")).toString();
    if (!conversation.isEmpty()) conversationId_ = conversation;
    loading_ = false;
    redraw();
    QString id = jsonText(input_.value(QStringLiteral("id")));
    if (id.isEmpty()) id = jsonText(input_.value(QStringLiteral("userId")));
    if (!id.isEmpty()) {
        const ApiResult user = co_await api.getUser(id);
        if (!self) co_return;
        if (userResultOk(user)) {
            const QJsonObject data = user.data.toObject();
            // Merged key by key, not replaced: a key in the answer overwrites the given value,
            // while one it lacks, such as a remark, stays from the input.
            for (auto it = data.begin(); it != data.end(); ++it)
                profile_.insert(it.key(), it.value());
            isOfficial_ = isOfficialAccount(profile_.value(QStringLiteral("username")).toString(),
                                            profile_.value(QStringLiteral("bio")).toString());
            redraw();
        }
    }
    // Runs after the merge, so it sees the final id, and also when the refresh failed or there was
    // no id to ask for.
    co_await loadMomentsPreview();
    if (self) Q_EMIT loaded();
}

QCoro::Task<void> UserHomePage::loadMomentsPreview() {
    QPointer<UserHomePage> self(this);
    const QString id = profileUserId();
    if (id.isEmpty() || !sync_) co_return;
    // Lives in the coroutine's frame and so stays valid for the whole wait below.
    moments::MomentService service(sync_->api());
    const std::optional<moments::UserMomentsPreview> preview =
        co_await moments::loadUserMomentsPreview(service, id);
    // Without a result the earlier cover and moments stay as they are.
    if (!self || !preview) co_return;
    coverUrl_ = preview->coverUrl;
    moments_ = preview->moments;
    ++momentsLoads_;
    redraw();
}

QCoro::Task<void> UserHomePage::addFriend() {
    QPointer<UserHomePage> self(this);
    if (!sync_) co_return;
    const QPointer<QWidget> pageRef(this);
    const FriendApi friendApi(sync_->api(), sync_->db());
    // May be called after the page has closed, hence the test of `self`. Only the bar depends on
    // the sending flag, so it is refreshed alone, and only if the loaded pane has been built.
    std::function<void(bool)> onSending = [self](bool sending) {
        if (!self) return;
        self->isSending_ = sending;
        if (self->bar_) self->showBarState();
    };
    auto request = requestFriendFromPage(pageRef, friendApi, kRequestMaxLength, profileUserId(),
                                         std::move(onSending));
    co_await std::move(request);
}

QJsonObject UserHomePage::chatArguments() const {
    // Starts from the whole profile, so its other fields travel along; the inserts below replace
    // fields of the same name.
    QJsonObject args = profile_;
    QString id = conversationId_.value_or(QString());
    if (id.isEmpty()) id = jsonText(profile_.value(QStringLiteral("conversationId")));
    // With no known conversation the user's id takes its place: a profile with id "42" and no
    // conversation id gives "42" for both "id" and "conversationId".
    if (id.isEmpty()) id = jsonText(profile_.value(QStringLiteral("id")));
    args.insert(QStringLiteral("id"), id);
    args.insert(QStringLiteral("conversationId"), id);
    args.insert(QStringLiteral("peerId"), profileUserId());
    args.insert(QStringLiteral("peerUserId"), profileUserId());
    args.insert(QStringLiteral("name"), displayName());
    args.insert(QStringLiteral("avatar"), avatar());
    args.insert(QStringLiteral("type"), isOfficial_ ? 2 : 0);
    return args;
}

void UserHomePage::sendMessage() {
    openChatFromUserPage(this, chatArguments());
}

void UserHomePage::openFriendSettings() {
    // The button is hidden for users who are not friends; the test keeps the rule for direct calls
    // as well.
    if (!isFriend_) return;
    presentOrPush(this, new FriendSettingsPage(
                            FriendRef{profileUserId(), displayName(), avatar(), idText()}, sync_));
}

}  // namespace zelvora::contacts
