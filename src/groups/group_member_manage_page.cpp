/*
 * Shows the members of one group and lets the owner and admins change roles, mute, remove single
 * members or clean out inactive ones. The page holds the full member list; render() derives the
 * shown rows from it and hands them to the model, whose values the row delegate paints. Stored
 * rows fill the list until an answer from the socket replaces them. An action sends a frame and
 * leaves the rows alone; the success frame then makes the page ask for the members again. The
 * model points at the page's ticked ids, so both read one selection.
 */
#include "groups/group_member_manage_page.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "groups/group_dialogs.h"
#include "groups/group_page_bar.h"
#include "groups/group_pick_list.h"
#include "groups/group_socket.h"
#include "groups/group_values.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "render/page_factories.h"
#include "store/auxiliary_dao.h"
#include "store/database_service.h"
#include "sync/people.h"
#include "sync/sync_service.h"
#include "ui/alert_dialog.h"
#include "ui/helpers.h"
#include "ui/modal_layer.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/avatar_view.h"

namespace zelvora::groups {
namespace {

// A value of pressedRow_ that is neither a row (0 and up) nor "nothing pressed" (-1). It tells the
// release handler that the long press has already fired.
constexpr int kLongPressDone = -2;
// A month counts as 30 days, 2,592,000,000 ms. That is more than a 32-bit int holds, so the LL
// suffix makes the whole product 64-bit.
constexpr qint64 kMonthMs = 30LL * 24 * 3600 * 1000;
// kDefaultInactiveMonths must stay among these values, because the constructor looks it up in the
// box to choose the first entry.
const int kMonthChoices[] = {1, 2, 3, 6, 12};

// The id may be a JSON string or a number. A number becomes decimal text, the form the member rows
// use, so 42 matches a row with userId "42". Without a usable id the result is empty, and no row
// is taken for the viewer's own.
std::optional<QString> viewerIdOf(const sync::SyncService& sync) {
    const std::optional<QJsonObject> user = sync.currentUser();
    if (!user) return std::nullopt;
    const QJsonValue id = user->value(QStringLiteral("id"));
    if (id.isString()) return id.toString();
    if (id.isDouble()) return QString::number(id.toInteger());
    return std::nullopt;
}

// Paints a member row: the round avatar, the name, the role badge and, in
// cleanup mode, the tick (red when ticked).
class GroupMemberRowDelegate : public AvatarRowDelegate {
public:
    explicit GroupMemberRowDelegate(QListView* view)
        : AvatarRowDelegate(64, GroupMemberListModel::AvatarRole, view) {}
    // Lays the row out from both ends: x moves right past the avatar, right moves left past the
    // tick box, and the name and badge share what remains between them.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const AppPalette pal = paletteOf(qobject_cast<const QWidget*>(option.widget));
        beginRow(*p, option);
        const QRect r = option.rect;
        const int cy = r.center().y();
        int x = r.left() + 16;
        const QString name = index.data(Qt::DisplayRole).toString();
        const int a = 44;
        paintAvatar(*p, r, x, a, -1, name, index.data(GroupMemberListModel::AvatarRole).toString());
        x += a + 12;
        int right = r.right() - 16;
        if (index.data(GroupMemberListModel::CleanupRole).toBool()) {
            const bool ticked = index.data(GroupMemberListModel::TickedRole).toBool();
            const QRectF box(right - 20, cy - 10, 20, 20);
            if (ticked) {
                p->setPen(Qt::NoPen);
                p->setBrush(AppPalette::dangerRed());
                p->drawRoundedRect(box, 4, 4);
                p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p->drawPolyline(QPolygonF{QPointF(box.left() + 5, box.center().y()),
                                          QPointF(box.left() + 9, box.bottom() - 5),
                                          QPointF(box.right() - 4, box.top() + 5)});
            } else {
                p->setPen(QPen(pal.textHint(), 1.5));
                p->setBrush(Qt::NoBrush);
                // Half of the 1.5 pen width is taken off each side, so the outline stays within
                // the same 20 by 20 box that the ticked state fills.
                p->drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
            }
            // The 20 pixel box and a 12 pixel gap are taken from the space for name and badge.
            right -= 32;
        }
        p->setFont(option.font);
        const int role = index.data(GroupMemberListModel::RoleRole).toInt();
        int nameRight = right;
        QString badge;
        QColor badgeText, badgeFill;
        if (role == 2) {
            badge = QStringLiteral("群主");
            badgeText = QColor(0xF5, 0x8A, 0x07);
            badgeFill = QColor(0xFF, 0xF1, 0xDE);
        } else if (role == 1) {
            badge = QStringLiteral("管理员");
            badgeText = AppPalette::primaryBlue();
            badgeFill = QColor(0xE6, 0xF0, 0xFF);
        }
        // The badge follows the name directly instead of sitting at the row's edge, so both widths
        // must be known before anything is drawn.
        const int nameWidth = option.fontMetrics.horizontalAdvance(name);
        int badgeWidth = 0;
        if (!badge.isEmpty())
            badgeWidth = int(memberRoleBadgeRect(option.fontMetrics, badge, 0, 0).width());
        // The badge's room is set aside first, so a long name is cut and the badge stays whole. In
        // a 360 wide row from 0 without a tick, x is 72 and right is 343. With a 40 wide badge the
        // name may reach 295: a 100 wide name ends at 172 with the badge at 180, while a 300 wide
        // name is elided at 295 with the badge from 303 to 343.
        nameRight = std::min(right - (badgeWidth ? badgeWidth + 8 : 0), x + nameWidth);
        p->setPen(pal.textPrimary());
        // In a very narrow row nameRight can fall left of x; the width is then held at 0 instead
        // of going negative.
        p->drawText(
            QRect(x, r.top(), std::max(0, nameRight - x), r.height()), Qt::AlignVCenter,
            option.fontMetrics.elidedText(name, Qt::ElideRight, std::max(0, nameRight - x)));
        if (!badge.isEmpty()) {
            const QRectF pill = memberRoleBadgeRect(option.fontMetrics, badge, nameRight + 8, cy);
            p->setPen(Qt::NoPen);
            p->setBrush(badgeFill);
            p->drawRoundedRect(pill, 4, 4);
            p->setPen(badgeText);
            p->drawText(pill, Qt::AlignCenter, badge);
        }
        endRow(*p, option, index, x);
    }
};

}  // namespace

// The width depends on font and text alone, so the delegate can measure with left and centre at 0
// first and place the badge afterwards.
QRectF memberRoleBadgeRect(const QFontMetrics& fm, const QString& text, double left,
                           double centerY) {
    // The pill follows the row font, so a larger text step never clips it.
    const double h = std::max(20, fm.height() + 4);
    // Six pixels of padding on each side of the text. With a font height of 18 the pill is 22 high
    // and starts 11 above centerY; fonts of height 16 or less get the minimum of 20.
    return {left, centerY - h / 2, double(fm.horizontalAdvance(text) + 12), h};
}

// ---- model --------------------------------------------------------------------------

GroupMemberListModel::GroupMemberListModel(QObject* parent) : QAbstractListModel(parent) {}

// The rows are taken over, but the selection is only pointed to. The list behind the pointer must
// stay alive while the model reads it, and whoever changes it must call selectionChanged() or
// setRows() for the view to notice.
void GroupMemberListModel::setRows(QList<GroupMemberRow> rows, bool cleanup,
                                   const QStringList* selection) {
    beginResetModel();
    rows_ = std::move(rows);
    cleanup_ = cleanup;
    selection_ = selection;
    endResetModel();
}

void GroupMemberListModel::selectionChanged() {
    // An empty list has no first or last index to name, so nothing is sent. Otherwise the whole
    // range is reported, since the model is not told which ids changed.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
}

int GroupMemberListModel::rowCount(const QModelIndex& parent) const {
    // A list model has children only under the invalid root index; a row itself has none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant GroupMemberListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const GroupMemberRow& m = rows_.at(index.row());
    // Looks the id up in the live selection at each call, so no tick is stored in the rows.
    // Without a selection list every row counts as unticked.
    const auto ticked = [&] { return selection_ && selection_->contains(m.userId); };
    switch (role) {
        case Qt::DisplayRole:
            return m.shownName();
        // The badge is only painted, so the role is added to the spoken text here; otherwise a
        // screen reader would get the bare name.
        case Qt::AccessibleTextRole: {
            QString text = m.shownName();
            if (m.role == 2) text += QStringLiteral("，群主");
            if (m.role == 1) text += QStringLiteral("，管理员");
            return text;
        }
        case Qt::CheckStateRole:
            // An empty value, unlike Qt::Unchecked, says that the row has no check box at all
            // outside cleanup mode.
            if (!cleanup_) return {};
            return ticked() ? Qt::Checked : Qt::Unchecked;
        case UserIdRole:
            return m.userId;
        case RoleRole:
            return m.role;
        case TickedRole:
            return ticked();
        case CleanupRole:
            return cleanup_;
        case AvatarRole:
            return m.avatarUrl;
        default:
            return {};
    }
}

Qt::ItemFlags GroupMemberListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (cleanup_) f |= Qt::ItemIsUserCheckable;
    return f;
}

// ---- page ---------------------------------------------------------------------------

GroupMemberManagePage::GroupMemberManagePage(sync::SyncService& sync, const QString& conversationId,
                                             bool isAdmin, bool isOwner, int addFriendMode,
                                             QWidget* parent)
    : QWidget(parent),
      sync_(&sync),
      conversationId_(conversationId),
      isAdmin_(isAdmin),
      isOwner_(isOwner),
      addFriendMode_(addFriendMode),
      myUserId_(viewerIdOf(sync)) {
    setObjectName(QStringLiteral("GroupMemberManagePage"));
    setAccessibleName(QStringLiteral("群成员"));
    fillGroupPageBackground(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The zero is a placeholder; render() sets the real count.
    bar_ = new GroupPageBar(QStringLiteral("群成员 (0)"), this);
    connect(bar_, &GroupPageBar::backRequested, this, [this] { closeOwnPage(this); });
    cleanupButton_ = new QPushButton(QStringLiteral("清理"), bar_);
    cleanupButton_->setObjectName(QStringLiteral("cleanupButton"));
    cleanupButton_->setAccessibleName(QStringLiteral("清理不活跃成员"));
    cleanupButton_->setFlat(true);
    connect(cleanupButton_, &QPushButton::clicked, this, &GroupMemberManagePage::enterCleanup);
    bar_->addTrailing(cleanupButton_);
    removeButton_ = new QPushButton(bar_);
    removeButton_->setObjectName(QStringLiteral("removeButton"));
    removeButton_->setFlat(true);
    QPalette red = removeButton_->palette();
    red.setColor(QPalette::ButtonText, AppPalette::dangerRed());
    removeButton_->setPalette(red);
    connect(removeButton_, &QPushButton::clicked, this,
            &GroupMemberManagePage::confirmRemoveSelected);
    bar_->addTrailing(removeButton_);
    column->addWidget(bar_);

    cleanupBar_ = new QWidget(this);
    cleanupBar_->setObjectName(QStringLiteral("cleanupBar"));
    auto* cleanupRow = new QHBoxLayout(cleanupBar_);
    cleanupRow->setContentsMargins(16, 6, 16, 6);
    auto* monthLabel = new QLabel(QStringLiteral("未发言超过"), cleanupBar_);
    monthLabel->setTextFormat(Qt::PlainText);
    monthBox_ = new QComboBox(cleanupBar_);
    monthBox_->setObjectName(QStringLiteral("monthBox"));
    monthBox_->setAccessibleName(QStringLiteral("未发言超过"));
    monthLabel->setBuddy(monthBox_);
    // Each entry carries its month count as item data, so the handlers look up by number and do
    // not depend on the order or the label.
    for (int m : kMonthChoices) monthBox_->addItem(QStringLiteral("%1 个月").arg(m), m);
    monthBox_->setCurrentIndex(monthBox_->findData(inactiveMonths_));
    // activated fires for the user's choice only, not for setCurrentIndex(), so
    // setInactiveMonths() can move the box without calling itself again.
    connect(monthBox_, &QComboBox::activated, this, [this](int i) {
        setInactiveMonths(i < 0 ? kDefaultInactiveMonths : monthBox_->itemData(i).toInt());
    });
    cancelCleanup_ = new QPushButton(QStringLiteral("取消"), cleanupBar_);
    cancelCleanup_->setFlat(true);
    connect(cancelCleanup_, &QPushButton::clicked, this, &GroupMemberManagePage::leaveCleanup);
    selectAll_ = new QPushButton(QStringLiteral("全选"), cleanupBar_);
    selectAll_->setFlat(true);
    connect(selectAll_, &QPushButton::clicked, this, &GroupMemberManagePage::selectAll);
    cleanupRow->addWidget(monthLabel);
    cleanupRow->addWidget(monthBox_);
    cleanupRow->addStretch(1);
    cleanupRow->addWidget(cancelCleanup_);
    cleanupRow->addWidget(selectAll_);
    column->addWidget(cleanupBar_);

    model_ = new GroupMemberListModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("members"));
    list_->setAccessibleName(QStringLiteral("群成员"));
    list_->setModel(model_);
    list_->setItemDelegate(new GroupMemberRowDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    // The view's own selection is off because ticks live in selected_. The current index still
    // works and marks the row that the keyboard acts on.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses and the keyboard's context menu event reach the list, while mouse events reach
    // its viewport, so eventFilter() has to watch both objects.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { activateRow(index.row()); });
    // When the point lies on no row, the current row is used instead, if there is one.
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
        QModelIndex index = list_->indexAt(pos);
        if (!index.isValid()) index = list_->currentIndex();
        if (index.isValid()) openActions(index.row());
    });
    column->addWidget(list_, 1);
    empty_ = new QLabel(this);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setTextFormat(Qt::PlainText);
    // The list and this text have the same stretch, and render() shows exactly one of them, so
    // whichever is visible fills the page.
    column->addWidget(empty_, 1);

    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    // The row is copied before the mark replaces it. The mark is set even where no sheet is
    // offered, so holding a row for the full time does not end as a tap on it.
    connect(longPress_, &QTimer::timeout, this, [this] {
        const int row = pressedRow_;
        pressedRow_ = kLongPressDone;
        if (row >= 0) openActions(row);
    });

    // Draws the empty state first. The stored rows and the socket's answer then come in on their
    // own, and loadStoredMembers() gives way if the answer was quicker.
    render();
    [[maybe_unused]] auto stored = loadStoredMembers();
    requestMembers();
    connect(&sync, &sync::SyncService::groupEvents, this, &GroupMemberManagePage::onGroupEvent);
    // A member's new name or picture shows in the list at once.
    connect(&sync.people(), &sync::People::personChanged, this,
            [this](const sync::PersonChange& change) {
                bool any = false;
                for (GroupMemberRow& m : members_) {
                    if (m.userId != change.userId) continue;
                    // An unset field means that part did not change, so the row keeps its old
                    // value.
                    if (change.displayName) m.displayName = *change.displayName;
                    if (change.avatarUrl) m.avatarUrl = *change.avatarUrl;
                    any = true;
                }
                if (any) render();
            });
}

// Fills the list from the database while the socket's answer is on its way. A failed read is
// logged and leaves the page as it is, since the request does not depend on it.
QCoro::Task<void> GroupMemberManagePage::loadStoredMembers() {
    // The page may be closed while the read is suspended, so members may be touched after co_await
    // only once this pointer has been checked.
    QPointer<GroupMemberManagePage> self(this);
    QPointer<sync::SyncService> sync = sync_;
    if (!sync) co_return;
    QList<store::GroupMember> rows;
    try {
        rows = co_await sync->db().auxiliary().getGroupMembers(conversationId_);
    } catch (const std::exception& e) {
        debugLine(QStringLiteral("[Group]"),
                  QStringLiteral("getGroupMembers failed: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // Rows that are already there came from a newer answer, and the stored ones must not overwrite
    // them.
    if (!self || !members_.isEmpty()) co_return;
    QList<GroupMemberRow> stored;
    stored.reserve(rows.size());
    for (const store::GroupMember& m : rows) stored.append(memberRowFromStore(m));
    members_ = std::move(stored);
    render();
}

// Counts the request as open. onGroupEvent() lowers the count for each accepted answer and uses it
// to judge answers that name no group.
void GroupMemberManagePage::requestMembers() {
    if (!sync_ || conversationId_.isEmpty()) return;
    ++membersOutstanding_;
    GroupSocket(&sync_->socket()).requestGroupMembers(conversationId_);
}

// The viewer's own row outranks the flags given at construction, which may have aged. If the page
// was opened as admin and the row now says 0, the result is 0 and management is no longer offered.
// The flags count while the list is empty, the viewer's id is unknown, the viewer is not listed or
// the row came without a role.
int GroupMemberManagePage::myRole() const {
    const int fallback = isOwner_ ? 2 : isAdmin_ ? 1 : 0;
    if (!myUserId_ || members_.isEmpty()) return fallback;
    for (const GroupMemberRow& m : members_)
        if (m.userId == *myUserId_) return m.hasRole ? m.role : fallback;
    return fallback;
}

// Works on a copy, so members_ keeps its received order. Roles 0, 2, 0, 1 come out as 2, 1, 0, 0,
// with the two ordinary members still in their first order; a plain sort would not promise that.
QList<GroupMemberRow> GroupMemberManagePage::shownMembers() const {
    QList<GroupMemberRow> out;
    if (!cleanupMode_) {
        out = members_;
        std::stable_sort(
            out.begin(), out.end(),
            [](const GroupMemberRow& a, const GroupMemberRow& b) { return a.role > b.role; });
        return out;
    }
    // With 3 months the cutoff lies 90 days before now. Someone last active 91 days ago is listed,
    // someone exactly at the cutoff is not. A lastActiveAt of 0, as when the wire gave none, lies
    // before any present-day cutoff and so counts as inactive.
    const qint64 cutoff = Clock::current().nowMs() - qint64(inactiveMonths_) * kMonthMs;
    for (const GroupMemberRow& m : members_)
        if (m.role == 0 && m.lastActiveAt < cutoff) out.append(m);
    return out;
}

// Brings the list, title, buttons and empty text in line with the page's state. Call it after
// changing members_, cleanupMode_ or inactiveMonths_, as nothing else refreshes the shown rows.
void GroupMemberManagePage::render() {
    QList<GroupMemberRow> shown = shownMembers();
    // Must be read before the rows are moved into the model, which leaves this list without them.
    const bool empty = shown.isEmpty();
    // The keyboard stays on its member when the list is made again (a new
    // answer after an action), else near its old place.
    const QModelIndex current = list_->currentIndex();
    // Id and row number are copied out now, because the model reset in setRows() makes the old
    // index invalid.
    const QString currentId =
        current.isValid() ? current.data(GroupMemberListModel::UserIdRole).toString() : QString();
    const int currentRow = current.isValid() ? current.row() : -1;
    model_->setRows(std::move(shown), cleanupMode_, &selected_);
    // Looks for the same member first. If that member is gone, the old row number is used, limited
    // to the new end: row 7 in a list shrunk to 5 rows becomes row 4.
    if (currentRow >= 0 && model_->rowCount() > 0) {
        int row = std::min(currentRow, model_->rowCount() - 1);
        for (int r = 0; r < model_->rowCount(); ++r)
            if (!currentId.isEmpty() && model_->rowAt(r).userId == currentId) {
                row = r;
                break;
            }
        list_->setCurrentIndex(model_->index(row));
    }
    // Counts the whole group, also in cleanup mode where the list shows only a part of it.
    bar_->setTitle(QStringLiteral("群成员 (%1)").arg(members_.size()));
    cleanupBar_->setVisible(cleanupMode_);
    cleanupButton_->setVisible(!cleanupMode_ && canManage());
    removeButton_->setVisible(cleanupMode_ && !selected_.isEmpty());
    removeButton_->setText(QStringLiteral("移除 (%1)").arg(selected_.size()));
    removeButton_->setAccessibleName(removeButton_->text());
    list_->setVisible(!empty);
    empty_->setVisible(empty);
    empty_->setText(cleanupMode_ ? QStringLiteral("没有符合条件的成员")
                                 : QStringLiteral("暂无成员"));
}

// The right is checked again here because the role may have changed since the button was shown.
// Ticks start empty on each entry.
void GroupMemberManagePage::enterCleanup() {
    if (!canManage()) return;
    cleanupMode_ = true;
    selected_.clear();
    render();
}

void GroupMemberManagePage::leaveCleanup() {
    cleanupMode_ = false;
    selected_.clear();
    render();
}

// Zero or less falls back to the default. A count that the box does not offer still applies to the
// filter, and the box then keeps its old entry.
void GroupMemberManagePage::setInactiveMonths(int months) {
    inactiveMonths_ = months > 0 ? months : kDefaultInactiveMonths;
    const int at = monthBox_->findData(inactiveMonths_);
    if (at >= 0 && monthBox_->currentIndex() != at) monthBox_->setCurrentIndex(at);
    // A new cutoff can hide members who were ticked; clearing keeps them from being removed
    // unseen.
    selected_.clear();
    render();
}

// Adds to the ticks already set and never enters an id twice, so the number on the remove button
// stays right. Rows without an id cannot be named to the server and are left out.
void GroupMemberManagePage::selectAll() {
    for (const GroupMemberRow& m : shownMembers())
        if (!m.userId.isEmpty() && !selected_.contains(m.userId)) selected_.append(m.userId);
    model_->selectionChanged();
    render();
}

// removeOne() reports whether the id was there, so one call both unticks and decides whether to
// tick. Only the button and the ticks are refreshed, which spares a model reset and a new filter
// run for each tap.
void GroupMemberManagePage::toggleSelected(const QString& userId) {
    if (userId.isEmpty()) return;
    if (!selected_.removeOne(userId)) selected_.append(userId);
    removeButton_->setVisible(cleanupMode_ && !selected_.isEmpty());
    removeButton_->setText(QStringLiteral("移除 (%1)").arg(selected_.size()));
    removeButton_->setAccessibleName(removeButton_->text());
    model_->selectionChanged();
}

void GroupMemberManagePage::confirmRemoveSelected() {
    if (selected_.isEmpty()) return;
    auto* dialog =
        new ui::AlertDialog(QString(), QStringLiteral("确定移除 %1 名成员？").arg(selected_.size()),
                            QStringLiteral("取消"), QStringLiteral("确定移除"), true);
    dialog->setObjectName(QStringLiteral("RemoveMembersDialog"));
    auto* layer = new ui::ModalLayer(dialog);
    // A tap beside the dialog does not close it, but Escape does.
    layer->setBarrierDismissible(false);
    layer->setEscapeDismissible(true);
    QPointer<GroupMemberManagePage> self(this);
    connect(dialog, &ui::AlertDialog::answered, layer, [layer, self](bool ok) {
        // Once the layer is closed, a further answer is ignored, so the frame goes out at most
        // once.
        if (layer->isClosed()) return;
        layer->close(ok);
        if (!ok || !self || !self->sync_) return;
        // The ids are read when the answer comes, not when the dialog opens. Ticks and cleanup
        // mode stay until group_kick_inactive_success arrives.
        QJsonArray ids;
        for (const QString& id : self->selected_) ids.append(id);
        GroupSocket(&self->sync_->socket())
            .sendGroupFrame(QStringLiteral("group_kick_inactive"), self->conversationId_,
                            QJsonObject{{"userIds", ids}});
    });
    [[maybe_unused]] auto shown = ui::showModal(this, layer);
}

// In cleanup mode a tap only ticks. Otherwise it opens the profile, unless the row is the viewer's
// own, has no id, or the group's mode keeps ordinary members from it.
void GroupMemberManagePage::activateRow(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    const QString userId = model_->rowAt(row).userId;
    if (cleanupMode_) {
        toggleSelected(userId);
        return;
    }
    if (myUserId_ && userId == *myUserId_) return;
    // Modes 1 and 2 stop only viewers of role 0; the owner and admins pass on to the profile.
    if (myRole() == 0 && (addFriendMode_ == 1 || addFriendMode_ == 2)) {
        showToast(this, QStringLiteral("此群聊禁止添加其他人"), ui::AppToastType::info);
        return;
    }
    if (userId.isEmpty()) return;
    const auto& make = render::installedPage(&render::PageFactories::userHome, "userHome", this);
    if (!make) return;
    if (QWidget* page = make(userId)) presentOrPush(this, page);
}

bool GroupMemberManagePage::actionsOffered(int row) const {
    if (cleanupMode_ || row < 0 || row >= model_->rowCount()) return false;
    // The row's role may be at most 1, so the owner's row offers no actions to anyone. An admin
    // (1) gets the sheet for ordinary members and for admins.
    return myRole() >= 1 && model_->rowAt(row).role <= 1;
}

void GroupMemberManagePage::openActions(int row) {
    if (!actionsOffered(row)) return;
    // A copy, not a reference: an answer may replace the model's rows while the sheet is open, and
    // the buttons' actions run later still.
    const GroupMemberRow member = model_->rowAt(row);
    const QString userId = member.userId;
    const int role = member.role;
    auto* panel = new GroupSheetPanel;
    panel->setObjectName(QStringLiteral("MemberActionSheet"));
    panel->setAccessibleName(member.shownName());
    // The keyboard's action stands out; Enter takes it like Space.
    panel->setStyleSheet(QStringLiteral("QPushButton{border:none;border-radius:8px;}"
                                        "QPushButton:focus{background:%1;}")
                             .arg(paletteOf(this).hover().name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(16, qRound(scaledWidth(22)), 16, 16);
    auto* layer = new ui::BottomSheetLayer(panel);
    layer->setObjectName(QStringLiteral("MemberActionLayer"));
    QPointer<GroupMemberManagePage> self(this);
    const auto addAction = [&](const QString& text, const QString& name, bool destructive,
                               std::function<void()> action) {
        auto* button = new QPushButton(text, panel);
        button->setObjectName(name);
        button->setFlat(true);
        button->setAutoDefault(true);
        button->setMinimumHeight(44);
        if (destructive) {
            QPalette p = button->palette();
            p.setColor(QPalette::ButtonText, AppPalette::dangerRed());
            button->setPalette(p);
        }
        column->addWidget(button);
        // The layer closes before the action runs, and a second click finds it closed, so an
        // action runs at most once. An empty action, as for cancel, just closes.
        connect(button, &QPushButton::clicked, layer, [layer, action = std::move(action)] {
            if (layer->isClosed()) return;
            layer->close();
            if (action) action();
        });
        return button;
    };
    // Captures the guarded pointer instead of this, since the page or the service may be gone by
    // the time a button is clicked.
    const auto send = [self](const QString& type, const QJsonObject& fields) {
        if (!self || !self->sync_) return;
        GroupSocket(&self->sync_->socket()).sendGroupFrame(type, self->conversationId_, fields);
    };
    QPushButton* first = nullptr;
    // Only the owner may change admins. The frame carries the wanted state: for a member of role 1
    // isAdmin is false, for role 0 it is true.
    if (myRole() == 2) {
        first = addAction(role == 1 ? QStringLiteral("取消管理员") : QStringLiteral("设为管理员"),
                          QStringLiteral("adminAction"), false, [send, userId, role] {
                              send(QStringLiteral("group_set_admin"),
                                   QJsonObject{{"targetId", userId}, {"isAdmin", role != 1}});
                          });
    }
    const bool muted = member.isMuted;
    QPushButton* mute = addAction(muted ? QStringLiteral("解除禁言") : QStringLiteral("禁言"),
                                  QStringLiteral("muteAction"), false, [self, send, userId] {
                                      // The mute state is looked up again at the click, so the
                                      // frame turns round the state in the latest list, not the
                                      // one from when the sheet opened. A member no longer listed
                                      // counts as not muted.
                                      if (!self) return;
                                      bool now = false;
                                      for (const GroupMemberRow& m : self->members_)
                                          if (m.userId == userId) now = m.isMuted;
                                      send(QStringLiteral("group_mute_member"),
                                           QJsonObject{{"targetId", userId}, {"mute", !now}});
                                  });
    if (!first) first = mute;
    addAction(QStringLiteral("踢出 ") + member.shownName(), QStringLiteral("kickAction"), true,
              [send, userId] {
                  send(QStringLiteral("group_kick"), QJsonObject{{"targetId", userId}});
              });
    addAction(QStringLiteral("取消"), QStringLiteral("cancelAction"), false, {});
    [[maybe_unused]] auto shown = ui::showModal(this, layer);
    // The focus goes to the top action, which is the admin button for the owner and the mute
    // button for admins.
    first->setFocus(Qt::OtherFocusReason);
}

void GroupMemberManagePage::onGroupEvent(const QJsonObject& frame) {
    const QString type = frame.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("group_members_response")) {
        // The group id may come as a number, so it is turned into text before it is compared with
        // conversationId_.
        const QJsonValue idValue = frame.value(QStringLiteral("conversationId"));
        const QString id =
            idValue.isDouble() ? QString::number(idValue.toInteger()) : idValue.toString();
        if (!id.isEmpty() && id != conversationId_) return;
        // An answer naming no group is ours only while our request is open.
        if (id.isEmpty() && membersOutstanding_ <= 0) return;
        const QJsonValue data = frame.value(QStringLiteral("data"));
        // Without an array the frame is no usable answer: the list stays as it is and the request
        // still counts as open.
        if (!data.isArray()) return;
        // An answer that names this group is accepted even with no request open, so the count is
        // kept from going below zero.
        if (membersOutstanding_ > 0) --membersOutstanding_;
        const QJsonArray list = data.toArray();
        // The database gets the raw list and the page does not wait for the write; the rows shown
        // below come straight from the frame.
        if (sync_)
            sync_->fireAndForget(
                sync_->db().auxiliary().replaceGroupMembersFromWire(conversationId_, list));
        members_ = memberRowsFromWire(list);
        render();
        return;
    }
    if (type == QLatin1String("group_set_admin_success") ||
        type == QLatin1String("group_mute_member_success")) {
        // The row is not changed here; the fresh list brings the new role or mute state.
        requestMembers();
        return;
    }
    if (type == QLatin1String("group_kick_success") ||
        type == QLatin1String("group_kick_inactive_success")) {
        // Cleanup mode ends at once, while the removed members stay in the list until the
        // requested answer replaces it.
        requestMembers();
        cleanupMode_ = false;
        selected_.clear();
        render();
    }
}

// Adds the long press, the menu key and Enter or Space to the list. Returning true keeps an event
// from the view; everything else goes on as usual, so a short tap still ends in the view's clicked
// signal.
bool GroupMemberManagePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* e = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list_->indexAt(e->position().toPoint());
            if (e->button() == Qt::LeftButton && index.isValid()) {
                pressedRow_ = index.row();
                longPress_->start(kLongPressMs);
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // Stopped first, so a release before kLongPressMs cannot open the sheet afterwards.
            longPress_->stop();
            if (pressedRow_ == kLongPressDone) {
                // The long press opened the sheet: this release is no tap.
                pressedRow_ = -1;
                return true;
            }
            pressedRow_ = -1;
        }
    } else if (watched == list_ && event->type() == QEvent::ContextMenu &&
               static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        // Handled here with the current row instead of a position. The event ends here, so the
        // custom menu signal does not open a second sheet.
        if (list_->currentIndex().isValid()) openActions(list_->currentIndex().row());
        return true;
    } else if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* e = static_cast<QKeyEvent*>(event);
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
             e->key() == Qt::Key_Space) &&
            list_->currentIndex().isValid()) {
            activateRow(list_->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvora::groups
