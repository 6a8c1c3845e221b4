#include "contacts/friend_requests_page.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "contacts/contact_widgets.h"
#include "contacts/friend_api.h"
#include "contacts/placeholder_avatar.h"
#include "net/websocket_service.h"
#include "sync/sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/helpers.h"
#include "ui/icons/icon_set.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/segmented_tabs.h"

namespace zelvora::contacts {
namespace {

bool requestValuePresent(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}

QString requestText(const QJsonValue& v) {
    if (v.isDouble()) return QString::number(v.toInteger(qint64(v.toDouble())));
    return v.toString();
}

// 0 or null pending, 1 accepted, 3 rejected for good, anything else rejected.
int requestStatus(const QJsonObject& request) {
    const QJsonValue status = request.value(QStringLiteral("status"));
    if (!requestValuePresent(status)) return 0;
    if (status.isDouble()) return int(status.toInteger(-1));
    bool ok = false;
    const int n = status.toString().toInt(&ok);
    return ok ? n : -1;
}

QList<DialogChoice> rejectChoices() {
    QList<DialogChoice> choices;
    choices.append(DialogChoice{QStringLiteral("取消"), QString(), false});
    choices.append(DialogChoice{QStringLiteral("单次拒绝"), QStringLiteral("reject"), false});
    choices.append(DialogChoice{QStringLiteral("永久拒绝"), QStringLiteral("permanent"), true});
    return choices;
}

QPushButton* requestButton(const QString& text, bool accent, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(TextStyle{13, 500}.font());
    b->setFixedHeight(int(std::lround(scaledHeight(30))));
    b->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:%1px;padding:0 14px;"
                                    "background:%2;color:%3;}"
                                    "QPushButton:focus{outline:none;border:2px solid #0272FC;}")
                         .arg(int(AppRadius::r8()))
                         .arg(accent ? QStringLiteral("#0272FC") : QStringLiteral("#EEF0F3"))
                         .arg(accent ? QStringLiteral("#FFFFFF") : QStringLiteral("#4B5563")));
    return b;
}

}  // namespace

FriendRequestsPage::FriendRequestsPage(sync::SyncService* sync, bool detailPane, QWidget* parent)
    : QWidget(parent), sync_(sync ? sync : currentSession()), detailPane_(detailPane) {
    setObjectName(QStringLiteral("FriendRequestsPage"));

    tabs_ = new ui::SegmentedTabs({QStringLiteral("待处理"), QStringLiteral("全部记录")});
    tabs_->setObjectName(QStringLiteral("requestTabs"));
    tabs_->setAccessibleName(QStringLiteral("好友请求"));
    // Inset from the page's edges like the rows below it.
    auto* tabsRow = new QHBoxLayout;
    tabsRow->setContentsMargins(int(AppSpacing::s16()), int(scaledHeight(6)),
                                int(AppSpacing::s16()), int(scaledHeight(6)));
    tabsRow->addWidget(tabs_);

    views_ = new QStackedWidget;
    for (int tab = 0; tab < 2; ++tab) {
        states_[tab] =
            new ListStates(contactEmptyState(ui::glyph::personAdd,
                                             tab == 0 ? QStringLiteral("暂无待处理的好友请求")
                                                      : QStringLiteral("暂无好友申请记录")),
                           views_);
        states_[tab]->rowList()->setObjectName(tab == 0 ? QStringLiteral("pendingList")
                                                        : QStringLiteral("historyList"));
        views_->addWidget(states_[tab]);
    }
    connect(tabs_, &ui::SegmentedTabs::currentChanged, views_, &QStackedWidget::setCurrentIndex);

    if (!detailPane_) {
        RoundedPanel* panel = contactPageFrame(this, QStringLiteral("新的朋友"));
        auto* column = new QVBoxLayout(panel);
        column->setContentsMargins(0, int(scaledHeight(4)), 0, int(AppRadius::r16() / 2));
        column->addLayout(tabsRow);
        column->addWidget(views_, 1);
    } else {
        applyContactPageBackground(this);
        auto* root = new QVBoxLayout(this);
        root->setContentsMargins(0, 0, 0, 0);
        root->setSpacing(0);
        auto* title = new QLabel(QStringLiteral("新的朋友"), this);
        title->setObjectName(QStringLiteral("title"));
        title->setFont(TextStyle{17, 600}.font());
        title->setContentsMargins(int(scaledWidth(16)), int(scaledHeight(14)), 0,
                                  int(scaledHeight(6)));
        root->addWidget(title);
        root->addLayout(tabsRow);
        root->addWidget(views_, 1);
    }
    showList(0);
    showList(1);

    detachTask(loadFriendRequests());
    detachTask(loadAllFriendRequests());
    if (sync_) {
        connect(sync_, &sync::SyncService::friendEvents, this, [this] {
            detachTask(loadFriendRequests());
            detachTask(loadAllFriendRequests());
        });
    }
}

FriendRequestsPage::~FriendRequestsPage() = default;

QString FriendRequestsPage::pendingBadgeText() const {
    return tabs_->segment(0)->badge();
}

QList<QWidget*> FriendRequestsPage::tiles(int tab) const {
    return states_[tab == 0 ? 0 : 1]->rowList()->rows();
}

QString FriendRequestsPage::statusLabel(const QJsonObject& request) {
    switch (requestStatus(request)) {
        case 0:
            return {};
        case 1:
            return QStringLiteral("已添加");
        case 3:
            return QStringLiteral("已永久拒绝");
        default:
            return QStringLiteral("已拒绝");
    }
}

QString FriendRequestsPage::senderName(const QJsonObject& request) {
    for (const char* key : {"fromUserDisplayName", "fromUserUsername"}) {
        const QJsonValue v = request.value(QLatin1String(key));
        if (requestValuePresent(v)) return requestText(v);
    }
    return QStringLiteral("未知用户");
}

QString FriendRequestsPage::senderAvatar(const QJsonObject& request) {
    const QJsonValue avatar = request.value(QStringLiteral("fromUserAvatarUrl"));
    if (requestValuePresent(avatar)) return resizedImageUrl(requestText(avatar));
    return placeholderAvatarUrl(requestText(request.value(QStringLiteral("fromUserId"))));
}

QWidget* FriendRequestsPage::makeTile(const QJsonObject& request) {
    auto* tile = new QWidget;
    tile->setObjectName(QStringLiteral("requestTile"));
    const QString name = senderName(request);
    tile->setAccessibleName(name);
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(int(AppSpacing::s16()), int(scaledHeight(10)), int(AppSpacing::s16()),
                            int(scaledHeight(10)));
    row->setSpacing(int(AppSpacing::s12()));
    const int side = int(std::lround(scaledWidth(40)));
    row->addWidget(new ui::PersonAvatar(name, senderAvatar(request), side, AppRadius::r8(), tile));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLabel = new QLabel(name, tile);
    nameLabel->setObjectName(QStringLiteral("name"));
    nameLabel->setFont(TextStyle{15, 500}.font());
    texts->addWidget(nameLabel);
    const QString message = requestText(request.value(QStringLiteral("message")));
    if (!message.isEmpty()) {
        auto* messageLabel = new ui::ElidedLabel(tile);
        messageLabel->setObjectName(QStringLiteral("message"));
        messageLabel->setText(message);
        messageLabel->setFont(TextStyle{13, 400}.font());
        QPalette mp = messageLabel->palette();
        mp.setColor(QPalette::WindowText, QColor(0x8A, 0x91, 0x9C));
        messageLabel->setPalette(mp);
        texts->addWidget(messageLabel);
    }
    row->addLayout(texts, 1);
    const QString status = statusLabel(request);
    const QString id = requestText(request.value(QStringLiteral("id")));
    if (status.isEmpty()) {
        auto* reject = requestButton(QStringLiteral("拒绝"), false, tile);
        reject->setObjectName(QStringLiteral("reject"));
        reject->setAccessibleName(QStringLiteral("拒绝") + name);
        auto* accept = requestButton(QStringLiteral("接受"), true, tile);
        accept->setObjectName(QStringLiteral("accept"));
        accept->setAccessibleName(QStringLiteral("接受") + name);
        QPointer<FriendRequestsPage> self(this);
        connect(reject, &QPushButton::clicked, this, [self, id] {
            if (self) detachTask(self->rejectRequest(id));
        });
        connect(accept, &QPushButton::clicked, this, [self, id] {
            if (self) detachTask(self->acceptRequest(id));
        });
        row->addWidget(reject);
        row->addWidget(accept);
    } else {
        auto* label = new QLabel(status, tile);
        label->setObjectName(QStringLiteral("status"));
        label->setFont(TextStyle{13, 500}.font());
        const int code = requestStatus(request);
        const QColor colour = code == 1   ? AppPalette::successGreen()
                              : code == 3 ? AppPalette::dangerRed()
                                          : QColor(0x9C, 0xA3, 0xAF);
        QPalette lp = label->palette();
        lp.setColor(QPalette::WindowText, colour);
        label->setPalette(lp);
        row->addWidget(label);
    }
    return tile;
}

void FriendRequestsPage::showList(int tab) {
    const bool loading = tab == 0 ? pendingLoading_ : historyLoading_;
    const QJsonArray& list = tab == 0 ? pending_ : history_;
    QList<QWidget*> tiles;
    for (const QJsonValue& v : list) tiles.append(makeTile(v.toObject()));
    states_[tab]->rowList()->setRows(tiles, int(scaledWidth(68)));
    states_[tab]->show(loading          ? ListStates::busy
                       : list.isEmpty() ? ListStates::empty
                                        : ListStates::list);
    if (tab == 0) {
        tabs_->segment(0)->setBadge(pending_.isEmpty() ? QString()
                                                       : QString::number(pending_.size()));
        tabs_->setAccessibleDescription(
            pending_.isEmpty() ? QString() : QStringLiteral("%1 个待处理").arg(pending_.size()));
    }
    Q_EMIT listsChanged();
}

QCoro::Task<void> FriendRequestsPage::loadFriendRequests() {
    QPointer<FriendRequestsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    pendingLoading_ = true;
    const ApiResult result = co_await FriendApi(sync->api(), sync->db()).getFriendRequests();
    if (!self) co_return;
    pendingLoading_ = false;
    if (result.success) {
        pending_ = result.data.isArray() ? result.data.toArray() : QJsonArray();
    } else {
        showToast(this,
                  result.message.isEmpty() ? QStringLiteral("获取好友请求失败") : result.message,
                  ui::AppToastType::error);
    }
    showList(0);
}

QCoro::Task<void> FriendRequestsPage::loadAllFriendRequests() {
    QPointer<FriendRequestsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    historyLoading_ = true;
    const ApiResult result = co_await FriendApi(sync->api(), sync->db()).getAllFriendRequests();
    if (!self) co_return;
    historyLoading_ = false;
    if (result.success) history_ = result.data.isArray() ? result.data.toArray() : QJsonArray();
    showList(1);
}

QCoro::Task<void> FriendRequestsPage::acceptRequest(QString requestId) {
    QPointer<FriendRequestsPage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const FriendApi api(sync->api(), sync->db());
    const ApiResult result = co_await api.acceptFriendRequest(requestId);
    if (!self) co_return;
    if (!result.success) {
        showToast(this, result.message.isEmpty() ? QStringLiteral("添加失败") : result.message,
                  ui::AppToastType::error);
        co_return;
    }
    showToast(this, QStringLiteral("已添加好友"), ui::AppToastType::success);
    if (!sync) co_return;
    co_await api.refreshFriendList();
    if (!self) co_return;
    auto pending = loadFriendRequests();
    auto history = loadAllFriendRequests();
    co_await std::move(pending);
    co_await std::move(history);
    if (!self || !sync) co_return;
    sync->notifyContactsChanged();
    // The new friend's conversation comes with a fresh list.
    sync->socket().send(QJsonObject{{QStringLiteral("type"), QStringLiteral("conversation_list")},
                                    {QStringLiteral("limit"), 20}});
}

QCoro::Task<void> FriendRequestsPage::rejectRequest(QString requestId) {
    QPointer<FriendRequestsPage> self(this);
    const QString choice = co_await showChoiceDialog(
        this, QStringLiteral("拒绝好友请求"), QStringLiteral("请选择拒绝方式"), rejectChoices());
    if (!self || choice.isEmpty()) co_return;
    const bool permanent = choice == QLatin1String("permanent");
    if (permanent) {
        const bool sure =
            co_await ui::showAlert(this, QStringLiteral("确认永久拒绝"),
                                   QStringLiteral("永久拒绝后对方将无法再向你发送好友请求，确定？"),
                                   QStringLiteral("取消"), QStringLiteral("确定"), true);
        if (!sure || !self) co_return;
    }
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    const ApiResult result =
        co_await FriendApi(sync->api(), sync->db()).rejectFriendRequest(requestId, permanent);
    if (!self) co_return;
    if (!result.success) {
        showToast(this, result.message.isEmpty() ? QStringLiteral("拒绝失败") : result.message,
                  ui::AppToastType::error);
        co_return;
    }
    detachTask(loadFriendRequests());
    detachTask(loadAllFriendRequests());
}

}  // namespace zelvora::contacts
