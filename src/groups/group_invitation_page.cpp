/*
 * Shows the group behind an invitation code and lets the user ask to join it or go to its chat.
 * The constructor builds three panes in one stack (loading, error, details) and starts the load,
 * which fetches the group, looks for it among the stored conversations and ends in showDetails or
 * showError. The button's text and action follow alreadyMember_ and applying_, so a change to
 * either flag must be followed by refreshAction. Both coroutines can outlive the page, so they
 * test a guarded pointer after a wait before touching members.
 */
#include "groups/group_invitation_page.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "contacts/contact_widgets.h"
#include "groups/group_page_bar.h"
#include "groups/invite_api.h"
#include "store/conversation_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/chat_page_factory.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::groups {
namespace {

constexpr int kInviteAvatarSize = 80;
constexpr int kInviteAvatarGrowMs = 300;

// Reads a field as text whether it arrives as a string or a number: "42" and 42 both give "42". A
// number with a fraction has no whole value for toInteger and comes out as "0". The fallback
// serves only when the field is missing or of another type; an empty string is returned as it is.
QString inviteTextOf(const QJsonObject& details, const char* key, const QString& fallback = {}) {
    const QJsonValue v = details.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    if (v.isDouble()) return QString::number(v.toInteger());
    return fallback;
}

// A rounded card in the palette's card colour.
QWidget* inviteCard(const QString& name, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(name);
    card->setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name, so the fill and the rounded corners stay on the card and
    // don't spread to the widgets inside it.
    card->setStyleSheet(QStringLiteral("#%1{background:%2;border-radius:12px;}")
                            .arg(name, paletteOf(parent).card().name()));
    return card;
}

QLabel* plainInviteLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Some of this text comes from the server; the plain format makes any markup in it show as
    // characters instead of being rendered.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

GroupInvitationPage::GroupInvitationPage(sync::SyncService& sync, const QString& inviteCode,
                                         QWidget* parent)
    : QWidget(parent), sync_(&sync), inviteCode_(inviteCode) {
    setObjectName(QStringLiteral("GroupInvitationPage"));
    setAccessibleName(QStringLiteral("群聊详情"));
    fillGroupPageBackground(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new GroupPageBar(QStringLiteral("群聊详情"), this);
    connect(bar, &GroupPageBar::backRequested, this, &GroupInvitationPage::leave);
    column->addWidget(bar);
    // The order in which panes are added to this stack sets the indexes used later: 0 is loading,
    // 1 is the error pane that showError selects and 2 is the details pane that showDetails
    // selects. Add a new pane at the end, or change those numbers too.
    states_ = new QStackedWidget(this);
    column->addWidget(states_, 1);

    auto* spinner = plainInviteLabel(QStringLiteral("加载中…"), states_);
    spinner->setObjectName(QStringLiteral("loading"));
    states_->addWidget(spinner);

    auto* errorPane = new QWidget(states_);
    auto* errorColumn = new QVBoxLayout(errorPane);
    errorColumn->addStretch(1);
    auto* mark = plainInviteLabel(QStringLiteral("!"), errorPane);
    mark->setFont(textStyle34Semibold().font());
    errorColumn->addWidget(mark);
    errorLabel_ = plainInviteLabel(QString(), errorPane);
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    QPalette red = errorLabel_->palette();
    red.setColor(QPalette::WindowText, AppPalette::dangerRed());
    errorLabel_->setPalette(red);
    mark->setPalette(red);
    errorColumn->addWidget(errorLabel_);
    auto* back = new QPushButton(QStringLiteral("返回"), errorPane);
    back->setObjectName(QStringLiteral("errorBack"));
    connect(back, &QPushButton::clicked, this, &GroupInvitationPage::leave);
    errorColumn->addWidget(back, 0, Qt::AlignCenter);
    // With the stretch of 1 above, this splits the spare height one to two: 300 spare pixels leave
    // 100 above the message and 200 below.
    errorColumn->addStretch(2);
    states_->addWidget(errorPane);

    auto* scroll = new QScrollArea(states_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    auto* body = new QWidget;
    auto* details = new QVBoxLayout(body);
    details->setContentsMargins(16, 16, 16, 16);
    details->setSpacing(12);
    const AppPalette pal = paletteOf(this);
    // The group: its picture, name and member count.
    QWidget* groupCard = inviteCard(QStringLiteral("groupCard"), body);
    auto* groupColumn = new QVBoxLayout(groupCard);
    groupColumn->setContentsMargins(16, 24, 16, 20);
    groupColumn->setSpacing(10);
    // The slot has no layout: showDetails sets the picture's geometry by hand. The fixed height
    // keeps the name and count below from moving while the picture grows.
    avatarSlot_ = new QWidget(groupCard);
    avatarSlot_->setFixedHeight(kInviteAvatarSize);
    groupColumn->addWidget(avatarSlot_);
    name_ = plainInviteLabel(QString(), groupCard);
    name_->setObjectName(QStringLiteral("groupName"));
    name_->setFont(textStyle34Semibold().font());
    groupColumn->addWidget(name_);
    auto* countRow = new QHBoxLayout;
    countRow->addStretch(1);
    auto* people = new QLabel(groupCard);
    people->setPixmap(ui::iconPixmap(ui::glyph::contacts, 16, pal.textHint(), devicePixelRatioF()));
    people->setAccessibleName(QStringLiteral("成员数"));
    countRow->addWidget(people);
    count_ = plainInviteLabel(QString(), groupCard);
    count_->setObjectName(QStringLiteral("memberCount"));
    // The helper turns wrapping on; the count has to stay on one line beside its icon.
    count_->setWordWrap(false);
    QPalette hint = count_->palette();
    hint.setColor(QPalette::WindowText, pal.textSecondary());
    count_->setPalette(hint);
    countRow->addWidget(count_);
    countRow->addStretch(1);
    groupColumn->addLayout(countRow);
    details->addWidget(groupCard);
    // The announcement, when there is one.
    announcementBox_ = inviteCard(QStringLiteral("announcementCard"), body);
    auto* announcementColumn = new QVBoxLayout(announcementBox_);
    announcementColumn->setContentsMargins(16, 12, 16, 14);
    auto* heading = new QLabel(QStringLiteral("群公告"), announcementBox_);
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(textStyle30().withWeight(600).font());
    announcementColumn->addWidget(heading);
    announcement_ = new QLabel(announcementBox_);
    announcement_->setObjectName(QStringLiteral("announcement"));
    announcement_->setTextFormat(Qt::PlainText);
    announcement_->setWordWrap(true);
    // Caps the announcement at five lines of its font, so a long one can't push the button far
    // down: a line spacing of 20 gives a limit of 100 pixels.
    announcement_->setMaximumHeight(announcement_->fontMetrics().lineSpacing() * 5);
    announcementColumn->addWidget(announcement_);
    details->addWidget(announcementBox_);
    // Who made the code.
    QWidget* inviterCard = inviteCard(QStringLiteral("inviterCard"), body);
    auto* inviterRow = new QHBoxLayout(inviterCard);
    inviterRow->setContentsMargins(16, 12, 16, 12);
    inviterRow->setSpacing(12);
    inviterAvatar_ = new ui::PersonAvatar(QString(), QString(), 40, -1, inviterCard);
    inviterAvatar_->setObjectName(QStringLiteral("inviterAvatar"));
    inviterRow->addWidget(inviterAvatar_);
    inviter_ = plainInviteLabel(QString(), inviterCard);
    inviter_->setObjectName(QStringLiteral("inviter"));
    inviter_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    inviterRow->addWidget(inviter_, 1);
    details->addWidget(inviterCard);
    details->addSpacing(8);
    action_ = new QPushButton(body);
    action_->setObjectName(QStringLiteral("action"));
    action_->setMinimumHeight(44);
    action_->setAutoDefault(true);
    action_->setCursor(Qt::PointingHandCursor);
    action_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:22px;"
                       "font-weight:600;}"
                       "QPushButton:disabled{background:%2;}"
                       "QPushButton:focus{border:2px solid %3;}")
            .arg(AppPalette::primaryBlue().name(), AppPalette::primaryBlue().lighter(150).name(),
                 AppPalette::primaryBlue().darker(140).name()));
    // One button serves both cases. The flag is read at the click and not here, because the load
    // settles it only after this connection is made.
    connect(action_, &QPushButton::clicked, this, [this] {
        if (alreadyMember_) {
            openExistingChat();
        } else if (sync_) {
            sync_->fireAndForget(applyToJoin());
        }
    });
    details->addWidget(action_);
    details->addStretch(1);
    scroll->setWidget(body);
    states_->addWidget(scroll);

    // A QCoro task starts when it is called and runs on after the returned object is dropped, so
    // nothing has to hold it. It runs inside the constructor up to its first wait, so every widget
    // it fills must exist by now. A rejected code reaches showError before the constructor
    // returns.
    [[maybe_unused]] auto load = loadInviteGroupInfo();
}

QCoro::Task<void> GroupInvitationPage::loadInviteGroupInfo() {
    // Both pointers live in the coroutine's own frame, since sync_ itself is gone if the page is
    // destroyed while a reply is pending.
    QPointer<GroupInvitationPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    // A code is one opaque segment of bounded size; anything else asks nothing.
    if (!sync || inviteCode_.isEmpty() || inviteCode_.size() > kInviteCodeMaxChars) {
        showError(QStringLiteral("获取群聊信息失败"));
        co_return;
    }
    const ApiResult result = co_await InviteApi(sync->api()).getGroupInviteInfo(inviteCode_);
    // The page or the service may have been destroyed during the request. The service is needed
    // again below for the database.
    if (!self || !sync) co_return;
    // A reply marked as successful but without data counts as a failure too. The server's own
    // message is preferred to the general one.
    if (!result.success || result.data.isUndefined() || result.data.isNull()) {
        showError(result.message.isEmpty() ? QStringLiteral("获取群聊信息失败") : result.message);
        co_return;
    }
    if (!result.data.isObject()) {
        showError(QStringLiteral("加载群聊信息失败"));
        co_return;
    }
    const QJsonObject details = result.data.toObject();
    QList<store::Conversation> stored;
    // Without the stored conversations membership can't be told, so a failed read ends in the
    // error pane instead of offering to join a group the user may already be in.
    try {
        stored = co_await sync->db().conversations().getConversations();
    } catch (const std::exception&) {
        if (self) showError(QStringLiteral("加载群聊信息失败"));
        co_return;
    }
    if (!self) co_return;
    // The server names the group: its id decides. Without one, the name does.
    const QString groupId = inviteTextOf(details, "conversationId");
    const QJsonValue nameValue = details.value(QStringLiteral("groupName"));
    for (const store::Conversation& c : stored) {
        // Rows of another type or with no type are passed over. So are rows without an id, because
        // openExistingChat can't open them.
        if (c.type.value_or(0) != 1 || c.id.isEmpty()) continue;
        // When the reply has an id, a shared name is not enough: id "g7" doesn't match a stored
        // "g9" even if both groups have the same name. On the name path the first stored match
        // wins, and a name that isn't a string matches nothing.
        const bool same =
            !groupId.isEmpty()
                ? c.id == groupId
                : nameValue.isString() && c.groupName.value_or(QString()) == nameValue.toString();
        if (same) {
            alreadyMember_ = true;
            existingId_ = c.id;
            break;
        }
    }
    showDetails(details);
}

// Fills the details pane and brings it to the front. alreadyMember_ and existingId_ must be
// settled before, as refreshAction reads the flag here. Call it once per page: every call adds
// another AvatarView to the slot.
void GroupInvitationPage::showDetails(const QJsonObject& details) {
    details_ = details;
    loading_ = false;
    const QString name = inviteTextOf(details, "groupName", QStringLiteral("Group"));
    name_->setText(name);
    // A count that is missing or not a number shows as 0.
    count_->setText(QString::number(details.value(QStringLiteral("memberCount")).toInteger()) +
                    QStringLiteral(" 人"));
    const QString announcement = inviteTextOf(details, "announcement");
    announcement_->setText(announcement);
    // Hiding the whole card takes its heading away too, and the layout closes the gap.
    announcementBox_->setVisible(!announcement.isEmpty());
    inviter_->setText(inviteTextOf(details, "generatorName") + QStringLiteral(" 邀请你加入该群聊"));
    inviterAvatar_->setSource(inviteTextOf(details, "generatorName"),
                              inviteTextOf(details, "generatorAvatarUrl"));
    auto* avatar = new ui::AvatarView(name, inviteTextOf(details, "groupAvatarUrl"),
                                      kInviteAvatarSize, -1, avatarSlot_);
    avatar->setObjectName(QStringLiteral("groupAvatar"));
    auto* grow = new QVariantAnimation(avatar);
    grow->setStartValue(0.8);
    grow->setEndValue(1.0);
    grow->setDuration(kInviteAvatarGrowMs);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    // Centres the picture in its slot at the given scale. In a slot 300 wide, 0.8 gives a side of
    // 64 at left 118 and top 8, and 1.0 gives 80 at left 110 and top 0. The slot's width is read
    // at each step, so a layout change during the growth is followed.
    const auto place = [this, avatar](double scale) {
        const int side = qRound(kInviteAvatarSize * scale);
        avatar->setGeometry((avatarSlot_->width() - side) / 2, (kInviteAvatarSize - side) / 2, side,
                            side);
    };
    connect(grow, &QVariantAnimation::valueChanged, avatar,
            [place](const QVariant& v) { place(v.toDouble()); });
    // Sets the first frame by hand, so the picture doesn't appear at its default geometry before
    // the animation's first step.
    place(0.8);
    avatar->show();
    grow->start(QAbstractAnimation::DeleteWhenStopped);
    refreshAction();
    states_->setCurrentIndex(2);
    // Sent last, so that a listener finds the flags, texts and visible pane already in their final
    // state.
    Q_EMIT loaded();
}

void GroupInvitationPage::showError(const QString& text) {
    loading_ = false;
    error_ = text;
    errorLabel_->setText(text);
    states_->setCurrentIndex(1);
    Q_EMIT loaded();
}

void GroupInvitationPage::refreshAction() {
    if (alreadyMember_) {
        action_->setText(QStringLiteral("已在群聊中，发消息"));
        action_->setEnabled(true);
    } else {
        action_->setText(applying_ ? QStringLiteral("申请中…") : QStringLiteral("申请入群"));
        // Disabled only while a request is running; after a failed one the same button serves for
        // another try.
        action_->setEnabled(!applying_);
    }
    action_->setAccessibleName(applying_ ? QStringLiteral("申请入群，正在申请") : action_->text());
}

QCoro::Task<void> GroupInvitationPage::applyToJoin() {
    // The method is public, so the disabled button alone can't prevent a second request; the flag
    // does.
    if (applying_ || !sync_) co_return;
    QPointer<GroupInvitationPage> self(this);
    applying_ = true;
    refreshAction();
    const ApiResult result = co_await InviteApi(sync_->api()).applyViaQr(inviteCode_);
    // The page may have been closed while the request ran; the outcome is then dropped without a
    // message.
    if (!self) co_return;
    applying_ = false;
    refreshAction();
    if (result.success) {
        // The toast goes to the window because leave() takes this page away. On failure the page
        // stays and carries the toast itself.
        QWidget* context = window();
        showToast(context, QStringLiteral("申请已发送，等待管理员审核"), ui::AppToastType::success);
        leave();
        co_return;
    }
    showToast(this, result.message.isEmpty() ? QStringLiteral("申请失败") : result.message,
              ui::AppToastType::error);
}

// Opens the stored chat in place of this page, so that going back from the chat doesn't return to
// the invitation. It does nothing unless the load found a match.
void GroupInvitationPage::openExistingChat() {
    if (existingId_.isEmpty()) return;
    ui::ChatRouteArgs args;
    args.conversation =
        QJsonObject{{"id", existingId_},
                    {"conversationId", existingId_},
                    {"name", inviteTextOf(details_, "groupName", QStringLiteral("Group"))},
                    {"avatar", inviteTextOf(details_, "groupAvatarUrl")},
                    {"type", 1}};
    Navigator* nav = Navigator::of(this);
    // Tested before the chat page is created, so that no widget is left without a place to go.
    if (!nav) return;
    QWidget* chat = ui::createChatPage(args);
    if (!chat) return;
    if (nav->top() == this) {
        nav->replace(slideRoute(chat));
    } else {
        // Another page covers this one: the chat goes on top of it and only this page is taken out
        // from below.
        nav->push(slideRoute(chat));
        nav->remove(this);
    }
}

void GroupInvitationPage::leave() {
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    // A reply to applyToJoin can arrive while another page is on top. A plain pop would then close
    // that page, so this one is removed by itself.
    if (nav->top() == this)
        nav->pop();
    else
        nav->remove(this);
}

}  // namespace zelvora::groups
