#pragma once

#include <QAbstractListModel>
#include <QJsonObject>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <memory>
#include <unordered_map>

class QMenu;

namespace zelvora::groups {

// One announcement as the list shows it.
struct AnnouncementRow {
    QString id;
    QString content;
    QString publisher;  // "管理员" when the record names nobody
    QString avatarUrl;
    QString time;  // "" when the record has no time
    bool deletable = false;
};

// The announcements of a group, one row each, in the server's order.
class AnnouncementListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ContentRole = Qt::UserRole + 1,
        PublisherRole,
        TimeRole,
        AvatarRole,
        IdRole,
        DeletableRole,
    };
    using QAbstractListModel::QAbstractListModel;

    // Replaces every row; `canEdit` allows deleting all but the legacy record.
    void setRecords(const QList<QJsonObject>& records, bool canEdit, qint64 nowMs);
    [[nodiscard]] const AnnouncementRow* rowAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<AnnouncementRow> rows_;
};

class AnnouncementListView;

// Paints an announcement card: the publisher's picture, name and time, the
// delete button when allowed, then the content wrapped at 1.6 times the font
// size per line. Layouts are kept per row for the width they were made at.
class AnnouncementDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit AnnouncementDelegate(AnnouncementListView* view);

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The card inside a row's rectangle, and its delete button (empty when none).
    [[nodiscard]] QRectF cardRect(const QRect& itemRect, int row) const;
    [[nodiscard]] QRectF deleteRect(const QRect& itemRect, const QModelIndex& index) const;
    // The height of one content line: 1.6 times the content font's size.
    [[nodiscard]] static double contentLineHeight();
    // The number of content lines of a row at the width it was last laid out.
    [[nodiscard]] int contentLines(int row) const;
    void clearLayouts() { layouts_.clear(); }
    // Layouts made since start (tests and benches see the cache work).
    [[nodiscard]] int layoutsMade() const { return layoutsMade_; }

private:
    struct Layout {
        int width = 0;
        std::unique_ptr<QTextLayout> content;
        int lines = 0;
        double headerHeight = 0;
        double height = 0;
        QString name;  // elided to its room
    };
    const Layout& layoutOf(const QModelIndex& index, int width) const;

    AnnouncementListView* view_;
    mutable std::unordered_map<int, Layout> layouts_;
    mutable int layoutsMade_ = 0;
};

// The painted list of announcement cards (no widget per row). The keyboard
// moves between cards; Delete asks to delete the current one when allowed,
// Ctrl+C copies its text, and the menu key or a right click opens its menu
// ("复制", "删除公告").
class AnnouncementListView : public QListView {
    Q_OBJECT
public:
    explicit AnnouncementListView(QWidget* parent = nullptr);

    [[nodiscard]] AnnouncementListModel* listModel() const { return model_; }
    [[nodiscard]] AnnouncementDelegate* cardDelegate() const { return delegate_; }
    // The delete button of a row in viewport coordinates; empty when it has none.
    [[nodiscard]] QRect deleteButtonRect(int row) const;
    // The menu of a row (not shown; deleted when closed), nullptr for no row.
    [[nodiscard]] QMenu* rowMenu(int row);
    // Puts the row's content on the clipboard.
    void copyRow(int row);
    [[nodiscard]] int hoveredDelete() const { return hoveredDelete_; }
    [[nodiscard]] int pressedDelete() const { return pressedDelete_; }

Q_SIGNALS:
    void deleteRequested(int row);
    void copied(int row);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    [[nodiscard]] int deleteRowAt(const QPoint& pos) const;
    void setHoveredDelete(int row);

    AnnouncementListModel* model_;
    AnnouncementDelegate* delegate_;
    int hoveredDelete_ = -1;
    int pressedDelete_ = -1;
    int rowBeforeReset_ = 0;
};

}  // namespace zelvora::groups
