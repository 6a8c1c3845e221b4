/*
 * Lists friends to tick, with a name filter and an animated tick. The model keeps the full list
 * plus the indices of the rows that pass the filter; the selection is held as ids, so it survives
 * filtering. A click or key reaches toggle(), whose dataChanged carries TickedRole; the view takes
 * that as the cue to animate, and the delegate asks the view for the tick's progress on each
 * paint. AvatarRowDelegate is the shared base that also repaints rows when their pictures arrive.
 */
#include "groups/group_pick_list.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/helpers.h"
#include "ui/network_image_loader.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"
#include "ui/widgets/tick_box.h"

namespace zelvora::groups {
namespace {

// A key that is present wins even when its text is empty; only a missing or null value falls
// through to the second key.
QString firstTextOf(const QVariantMap& map, const char* a, const char* b) {
    const QVariant first = map.value(QLatin1String(a));
    if (first.isValid() && !first.isNull()) return first.toString();
    const QVariant second = map.value(QLatin1String(b));
    if (second.isValid() && !second.isNull()) return second.toString();
    return {};
}

}  // namespace

PickFriend pickFriendOf(const QVariantMap& map) {
    return {firstTextOf(map, "userId", "id"), firstTextOf(map, "displayName", "name"),
            firstTextOf(map, "avatarUrl", "avatar")};
}

PickListModel::PickListModel(QObject* parent) : QAbstractListModel(parent) {}

// Starts afresh: the filter is dropped, every row shows and the ticks are cleared.
// selectionChanged goes out after the reset has ended, so a listener reads the model in its new
// state.
void PickListModel::setFriends(QList<PickFriend> friends, QStringList inGroup) {
    beginResetModel();
    friends_ = std::move(friends);
    inGroup_ = QSet<QString>(inGroup.begin(), inGroup.end());
    shown_.clear();
    shown_.reserve(friends_.size());
    for (int i = 0; i < friends_.size(); ++i) shown_.append(i);
    selection_.clear();
    endResetModel();
    Q_EMIT selectionChanged();
}

// Rebuilds the shown rows from the full list. Ticks are kept, also for friends the filter hides,
// so selection() can hold ids that have no visible row. With the names Anna, Bob, Hanna and the
// text " AN ", the needle is "an" and shown_ becomes 0, 2.
void PickListModel::setFilter(const QString& text) {
    const QString needle = text.trimmed().toLower();
    beginResetModel();
    shown_.clear();
    for (int i = 0; i < friends_.size(); ++i)
        if (needle.isEmpty() || friends_.at(i).name.toLower().contains(needle)) shown_.append(i);
    endResetModel();
}

// Takes a row of the filtered list, which must be in range: QList::at() does not accept any other,
// so callers check first.
const PickFriend& PickListModel::friendAt(int row) const {
    return friends_.at(shown_.at(row));
}

// A row out of range counts as inert, which lets toggle() take -1 without a check of its own.
bool PickListModel::isInert(int row) const {
    if (row < 0 || row >= shown_.size()) return true;
    const PickFriend& f = friendAt(row);
    return f.id.isEmpty() || inGroup_.contains(f.id);
}

bool PickListModel::toggle(int row) {
    if (isInert(row)) return false;
    const QString id = friendAt(row).id;
    // Unticking removes the id and ticking appends it, which keeps the order of ticking: tick A,
    // tick B, untick A, tick A gives B, A.
    if (!selection_.removeOne(id)) selection_.append(id);
    const QModelIndex at = index(row);
    // PickListView::dataChanged looks for TickedRole in these roles; without it the tick would
    // jump to its end state instead of moving.
    Q_EMIT dataChanged(at, at, {TickedRole, Qt::CheckStateRole});
    Q_EMIT selectionChanged();
    return true;
}

int PickListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant PickListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_.size()) return {};
    const PickFriend& f = friendAt(index.row());
    // The group's ids may include an empty one, and a friend without an id must not be announced
    // as a member.
    const bool inGroup = inGroup_.contains(f.id) && !f.id.isEmpty();
    switch (role) {
        case Qt::DisplayRole:
            return f.name;
        case Qt::AccessibleTextRole:
            return inGroup ? QString(f.name + QStringLiteral("，已在群中")) : f.name;
        case Qt::CheckStateRole:
            // An empty value means no check box at all, rather than one that is unticked.
            if (isInert(index.row())) return {};
            return selection_.contains(f.id) ? Qt::Checked : Qt::Unchecked;
        case IdRole:
            return f.id;
        case AvatarRole:
            return f.avatarUrl;
        case InertRole:
            return isInert(index.row());
        case TickedRole:
            return selection_.contains(f.id);
        default:
            return {};
    }
}

Qt::ItemFlags PickListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (isInert(index.row())) return Qt::NoItemFlags;  // read as unavailable
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

AvatarRowDelegate::AvatarRowDelegate(int rowHeight, int avatarRole, QAbstractItemView* view)
    : QStyledItemDelegate(view), rowHeight_(rowHeight), avatarRole_(avatarRole), view_(view) {
    // Only the rows on screen that show the picture are repainted.
    const auto settled = [this](const QString& url) { repaintRowsShowing(url); };
    ui::NetworkImageLoader& loader = ui::NetworkImageLoader::instance();
    // The loader is a single shared object, so passing this as the context is what ends both
    // connections with the delegate.
    connect(&loader, &ui::NetworkImageLoader::pictureReady, this, settled);
    connect(&loader, &ui::NetworkImageLoader::pictureFailed, this, settled);
}

// Walks from the row at the viewport's top edge to the first row below its bottom, so the cost
// follows the rows on screen and not the length of the list. When no row lies at the top edge, the
// walk starts at row 0.
void AvatarRowDelegate::repaintRowsShowing(const QString& url) const {
    QAbstractItemView* view = view_;
    if (!view || !view->model()) return;
    const QAbstractItemModel* model = view->model();
    QWidget* port = view->viewport();
    const QRect shown = port->rect();
    const QModelIndex top = view->indexAt(QPoint(shown.center().x(), shown.top()));
    for (int row = top.isValid() ? top.row() : 0; row < model->rowCount(); ++row) {
        const QModelIndex at = model->index(row, 0);
        const QRect r = view->visualRect(at);
        if (r.top() > shown.bottom()) break;
        // The signal's url is compared with the resized form of the row's url, not with the url as
        // the model stores it.
        if (r.intersects(shown) && resizedImageUrl(at.data(avatarRole_).toString()) == url)
            port->update(r);
    }
}

QSize AvatarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), rowHeight_};
}

// The save() here is undone by the restore() in endRow(), so a paint() must call both; returning
// between them would leave the painter's state on its stack.
void AvatarRowDelegate::beginRow(QPainter& p, const QStyleOptionViewItem& option,
                                 bool hover) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A mask of which one matching bit is enough: focus alone lights the row, and with `hover` so
    // does the pointer alone.
    const QStyle::State lit =
        hover ? (QStyle::State_HasFocus | QStyle::State_MouseOver) : QStyle::State_HasFocus;
    if (option.state & lit)
        p.fillRect(option.rect, paletteOf(qobject_cast<const QWidget*>(option.widget)).hover());
}

void AvatarRowDelegate::paintAvatar(QPainter& p, const QRect& row, int left, int side,
                                    double radius, const QString& name, const QString& url) const {
    // QRect::center() rounds down to a whole pixel: a 64 high row at top 0 has its centre at 31,
    // so an avatar of 44 starts at 31 - 22 = 9.
    ui::paintPersonAvatar(p, QRectF(left, row.center().y() - side / 2.0, side, side), radius, name,
                          url);
}

void AvatarRowDelegate::endRow(QPainter& p, const QStyleOptionViewItem& option,
                               const QModelIndex& index, double left) const {
    if (index.row() + 1 < index.model()->rowCount()) {
        const QRect& r = option.rect;
        p.setPen(QPen(paletteOf(qobject_cast<const QWidget*>(option.widget)).divider(), 0.5));
        // QRect::bottom() is top + height - 1, so a 60 high row at top 0 gets its line at 59.5,
        // inside the row's own area.
        p.drawLine(QPointF(left, r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
    }
    p.restore();
}

PickListDelegate::PickListDelegate(int rowHeight, double avatarRadius, QAbstractItemView* view)
    : AvatarRowDelegate(rowHeight, PickListModel::AvatarRole, view), avatarRadius_(avatarRadius) {}

void PickListDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const AppPalette pal = paletteOf(qobject_cast<const QWidget*>(option.widget));
    beginRow(*p, option);
    const QRect r = option.rect;
    const bool inert = index.data(PickListModel::InertRole).toBool();
    // A row that is inert yet has an id can only be a friend already in the group. An inert row
    // without an id still gets a tick circle, in the divider colour.
    const bool inGroup = inert && !index.data(PickListModel::IdRole).toString().isEmpty();
    const bool ticked = index.data(PickListModel::TickedRole).toBool();
    const int side = 16;
    int x = r.left() + side;
    const int cy = r.center().y();
    // A member's row keeps the tick's room empty, so every avatar and name
    // stands in one column.
    const int d = 22;
    if (!inGroup) {
        const auto* view = qobject_cast<const PickListView*>(option.widget);
        // Only the view knows how far a tick has moved; in any other widget the tick is drawn at
        // rest.
        const double progress =
            view ? view->tickProgress(index.data(PickListModel::IdRole).toString(), ticked)
                 : (ticked ? 1.0 : 0.0);
        ui::paintTickFace(*p, QRectF(x, cy - d / 2.0, d, d), progress,
                          inert ? pal.divider() : pal.textHint(), Qt::NoBrush);
    }
    // With r.left() at 0 the tick starts at 16, the avatar at 16 + 22 + 12 = 50 and the name at 50
    // + 40 + 12 = 102.
    x += d + 12;
    const int a = 40;
    const QString name = index.data(Qt::DisplayRole).toString();
    paintAvatar(*p, r, x, a, avatarRadius_, name, index.data(PickListModel::AvatarRole).toString());
    x += a + 12;
    QFont nameFont = option.font;
    p->setFont(nameFont);
    int right = r.right() - side;
    if (inGroup) {
        const QString label = QStringLiteral("已在群中");
        const int w = option.fontMetrics.horizontalAdvance(label);
        p->setPen(pal.textHint());
        p->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter, label);
        // Takes the label and a gap out of the name's room, so a long name is elided before it
        // reaches the label.
        right -= w + 12;
    }
    p->setPen(inGroup ? pal.textHint() : pal.textPrimary());
    const QString shown =
        option.fontMetrics.elidedText(name, Qt::ElideRight, std::max(0, right - x));
    p->drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignVCenter, shown);
    endRow(*p, option, index, x);
}

PickListView::PickListView(PickListModel* model, QWidget* parent, double avatarRadius)
    : QListView(parent), model_(model) {
    setModel(model);
    // setItemDelegate() does not take ownership; the view deletes the delegate because it is its
    // parent.
    setItemDelegate(new PickListDelegate(60, avatarRadius, this));
    // Lets the view measure one row for all of them, which holds because sizeHint() gives a fixed
    // height.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    // Ticks live in the model; Qt's own selection would be a second state beside them.
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex& index) { model_->toggle(index.row()); });
}

// ticks_ holds only ticks in motion, so an id without an entry is drawn at its end state.
double PickListView::tickProgress(const QString& id, bool ticked) const {
    const double rest = ticked ? 1.0 : 0.0;
    const QVariantAnimation* running = ticks_.value(id);
    // An animation towards the other state belongs to a list that was replaced.
    if (!running || running->endValue().toDouble() != rest) return rest;
    return running->currentValue().toDouble();
}

void PickListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                               const QList<int>& roles) {
    // An empty role list means that anything may have changed; it holds no TickedRole, so it takes
    // the full path and animates nothing.
    if (!roles.contains(PickListModel::TickedRole)) {
        QListView::dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // A tick leaves the rows' sizes as they are: the list's relayout (and
    // its repaint of the whole list) is skipped; the row repaints itself.
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) animateTick(row);
}

void PickListView::animateTick(int row) {
    const QModelIndex at = model_->index(row);
    const QString id = at.data(PickListModel::IdRole).toString();
    const double target = at.data(PickListModel::TickedRole).toBool() ? 1.0 : 0.0;
    QVariantAnimation* animation = ticks_.value(id);
    // The model has already switched to the new state, so a fresh animation starts from the
    // opposite end.
    double from = 1.0 - target;
    if (animation) {
        // Turned back half-way: it goes back from where it is.
        from = animation->currentValue().toDouble();
        // Stopped before its end, an animation does not emit finished(), so its entry in ticks_
        // and its connections stay and serve the way back.
        animation->stop();
    } else {
        animation = new QVariantAnimation(this);
        ticks_.insert(id, animation);
        connect(animation, &QVariantAnimation::valueChanged, this,
                [this, id, row] { repaintTickRow(id, row); });
        connect(animation, &QVariantAnimation::finished, this, [this, id, row, animation] {
            // Removed before the repaint, so tickProgress() then returns the exact end state.
            // deleteLater() is needed because the animation is still emitting its signal.
            ticks_.remove(id);
            animation->deleteLater();
            repaintTickRow(id, row);
        });
    }
    animation->setStartValue(from);
    animation->setEndValue(target);
    // The time follows the distance left: turned back at 0.3 towards 0, the tick takes 200 * 0.3 =
    // 60 ms. The floor of 1 keeps the duration above zero when no distance is left.
    animation->setDuration(std::max(1, int(std::lround(kTickMs * std::abs(target - from)))));
    animation->start();
}

// The id decides and the row is only a hint from when the animation began, so the full search runs
// only after rows have moved. A hint past the end gives an invalid index with no id and also leads
// to the search. A friend hidden by the filter has no row, and nothing is repainted.
void PickListView::repaintTickRow(const QString& id, int likelyRow) {
    int row = likelyRow;
    if (model_->index(row).data(PickListModel::IdRole).toString() != id) {
        // The filter moved it.
        row = -1;
        for (int r = 0; r < model_->rowCount() && row < 0; ++r)
            if (model_->index(r).data(PickListModel::IdRole).toString() == id) row = r;
        if (row < 0) return;
    }
    viewport()->update(visualRect(model_->index(row)));
}

void PickListView::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        // The key is used up even when toggle() refuses an inert row, so it does not reach the
        // base class.
        model_->toggle(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(e);
}

}  // namespace zelvora::groups
