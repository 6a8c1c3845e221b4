#include "contacts/friend_settings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "contacts/contact_widgets.h"
#include "contacts/friend_api.h"
#include "contacts/share_card_page.h"
#include "moments/moments_api.h"
#include "platform/log.h"
#include "settings/settings_card.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/sync_service.h"
#include "ui/accessibility.h"
#include "ui/alert_dialog.h"
#include "ui/icons/icon_set.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::contacts {
namespace {

// A row of the settings cards: an icon on a tinted square, the title with a
// coloured subtitle under it, and a chevron (filled by setSettingsRowText).
TappableRow* settingsActionRow() {
    auto* row = new TappableRow;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(int(AppSpacing::s16()), int(scaledHeight(12)),
                               int(AppSpacing::s16()), int(scaledHeight(12)));
    layout->setSpacing(int(AppSpacing::s12()));
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("icon"));
    const int side = int(std::lround(scaledWidth(36)));
    icon->setFixedSize(side, side);
    icon->setAlignment(Qt::AlignCenter);
    ui::setDecorative(icon);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* t = new QLabel(row);
    t->setObjectName(QStringLiteral("title"));
    t->setFont(TextStyle{15, 500}.font());
    auto* s = new QLabel(row);
    s->setObjectName(QStringLiteral("subtitle"));
    s->setFont(TextStyle{12, 400}.font());
    texts->addWidget(t);
    texts->addWidget(s);
    layout->addLayout(texts, 1);
    layout->addWidget(rowChevron(row));
    return row;
}

// Fills (or refills) a settings row's icon and texts.
void setSettingsRowText(TappableRow* row, char32_t glyph, const QString& title,
                        const QString& subtitle, const QColor& colour) {
    auto* icon = row->findChild<QLabel*>(QStringLiteral("icon"));
    QColor tint = colour;
    tint.setAlpha(0x1F);
    icon->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:%2px;}")
                            .arg(tint.name(QColor::HexArgb))
                            .arg(int(AppRadius::r8())));
    icon->setPixmap(ui::iconPixmap(glyph, icon->width() * 0.55, colour, row->devicePixelRatioF()));
    row->findChild<QLabel*>(QStringLiteral("title"))->setText(title);
    auto* s = row->findChild<QLabel*>(QStringLiteral("subtitle"));
    s->setText(subtitle);
    QPalette sp = s->palette();
    sp.setColor(QPalette::WindowText, colour);
    s->setPalette(sp);
    row->setAccessibleText(title + QStringLiteral("，") + subtitle);
}

// A switch row: the title and the switch at the right.
QWidget* settingsSwitchRow(const QString& title, SwitchButton* toggle) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(int(AppSpacing::s16()), int(scaledHeight(12)),
                               int(AppSpacing::s16()), int(scaledHeight(12)));
    auto* label = new QLabel(title, row);
    label->setFont(TextStyle{15, 500}.font());
    label->setBuddy(toggle);
    layout->addWidget(label, 1);
    toggle->setParent(row);
    layout->addWidget(toggle);
    return row;
}

enum class ConfirmKind { block, unblock, remove };

// The text of a confirmation about the friend called `name`.
QString confirmationText(ConfirmKind kind, const QString& name) {
    switch (kind) {
        case ConfirmKind::block:
            return QStringLiteral("确定要拉黑「") + name +
                   QStringLiteral("」吗？\n拉黑后对方将无法向你发送消息。");
        case ConfirmKind::unblock:
            return QStringLiteral("确定要解除对「") + name +
                   QStringLiteral("」的拉黑吗？\n解除后对方可以重新向你发送消息。");
        case ConfirmKind::remove:
            break;
    }
    return QStringLiteral("确定要删除好友「") + name +
           QStringLiteral("」吗？\n删除后你们的聊天记录仍会保留。");
}

// The confirmation dialog of one destructive row: "取消" and its confirm button.
QCoro::Task<bool> askConfirmation(QWidget* context, ConfirmKind kind, const QString& name) {
    const QString text = confirmationText(kind, name);
    switch (kind) {
        case ConfirmKind::block:
            return ui::showAlert(context, QStringLiteral("拉黑好友"), text, QStringLiteral("取消"),
                                 QStringLiteral("拉黑"), true);
        case ConfirmKind::unblock:
            return ui::showAlert(context, QStringLiteral("解除拉黑"), text, QStringLiteral("取消"),
                                 QStringLiteral("确定"), false);
        case ConfirmKind::remove:
            break;
    }
    return ui::showAlert(context, QStringLiteral("删除好友"), text, QStringLiteral("取消"),
                         QStringLiteral("删除"), true);
}

QString blockDoneText(bool blocked) {
    return blocked ? QStringLiteral("已拉黑好友") : QStringLiteral("已解除拉黑");
}

}  // namespace

FriendSettingsPage::FriendSettingsPage(FriendRef friendRef, sync::SyncService* sync,
                                       QWidget* parent)
    : QWidget(parent), friend_(std::move(friendRef)), sync_(sync ? sync : currentSession()) {
    setObjectName(QStringLiteral("FriendSettingsPage"));
    applyContactPageBackground(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(contactPageHeader(this, QStringLiteral("好友设置")));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(content);
    centre->setContentsMargins(int(scaledWidth(4)), 0, int(scaledWidth(4)), 0);
    column_ = new QWidget(content);
    auto* cards = new QVBoxLayout(column_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(int(AppSpacing::s4()));

    hideMySwitch_ = new SwitchButton(QStringLiteral("不让他看我的朋友圈"));
    hideMySwitch_->setObjectName(QStringLiteral("hideMyMoments"));
    hideHisSwitch_ = new SwitchButton(QStringLiteral("不看他的朋友圈"));
    hideHisSwitch_->setObjectName(QStringLiteral("hideHisMoments"));
    connect(hideMySwitch_, &QAbstractButton::clicked, this, &FriendSettingsPage::onSwitch);
    connect(hideHisSwitch_, &QAbstractButton::clicked, this, &FriendSettingsPage::onSwitch);
    cards->addWidget(settings::settingsCard(
        {settingsSwitchRow(QStringLiteral("不让他看我的朋友圈"), hideMySwitch_),
         thinDivider(column_), settingsSwitchRow(QStringLiteral("不看他的朋友圈"), hideHisSwitch_)},
        column_));

    shareRow_ = settingsActionRow();
    shareRow_->setObjectName(QStringLiteral("shareCard"));
    setSettingsRowText(shareRow_, ui::glyph::chatBubbles, QStringLiteral("分享名片"),
                       QStringLiteral("将对方名片转发给其他人"), AppPalette::primaryBlue());
    connect(shareRow_, &TappableRow::tapped, this, &FriendSettingsPage::openShareCard);
    cards->addWidget(settings::settingsCard({shareRow_}, column_));

    deleteRow_ = settingsActionRow();
    deleteRow_->setObjectName(QStringLiteral("deleteFriend"));
    setSettingsRowText(deleteRow_, ui::glyph::xmark, QStringLiteral("删除好友"),
                       QStringLiteral("删除后聊天记录仍会保留"), AppPalette::dangerRed());
    connect(deleteRow_, &TappableRow::tapped, this, [this] { detachTask(confirmDelete()); });
    blockRow_ = settingsActionRow();
    blockRow_->setObjectName(QStringLiteral("blockFriend"));
    connect(blockRow_, &TappableRow::tapped, this,
            [this] { detachTask(blocked_ ? confirmUnblock() : confirmBlock()); });
    cards->addWidget(
        settings::settingsCard({deleteRow_, thinDivider(column_), blockRow_}, column_));
    cards->addStretch(1);

    centre->addWidget(column_, 1, Qt::AlignHCenter);
    scroll->setWidget(content);
    root->addWidget(scroll, 1);
    showState();

    detachTask(loadFriendMomentsPrivacy());
    detachTask(refreshFriendStatus());
}

FriendSettingsPage::~FriendSettingsPage() = default;

void FriendSettingsPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    column_->setMaximumWidth(isWideLayout(this) ? kMaxColumnWidth : QWIDGETSIZE_MAX);
}

void FriendSettingsPage::showState() {
    hideMySwitch_->setChecked(hideMy_);
    hideHisSwitch_->setChecked(hideHis_);
    if (blocked_)
        setSettingsRowText(blockRow_, ui::glyph::person, QStringLiteral("解除拉黑"),
                           QStringLiteral("解除后对方可重新发送消息"), AppPalette::primaryBlue());
    else
        setSettingsRowText(blockRow_, ui::glyph::person, QStringLiteral("拉黑好友"),
                           QStringLiteral("拉黑后对方无法向你发送消息"), AppPalette::dangerRed());
    Q_EMIT stateChanged();
}

QCoro::Task<void> FriendSettingsPage::loadFriendMomentsPrivacy() {
    QPointer<FriendSettingsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const moments::RelationSetting r =
        co_await moments::getRelationSetting(sync->api(), friend_.userId);
    if (!self || saving_) co_return;  // a change made meanwhile wins
    hideMy_ = savedHideMy_ = r.hideMyMoments;
    hideHis_ = savedHideHis_ = r.hideHisMoments;
    showState();
}

QCoro::Task<void> FriendSettingsPage::refreshFriendStatus() {
    QPointer<FriendSettingsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const ApiResult r = co_await FriendApi(sync->api(), sync->db()).checkFriend(friend_.userId);
    if (!self || !r.data.isObject()) co_return;
    const QJsonValue blockedAt = r.data.toObject().value(QStringLiteral("blockedAt"));
    blocked_ = !blockedAt.isUndefined() && !blockedAt.isNull();
    showState();
}

void FriendSettingsPage::onSwitch() {
    hideMy_ = hideMySwitch_->isChecked();
    hideHis_ = hideHisSwitch_->isChecked();
    detachTask(saveFriendMomentsPrivacy());
}

QCoro::Task<void> FriendSettingsPage::saveFriendMomentsPrivacy() {
    if (saving_) {
        // Sent once the save on its way has answered, with the values of then.
        saveAgain_ = true;
        co_return;
    }
    QPointer<FriendSettingsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    saving_ = true;
    bool ok = false;
    do {
        saveAgain_ = false;
        const bool hideMy = hideMy_;
        const bool hideHis = hideHis_;
        ok = co_await moments::updateRelationSetting(sync->api(), friend_.userId, hideMy, hideHis);
        if (!self) co_return;
        if (ok) {
            savedHideMy_ = hideMy;
            savedHideHis_ = hideHis;
        } else if (!saveAgain_) {
            // The switches show what the server holds, not what was refused.
            hideMy_ = savedHideMy_;
            hideHis_ = savedHideHis_;
            showState();
        }
    } while (saveAgain_ && sync);
    saving_ = false;
    if (ok)
        showToast(this, QStringLiteral("隐私设置已更新"), ui::AppToastType::success);
    else
        showToast(this, QStringLiteral("设置更新失败"), ui::AppToastType::error);
    Q_EMIT stateChanged();
}

void FriendSettingsPage::openShareCard() {
    presentAdaptive(this, new ShareCardPage(ShareCard{friend_.userId, friend_.name,
                                                      friend_.avatarUrl, friend_.username, false},
                                            sync_.data()));
}

QCoro::Task<void> FriendSettingsPage::confirmBlock() {
    QPointer<FriendSettingsPage> self(this);
    const bool sure = co_await askConfirmation(this, ConfirmKind::block, friend_.name);
    if (!sure || !self) co_return;
    co_await runBlockChange(true);
}

QCoro::Task<void> FriendSettingsPage::confirmUnblock() {
    QPointer<FriendSettingsPage> self(this);
    const bool sure = co_await askConfirmation(this, ConfirmKind::unblock, friend_.name);
    if (!sure || !self) co_return;
    co_await runBlockChange(false);
}

QCoro::Task<void> FriendSettingsPage::runBlockChange(bool block) {
    QPointer<FriendSettingsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const FriendApi api(sync->api(), sync->db());
    ApiResult r;
    if (block)
        r = co_await api.blockFriend(friend_.userId);
    else
        r = co_await api.unblockFriend(friend_.userId);
    if (!self) co_return;
    if (!r.success) {
        showToast(this, r.message.isEmpty() ? QStringLiteral("操作失败") : r.message,
                  ui::AppToastType::error);
        co_return;
    }
    blocked_ = block;
    showState();
    if (sync) sync->notifyContactsChanged();
    showToast(this, blockDoneText(block), ui::AppToastType::success);
}

QCoro::Task<void> FriendSettingsPage::confirmDelete() {
    QPointer<FriendSettingsPage> self(this);
    const bool sure = co_await askConfirmation(this, ConfirmKind::remove, friend_.name);
    if (!sure || !self) co_return;
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const ApiResult r = co_await FriendApi(sync->api(), sync->db()).deleteFriend(friend_.userId);
    if (!self) co_return;
    if (!r.success) {
        showToast(this, r.message.isEmpty() ? QStringLiteral("删除失败") : r.message,
                  ui::AppToastType::error);
        co_return;
    }
    if (!sync) co_return;
    try {
        // The row leaves the friends table before anyone is told.
        const QStringList gone{friend_.userId};
        co_await sync->db().auxiliary().deleteFriends(gone);
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[DB]"),
                QStringLiteral("friend row not removed: ") + QString::fromUtf8(e.what()));
    }
    if (sync) sync->notifyContactsChanged();
    if (!self) co_return;
    showToast(this, QStringLiteral("已删除好友"), ui::AppToastType::success);
    // The page's way back to where the user started: the pane's first page,
    // or the navigator's first route.
    leaveToRoot(this);
}

}  // namespace zelvora::contacts
