/*
 * Shows the card of a person or group and offers the one action that fits: add as friend, send a
 * message, or none on the user's own card. The constructor builds all widgets, shows the first
 * state and starts a coroutine that finds out the relation. That coroutine fills the member flags,
 * the username and the conversation id, then calls showState, the single place where these fields
 * become visible. A click reads the same flags to choose between a friend request and a chat. The
 * coroutines check a guarded pointer after waiting, since the card may be closed meanwhile.
 */
#include "contacts/profile_card.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "contacts/contact_widgets.h"
#include "contacts/friend_api.h"
#include "contacts/profile_header.h"
#include "contacts/user_page_support.h"
#include "sync/sync_service.h"
#include "ui/accessibility.h"
#include "ui/chat_page_factory.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::contacts {
namespace {

QPushButton* cardActionButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QStringLiteral("cardAction"));
    b->setMinimumHeight(int(scaledHeight(48)));
    b->setFont(TextStyle{16, 500}.font());
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

}  // namespace

// Without a given service the current session is used. That may be null as well, so the later code
// tests sync_ before using it.
ProfileCard::ProfileCard(QJsonObject card, sync::SyncService* sync, QWidget* parent)
    : QWidget(parent), card_(std::move(card)), sync_(sync ? sync : currentSession()) {
    setObjectName(QStringLiteral("ProfileCard"));
    const bool group = card_.value(QStringLiteral("isGroup")).toBool();
    // The blue is painted, not set as the window colour: the views below
    // take a dark window colour for the dark theme.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    QWidget* header =
        contactPageHeader(this, group ? QStringLiteral("群聊名片") : QStringLiteral("个人名片"));
    // The header text must turn white to be readable on the painted blue. The label is looked up
    // by name and the step is skipped if there is none.
    if (auto* title = header->findChild<QLabel*>(QStringLiteral("title"))) {
        QPalette tp = title->palette();
        tp.setColor(QPalette::WindowText, Qt::white);
        title->setPalette(tp);
    }
    root->addWidget(header);

    auto* sheet = new RoundedPanel(this);
    sheet->setObjectName(QStringLiteral("cardSheet"));
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(int(AppSpacing::s24()), int(AppSpacing::s32()),
                               int(AppSpacing::s24()), int(AppSpacing::s24()));
    column->setSpacing(int(AppSpacing::s16()));
    const int side = int(scaledSquare(80));
    QString name = card_.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) name = QStringLiteral("未知");
    auto* avatar = new ui::PersonAvatar(name, card_.value(QStringLiteral("avatarUrl")).toString(),
                                        side, -1, sheet);
    avatar->setObjectName(QStringLiteral("cardAvatar"));
    column->addWidget(avatar, 0, Qt::AlignHCenter);
    auto* nameLabel = new QLabel(name, sheet);
    nameLabel->setObjectName(QStringLiteral("name"));
    nameLabel->setFont(TextStyle{20, 600}.font());
    nameLabel->setAlignment(Qt::AlignCenter);
    // The name is text from the card data; plain format keeps any markup in it from being
    // interpreted.
    nameLabel->setTextFormat(Qt::PlainText);
    column->addWidget(nameLabel);

    auto* idRow = new QHBoxLayout;
    auto* idLabel = new QLabel(QStringLiteral("ID"), sheet);
    idLabel->setFont(TextStyle{14, 500}.font());
    idValue_ = new QLabel(sheet);
    idValue_->setObjectName(QStringLiteral("idValue"));
    idValue_->setTextFormat(Qt::PlainText);
    idValue_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    idRow->addWidget(idLabel);
    idRow->addWidget(idValue_, 1);
    copy_ = new QPushButton(sheet);
    copy_->setObjectName(QStringLiteral("copyId"));
    copy_->setText(QStringLiteral("复制"));
    copy_->setAccessibleName(QStringLiteral("复制 ID"));
    copy_->setFlat(true);
    connect(copy_, &QPushButton::clicked, this, &ProfileCard::copyCardId);
    idRow->addWidget(copy_);
    column->addLayout(idRow);

    // The order in which the panes are added is fixed by showState: index 0 is the busy pane, 1
    // the note on one's own card, 2 the action button.
    actions_ = new QStackedWidget(sheet);
    actions_->addWidget(centredBusyPane(actions_));
    auto* selfText = new QLabel(QStringLiteral("这是你自己的名片"), actions_);
    selfText->setObjectName(QStringLiteral("selfText"));
    selfText->setAlignment(Qt::AlignCenter);
    actions_->addWidget(selfText);
    auto* buttonHolder = new QWidget(actions_);
    auto* buttonRow = new QHBoxLayout(buttonHolder);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    action_ = cardActionButton(buttonHolder);
    // The busy mark sits in a layout inside the button, so it stays centred where the label would
    // be while the text is empty.
    auto* inner = new QHBoxLayout(action_);
    busyMark_ = new BusyIndicator(action_);
    inner->addWidget(busyMark_, 0, Qt::AlignCenter);
    busyMark_->hide();
    buttonRow->addWidget(action_);
    actions_->addWidget(buttonHolder);
    connect(action_, &QPushButton::clicked, this, [this] {
        // The choice is made at click time, so one connection serves both roles of the button. The
        // sending flag stops a second request while one is under way.
        if (!isFriend_ && !isOfficial_) {
            if (!isSending_) detachTask(addFriend());
        } else {
            sendMessage();
        }
    });
    column->addWidget(actions_);
    column->addStretch(1);
    root->addWidget(sheet, 1);
    // The username is set before the first showState, so the id line is filled while the relation
    // is still loading.
    username_ = card_.value(QStringLiteral("username")).toString();
    showState();
    // This must come last, because the coroutine can reach showState and needs the widgets to
    // exist.
    detachTask(loadCardRelation());
}

ProfileCard::~ProfileCard() = default;

void ProfileCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::primaryBlue());
}

QString ProfileCard::cardUserId() const {
    return jsonText(card_.value(QStringLiteral("userId")));
}

// The username stands in for the id when there is one. The label and the copy action both use this
// method, so what is copied is what is shown.
QString ProfileCard::shownId() const {
    return username_.isEmpty() ? cardUserId() : username_;
}

void ProfileCard::showState() {
    idValue_->setText(shownId());
    // The order of the checks matters: loading hides everything else, and the user's own card wins
    // over friend or official status.
    if (loading_) {
        actions_->setCurrentIndex(0);
        return;
    }
    if (isSelf_) {
        actions_->setCurrentIndex(1);
        return;
    }
    actions_->setCurrentIndex(2);
    const bool add = !isFriend_ && !isOfficial_;
    // Sending dims the button only while it offers to add a friend; a button that sends messages
    // stays usable.
    const bool busyNow = add && isSending_;
    busyMark_->setVisible(busyNow);
    action_->setEnabled(!busyNow);
    if (busyNow) {
        action_->setText(QString());
        action_->setIcon(QIcon());
        action_->setAccessibleName(QStringLiteral("正在发送"));
    } else {
        action_->setText(add ? QStringLiteral("添加好友") : QStringLiteral("发送消息"));
        action_->setIcon(add ? QIcon(ui::iconPixmap(ui::glyph::personAdd, scaledSquare(20),
                                                    Qt::white, devicePixelRatioF()))
                             : QIcon());
        action_->setAccessibleName(action_->text());
    }
    QColor fill = AppPalette::primaryBlue();
    // The half-transparent fill survives in the style sheet because HexArgb writes the alpha
    // channel as well.
    if (busyNow) fill.setAlphaF(0.5);
    action_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:%2px;}")
            .arg(fill.name(QColor::HexArgb))
            .arg(int(AppRadius::r12())));
}

QCoro::Task<void> ProfileCard::loadCardRelation() {
    QPointer<ProfileCard> self(this);
    const QString userId = cardUserId();
    username_ = card_.value(QStringLiteral("username")).toString();
    // This closure uses the bare this pointer, so after a wait it may be called only once self has
    // been checked. Each path that finds the card alive ends in it, which takes the busy pane
    // away.
    auto finish = [this] {
        loading_ = false;
        showState();
        Q_EMIT relationLoaded();
    };
    if (userId.isEmpty()) {
        finish();
        co_return;
    }
    // The official check needs just the card data, so it also holds when there is no session to
    // ask.
    if (isOfficialAccount(username_, card_.value(QStringLiteral("bio")).toString()))
        isOfficial_ = true;
    // One's own card is recognised before any friend lookup, so no request is made for it; a
    // missing username comes from the session's user.
    if (sync_ && userId == signedInUserId(sync_)) {
        if (username_.isEmpty())
            username_ = sync_->currentUser()
                            .value_or(QJsonObject{})
                            .value(QStringLiteral("username"))
                            .toString();
        isSelf_ = true;
        finish();
        co_return;
    }
    if (!sync_) {
        finish();
        co_return;
    }
    const FriendApi api(sync_->api(), sync_->db());
    QVariantList friends;
    try {
        friends = co_await api.loadLocalFriends();
    } catch (...) {
        friends.clear();
    }
    if (!self) co_return;
    // The server is asked only when the local list is empty. A filled local list without this user
    // means "not a friend" and is not checked again.
    if (friends.isEmpty()) {
        const ApiResult list = co_await api.fetchFriendList();
        if (!self) co_return;
        if (list.success && list.data.isArray()) friends = list.data.toArray().toVariantList();
    }
    std::optional<QVariantMap> match;
    for (const QVariant& entry : friends) {
        const QVariantMap map = entry.toMap();
        QString id = map.value(QStringLiteral("userId")).toString();
        // The "id" field is used only when "userId" is absent; a "userId" that is present but
        // empty is kept and matches nothing, since the searched id is not empty here.
        if (!map.contains(QStringLiteral("userId")))
            id = map.value(QStringLiteral("id")).toString();
        if (id == userId) {
            match = map;
            break;
        }
    }
    isFriend_ = match.has_value();
    if (match) {
        if (username_.isEmpty()) username_ = match->value(QStringLiteral("username")).toString();
        // The answer is used just for the conversation id. If the call fails, the user still
        // counts as a friend and the chat opens under the user id.
        const ApiResult check = co_await api.checkFriend(userId);
        if (!self) co_return;
        if (check.success && check.data.isObject()) {
            const QString conversation =
                jsonText(check.data.toObject().value(QStringLiteral("conversationId")));
            if (!conversation.isEmpty()) conversationId_ = conversation;
        }
    }
    // This request is the last source for the username, after the card and the friend entry. If it
    // fails too, the user id is shown.
    if (username_.isEmpty()) {
        const ApiResult user = co_await api.getUser(userId);
        if (!self) co_return;
        if (user.success && user.data.isObject())
            username_ = user.data.toObject().value(QStringLiteral("username")).toString();
    }
    finish();
}

void ProfileCard::copyCardId() {
    const QString value = shownId();
    // An empty id leaves the clipboard as it was and shows no message.
    if (value.isEmpty()) return;
    QApplication::clipboard()->setText(value);
    showToast(this, QStringLiteral("已复制 ID"), ui::AppToastType::success);
}

QCoro::Task<void> ProfileCard::addFriend() {
    QPointer<ProfileCard> self(this);
    if (!sync_) co_return;
    const QPointer<QWidget> pageRef(this);
    const FriendApi friendApi(sync_->api(), sync_->db());
    // The callback may run after the card is gone, so it holds the guarded pointer and not this.
    // It sets the flag that both the button's look and the click guard depend on.
    std::function<void(bool)> onSending = [self](bool sending) {
        if (!self) return;
        self->isSending_ = sending;
        self->showState();
    };
    auto request = requestFriendFromPage(pageRef, friendApi, kRequestMaxLength, cardUserId(),
                                         std::move(onSending));
    // The friendApi object lives in this coroutine's frame, so it stays valid until the request
    // has ended. Nothing after the wait touches the card, so no further check is needed.
    co_await std::move(request);
}

QJsonObject ProfileCard::chatArguments() const {
    // With conversation "c7" and user "42", the chat gets "c7" as its id and "42" as its peer;
    // without a known conversation both are "42".
    const QString id = conversationId_.value_or(cardUserId());
    QString name = card_.value(QStringLiteral("name")).toString();
    if (name.isEmpty()) name = QStringLiteral("未知");
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("conversationId"), id},
        {QStringLiteral("peerId"), cardUserId()},
        {QStringLiteral("name"), name},
        {QStringLiteral("avatar"), card_.value(QStringLiteral("avatarUrl")).toString()},
        {QStringLiteral("type"), isOfficial_ ? 2 : 0}};
}

void ProfileCard::sendMessage() {
    openChatFromUserPage(this, chatArguments());
}

}  // namespace zelvora::contacts
