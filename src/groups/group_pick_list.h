#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariantAnimation>
#include <QVariantList>

#include "contacts/contact_widgets.h"

namespace zelvora::groups {

// One friend as the pickers read it: the id ("userId", else "id"), the name
// ("displayName", else "name") and the avatar ("avatarUrl", else "avatar").
struct PickFriend {
    QString id;
    QString name;
    QString avatarUrl;
};
[[nodiscard]] PickFriend pickFriendOf(const QVariantMap& map);

// Friends to tick, in the given order, and the ticked ids in the order they
// were ticked. A row already in the group ("已在群中") or without an id shows
// but cannot be ticked.
class PickListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, AvatarRole, InertRole, TickedRole };

    explicit PickListModel(QObject* parent = nullptr);

    void setFriends(QList<PickFriend> friends, QStringList inGroup = {});
    // Shows only rows whose name holds `text` (trimmed, case-insensitive);
    // the order stays. An empty text shows every row.
    void setFilter(const QString& text);

    [[nodiscard]] const QStringList& selection() const { return selection_; }
    [[nodiscard]] bool isInert(int row) const;
    // Ticks or unticks the row's friend; false for an inert row.
    bool toggle(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void selectionChanged();

private:
    [[nodiscard]] const PickFriend& friendAt(int row) const;
    QList<PickFriend> friends_;
    QSet<QString> inGroup_;
    QList<int> shown_;  // indices into friends_
    QStringList selection_;
};

// The base of the painted member and friend rows: rows of one height, the
// hover ground under the keyboard's row, the avatar and the divider under every
// row but the last. When a picture arrives, only the rows on screen whose
// `avatarRole` names it are repainted.
class AvatarRowDelegate : public QStyledItemDelegate {
public:
    AvatarRowDelegate(int rowHeight, int avatarRole, QAbstractItemView* view);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // Saves the painter, turns antialiasing on and fills the ground of the
    // focused row (`hover`: of the row under the pointer too).
    void beginRow(QPainter& p, const QStyleOptionViewItem& option, bool hover = false) const;
    // The person's avatar, `side` wide at `left`, centred on the row; a
    // negative radius makes it round.
    void paintAvatar(QPainter& p, const QRect& row, int left, int side, double radius,
                     const QString& name, const QString& url) const;
    // The divider from `left` (but under the last row) and the painter restored.
    void endRow(QPainter& p, const QStyleOptionViewItem& option, const QModelIndex& index,
                double left) const;

private:
    void repaintRowsShowing(const QString& url) const;

    int rowHeight_;
    int avatarRole_;
    QPointer<QAbstractItemView> view_;
};

// Paints a pick row: the round tick (or "已在群中"; drawn as far as its
// PickListView's animation has come), the avatar and the name on one line.
class PickListDelegate : public AvatarRowDelegate {
public:
    // A negative radius makes the avatar round.
    PickListDelegate(int rowHeight, double avatarRadius, QAbstractItemView* view);
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    double avatarRadius_;
};

// The list of a PickListModel: a click, Space or Enter ticks the current row.
// A tick that changes animates over kTickMs, repainting only its own row.
class PickListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kTickMs = 200;

    // Avatars with rounded corners of `avatarRadius`, round when negative.
    explicit PickListView(PickListModel* model, QWidget* parent = nullptr, double avatarRadius = 8);
    [[nodiscard]] PickListModel* pickModel() const { return model_; }

    // How far the tick of friend `id`, now `ticked`, is drawn: 0 empty, 1 ticked.
    [[nodiscard]] double tickProgress(const QString& id, bool ticked) const;
    // The running animation of a friend's tick; null while it rests.
    [[nodiscard]] QVariantAnimation* tickAnimation(const QString& id) const {
        return ticks_.value(id);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;

private:
    void animateTick(int row);
    void repaintTickRow(const QString& id, int likelyRow);

    PickListModel* model_;
    QHash<QString, QVariantAnimation*> ticks_;
};

}  // namespace zelvora::groups
