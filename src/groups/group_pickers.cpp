/*
 * Shows two bottom sheets over the group settings page: one picks the new owner, the other the
 * friends to invite. Both read the members from the page's state, build a list in a panel, wrap it
 * in a BottomSheetLayer and show that as a modal. A choice closes the sheet before anything is
 * sent, and a transfer also needs a confirm dialog. Page and sync layer are held in QPointers and
 * checked again later, since either can be gone once the user answers or a request returns.
 */
#include "groups/group_pickers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "groups/group_dialogs.h"
#include "groups/group_membership_frames.h"
#include "groups/group_pick_list.h"
#include "groups/group_settings_page.h"
#include "net/websocket_service.h"
#include "platform/log.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/friend_list_sync.h"
#include "sync/sync_service.h"
#include "ui/modal_layer.h"
#include "ui/toast.h"
#include "ui/tokens.h"

namespace zelvora::groups {
namespace {

const QString kNoNetworkText = QStringLiteral("网络连接失败，请检查网络后重试");

// The panel has no parent yet; the caller hands it to a BottomSheetLayer.
QWidget* pickerSheetPanel(const QString& name) {
    auto* panel = new GroupSheetPanel;
    panel->setObjectName(name);
    return panel;
}

// A transfer candidate: the round picture (a person icon while it loads or
// when it fails), the name on one line, a chevron; a divider between rows.
class TransferCandidateDelegate : public AvatarRowDelegate {
public:
    static constexpr int kAvatar = 44;
    // Qt::UserRole itself holds the row's user id, so the avatar url takes the next role.
    static constexpr int kAvatarRole = Qt::UserRole + 1;
    explicit TransferCandidateDelegate(QListView* view)
        : AvatarRowDelegate(64, kAvatarRole, view) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppPalette pal = paletteOf(qobject_cast<const QWidget*>(option.widget));
        beginRow(*p, option, /*hover=*/true);
        const QRect r = option.rect;
        const int cy = r.center().y();
        const int x = r.left() + 16;
        const QString name = index.data(Qt::DisplayRole).toString();
        paintAvatar(*p, r, x, kAvatar, -1, name, index.data(kAvatarRole).toString());
        const int textLeft = x + kAvatar + 12;
        const int chevron = 8;
        // Counted from the right edge: margin 16, chevron 8, gap 12, so the name ends 36 before
        // r.right().
        const int right = r.right() - 16 - chevron - 12;
        p->setFont(option.font);
        p->setPen(pal.textPrimary());
        p->drawText(
            QRect(textLeft, r.top(), std::max(0, right - textLeft), r.height()), Qt::AlignVCenter,
            option.fontMetrics.elidedText(name, Qt::ElideRight, std::max(0, right - textLeft)));
        p->setPen(QPen(pal.textHint(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const double cx = r.right() - 16 - chevron / 2.0;
        p->drawPolyline(
            QPolygonF{QPointF(cx - 2.5, cy - 5), QPointF(cx + 2.5, cy), QPointF(cx - 2.5, cy + 5)});
        endRow(*p, option, index, textLeft);
    }
};

// An empty nickname is passed over like a missing one, so the display name shows;
// GroupMemberRow::shownName() would keep the empty nickname.
QString memberShownName(const QVariantMap& member) {
    for (const char* key : {"myNickname", "displayName"}) {
        const QString v = member.value(QLatin1String(key)).toString();
        if (!v.isEmpty()) return v;
    }
    return {};
}

// When there is a body, only its own "success" field counts, and it must be a JSON boolean: a
// missing field, 1 or "true" is a failure. Without a body, the result's own flag decides.
bool answerSucceeded(const ApiResult& result) {
    const QJsonValue success = result.body.isEmpty() ? QJsonValue(result.success)
                                                     : result.body.value(QStringLiteral("success"));
    return success.isBool() && success.toBool();
}

// "确定 (N)": enabled, in the accent colour, only with a selection.
void refreshInviteConfirm(QPushButton* confirm, const PickListModel* model) {
    const qsizetype n = model->selection().size();
    confirm->setText(QStringLiteral("确定 (%1)").arg(n));
    confirm->setAccessibleName(confirm->text());
    confirm->setEnabled(n > 0);
    QPalette pal = confirm->palette();
    pal.setColor(QPalette::ButtonText,
                 n > 0 ? AppPalette::primaryBlue() : paletteOf(confirm).textHint());
    confirm->setPalette(pal);
}

}  // namespace

QString transferOwnerQuestion(const QString& name) {
    return QStringLiteral("确定要将群主转让给 \"") + name +
           QStringLiteral("\" 吗？此操作不可撤销。");
}

void showTransferOwnerPicker(GroupSettingsPage& page, sync::SyncService& sync) {
    const GroupSettingsState& state = page.state();
    // With no known own id this is empty, and every member that has an id stays a candidate.
    const QString me = state.myUserId().value_or(QString());
    QList<QVariantMap> candidates;
    for (const QVariant& v : state.members().toList()) {
        const QVariantMap member = v.toMap();
        if (member.value(QStringLiteral("userId")).toString() != me) candidates.append(member);
    }
    if (candidates.isEmpty()) {
        showToast(&page, QStringLiteral("暂无可转让成员"), ui::AppToastType::info);
        return;
    }
    QWidget* panel = pickerSheetPanel(QStringLiteral("TransferOwnerSheet"));
    panel->setAccessibleName(QStringLiteral("选择新群主"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, qRound(scaledWidth(22)), 0, 0);
    column->addWidget(groupSheetTitle(QStringLiteral("选择新群主"), panel));
    auto* list = new QListWidget(panel);
    list->setObjectName(QStringLiteral("candidates"));
    list->setAccessibleName(QStringLiteral("选择新群主"));
    list->setFrameShape(QFrame::NoFrame);
    list->setAutoFillBackground(false);
    list->viewport()->setAutoFillBackground(false);
    list->setMouseTracking(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setItemDelegate(new TransferCandidateDelegate(list));
    for (const QVariantMap& member : candidates) {
        // Giving the list to the constructor appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(memberShownName(member), list);
        item->setData(Qt::UserRole, member.value(QStringLiteral("userId")).toString());
        item->setData(TransferCandidateDelegate::kAvatarRole,
                      member.value(QStringLiteral("avatarUrl")).toString());
    }
    column->addWidget(list, 1);
    auto* layer = new ui::BottomSheetLayer(panel, kTransferSheetExtent);
    layer->setObjectName(QStringLiteral("TransferOwnerLayer"));
    QPointer<GroupSettingsPage> target(&page);
    QPointer<sync::SyncService> syncPtr(&sync);
    // Copied, because `state` refers into the page and the lambda below can run after the page is
    // gone.
    const QString conversationId = state.conversationId();
    QObject::connect(
        list, &QListWidget::itemActivated, layer,
        [layer, target, syncPtr, conversationId](QListWidgetItem* item) {
            // One click can arrive twice, as an activation and as the forwarded itemClicked; the
            // closed check lets only the first through.
            if (layer->isClosed() || !item) return;
            const QString userId = item->data(Qt::UserRole).toString();
            // Id and name are read before close(), since the item belongs to the sheet's list and
            // may go with it.
            const QString name = item->text();
            layer->close();
            if (!target) return;
            showGroupConfirmDialog(
                target, transferOwnerQuestion(name), [syncPtr, conversationId, userId] {
                    // Checked once more, as the session can end while the confirm dialog is open.
                    if (!syncPtr) return;
                    sendTransferOwner(GroupSocket(&syncPtr->socket()), conversationId, userId);
                });
        });
    // Whether a single click activates an item depends on the platform; forwarding the click makes
    // one enough everywhere.
    QObject::connect(list, &QListWidget::itemClicked, list, &QListWidget::itemActivated);
    [[maybe_unused]] auto shown = ui::showModal(&page, layer);
    // Gives the keyboard a row to start from; the list has at least one, as no candidates returned
    // early.
    list->setCurrentRow(0);
    list->setFocus(Qt::OtherFocusReason);
}

// What is needed from `page` is copied before the first co_await, because both parameters are
// references and may dangle after it. Stored friends come first; the sheet waits for the server
// only when the store yields none.
QCoro::Task<void> showInviteMemberPicker(GroupSettingsPage& page, sync::SyncService& sync) {
    QPointer<GroupSettingsPage> self(&page);
    QPointer<sync::SyncService> syncPtr(&sync);
    QStringList memberIds;
    for (const QVariant& v : page.state().members().toList())
        memberIds.append(v.toMap().value(QStringLiteral("userId")).toString());
    const QString conversationId = page.state().conversationId();
    QVariantList friends;
    try {
        friends = co_await sync.db().auxiliary().getFriends();
    } catch (const std::exception& e) {
        // A failed read is only logged: friends stays empty, so the fetch below takes over.
        debugLine(QStringLiteral("[Group]"),
                  QStringLiteral("loadLocalFriends failed: ") + QString::fromUtf8(e.what()));
    }
    if (!self || !syncPtr) co_return;
    if (friends.isEmpty()) {
        const ApiResult answer = co_await syncPtr->friendListSync().fetchFriendList();
        if (!self || !syncPtr) co_return;
        // A refused answer leaves friends empty and ends in the "暂无好友可邀请" toast.
        if (answerSucceeded(answer)) {
            const QJsonValue data =
                answer.body.isEmpty() ? answer.data : answer.body.value(QStringLiteral("data"));
            if (data.isArray()) friends = data.toArray().toVariantList();
        }
    } else {
        // The stored friends are shown without waiting; this fetch runs beside the sheet and its
        // answer is not put into it. The QPointer is a parameter and not a capture, because a
        // coroutine copies its parameters into its own frame, while captures die with this
        // temporary lambda.
        syncPtr->fireAndForget([](QPointer<sync::SyncService> s) -> QCoro::Task<void> {
            if (!s) co_return;
            [[maybe_unused]] const ApiResult r = co_await s->friendListSync().fetchFriendList();
        }(syncPtr));
    }
    if (!self || !syncPtr) co_return;
    if (friends.isEmpty()) {
        showToast(self, QStringLiteral("暂无好友可邀请"), ui::AppToastType::info);
        co_return;
    }

    QWidget* panel = pickerSheetPanel(QStringLiteral("InviteMemberSheet"));
    panel->setAccessibleName(QStringLiteral("邀请成员"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, qRound(scaledWidth(22)), 0, 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(qRound(scaledWidth(12)), 0, qRound(scaledWidth(12)), 0);
    // Balances the confirm button's minimum width of 60 on the other side, so the title stays
    // centred while the button is no wider.
    header->addSpacing(60);
    header->addWidget(groupSheetTitle(QStringLiteral("邀请成员"), panel), 1);
    auto* confirm = new QPushButton(panel);
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setFlat(true);
    confirm->setAutoDefault(true);  // Enter confirms like Space
    confirm->setMinimumWidth(60);
    header->addWidget(confirm);
    column->addLayout(header);
    auto* model = new PickListModel(panel);
    QList<PickFriend> rows;
    rows.reserve(friends.size());
    for (const QVariant& f : friends) rows.append(pickFriendOf(f.toMap()));
    // memberIds marks the friends who are already in the group; their rows show but cannot be
    // ticked.
    model->setFriends(std::move(rows), memberIds);
    auto* list = new PickListView(model, panel, /*avatarRadius=*/-1);
    list->setObjectName(QStringLiteral("friends"));
    list->setAccessibleName(QStringLiteral("好友"));
    column->addWidget(list, 1);
    // setFriends() emitted its signal before the connection below exists, so the button's first
    // state is set by hand.
    refreshInviteConfirm(confirm, model);
    QObject::connect(model, &PickListModel::selectionChanged, confirm,
                     [confirm, model] { refreshInviteConfirm(confirm, model); });
    auto* layer = new ui::BottomSheetLayer(panel, kInviteSheetExtent);
    layer->setObjectName(QStringLiteral("InviteMemberLayer"));
    QObject::connect(confirm, &QPushButton::clicked, layer,
                     [layer, model, self, syncPtr, conversationId] {
                         if (layer->isClosed() || model->selection().isEmpty()) return;
                         // A copy, because the model belongs to the panel and may go with the
                         // sheet once it closes.
                         const QStringList chosen = model->selection();
                         layer->close();
                         if (!syncPtr || !self) return;
                         // sendGroupInvite() returns nothing, so a missing channel has to be found
                         // here, before the success toast.
                         if (!syncPtr->socket().hasChannel()) {
                             showToast(self, kNoNetworkText, ui::AppToastType::error);
                             return;
                         }
                         sendGroupInvite(GroupSocket(&syncPtr->socket()), conversationId, chosen);
                         // Counts the ids that were picked; nothing here waits for a reply from
                         // the server.
                         showToast(self, QStringLiteral("已邀请 %1 人").arg(chosen.size()),
                                   ui::AppToastType::success);
                     });
    [[maybe_unused]] auto shown = ui::showModal(self, layer);
    // Row 0 exists, since an empty friend list has already returned above.
    list->setCurrentIndex(model->index(0));
    list->setFocus(Qt::OtherFocusReason);
}

}  // namespace zelvora::groups
