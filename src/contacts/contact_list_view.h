#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

#include "contacts/contact_entries.h"
#include "contacts/contact_widgets.h"

class QVariantAnimation;

namespace zelvora::contacts {

// The rows of the contacts tab: the three entry rows, then either a loading
// row or one header per shown section followed by its friends; or, while a
// search shows, the matching friends (or one "未找到联系人" row).
class ContactListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { entry, loading, header, contact, result, noResult };
    enum EntryRow { newFriends = 0, savedGroups = 1, channels = 2 };
    static constexpr int kEntryRowCount = 3;
    enum Role { KindRole = Qt::UserRole + 1, IdRole, KeyRole, SelectedRole };

    explicit ContactListModel(QObject* parent = nullptr);

    void setSections(ContactSections sections);
    void setLoading(bool loading);
    void setPendingCount(qint64 count);
    // Shows `results` for `query` (as typed) instead of the sections; an
    // empty query goes back to the sections.
    void showSearch(const QString& query, QList<ContactEntry> results);
    void showSections();
    void setSelectedId(const QString& id);

    [[nodiscard]] const ContactSections& sections() const { return sections_; }
    [[nodiscard]] bool loading() const { return loading_; }
    [[nodiscard]] bool searching() const { return searching_; }
    [[nodiscard]] QString query() const { return query_; }
    [[nodiscard]] qint64 pendingCount() const { return pending_; }
    [[nodiscard]] QString selectedId() const { return selectedId_; }
    [[nodiscard]] const QList<ContactEntry>& results() const { return results_; }

    [[nodiscard]] RowKind kindAt(int row) const;
    // The friend of a contact or result row; nullptr for any other row.
    [[nodiscard]] const ContactEntry* entryAt(int row) const;
    // The section of a header or contact row; empty for other rows.
    [[nodiscard]] QString sectionAt(int row) const;
    // The row of a section's header; -1 when it is not shown.
    [[nodiscard]] int headerRow(const QString& key) const;
    // The badge text of "新的朋友" ("" when there are none).
    [[nodiscard]] QString pendingBadge() const;
    [[nodiscard]] static QString entryTitle(int entryRow);
    // Row height in pixels at the current scale.
    [[nodiscard]] static int rowHeight(RowKind kind);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    struct Row {
        RowKind kind;
        int a = 0;  // entry row, section index or result index
        int b = 0;  // position inside the section
    };
    void rebuild();

    ContactSections sections_;
    QList<ContactEntry> results_;
    QList<Row> rows_;
    bool loading_ = true;
    bool searching_ = false;
    QString query_;
    qint64 pending_ = 0;
    QString selectedId_;
};

class ContactListView;

// Paints every row kind.
class ContactItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ContactItemDelegate(ContactListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintEntry(QPainter& p, const QRect& r, int entryRow) const;
    void paintContact(QPainter& p, const QRect& r, const ContactEntry& e, bool selected,
                      const QString& highlight) const;
    void paintLoading(QPainter& p, const QRect& r) const;
    void paintNoResult(QPainter& p, const QRect& r) const;

    ContactListView* view_;
};

// The list of the contacts tab: no widget per row; section headers stay
// pinned at the top while their section scrolls. A click (or Enter) opens a
// row, a right click, a long press or the menu key asks for its actions.
class ContactListView : public QListView {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;
    static constexpr int kScrollAnimationMs = 300;

    explicit ContactListView(QWidget* parent = nullptr);
    void setListModel(ContactListModel* model);
    [[nodiscard]] ContactListModel* listModel() const { return model_; }

    [[nodiscard]] int hoveredRow() const { return hovered_; }
    [[nodiscard]] bool wide() const;
    // The header drawn pinned at the top now ("" when none).
    [[nodiscard]] QString pinnedSection() const;
    // Scrolls to `offset` (clamped) over 300 ms with an ease-out curve.
    void animateScrollTo(int offset);
    [[nodiscard]] int scrollTarget() const { return scrollTarget_; }
    // Phase (0..1) of the loading row's spinner.
    [[nodiscard]] double spinnerPhase() const;
    // The current row is ringed: the list has the focus and the keyboard
    // brought it there or moved it since.
    [[nodiscard]] bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }

Q_SIGNALS:
    void rowActivated(int row);
    void rowMenuRequested(int row, const QPoint& globalPos);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;

private:
    [[nodiscard]] bool actionable(int row) const;
    void setHovered(int row);

    QPointer<ContactListModel> model_;
    int hovered_ = -1;
    int pressedRow_ = -1;
    bool keyboardFocus_ = false;
    bool longPressed_ = false;
    QPoint pressGlobal_;
    QTimer longPress_;
    QTimer spinner_;
    QVariantAnimation* scroll_ = nullptr;
    int scrollTarget_ = -1;
};

}  // namespace zelvora::contacts
