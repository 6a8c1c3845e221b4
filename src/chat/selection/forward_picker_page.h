#pragma once

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

#include "store/records/conversation.h"

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QAbstractButton;

namespace zelvora {
class DatabaseService;
}

namespace zelvora::chat {

// The rows the picker shows, with the one selection and the avatars loaded
// so far. The selection is kept by id, apart from the filter.
class ForwardTargetModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, PreviewRole, SelectedRole, IdRole };

    explicit ForwardTargetModel(QObject* parent = nullptr);

    void setRows(QList<store::Conversation> rows);
    const QList<store::Conversation>& rows() const { return rows_; }
    void setSelectedId(std::optional<QString> id);
    const std::optional<QString>& selectedId() const { return selected_; }
    // The last selection change's progress (0..1), for its animation.
    double markProgress() const { return markProgress_; }
    void setMarkProgress(double t);
    std::optional<QString> previousSelectedId() const { return previous_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<store::Conversation> rows_;
    std::optional<QString> selected_;
    std::optional<QString> previous_;
    double markProgress_ = 1;
};

// Paints one target row: the selection mark, the avatar, title and preview.
class ForwardTargetDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ForwardTargetDelegate(ForwardTargetModel* model, QObject* parent = nullptr);
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ForwardTargetModel* model_;
};

// "选择联系人": the one conversation a forward goes to, chosen among the
// stored ones (the current one left out). It sends nothing: it closes with
// a copy of the chosen row, or with nothing when the user goes back.
class ForwardPickerPage : public QWidget {
    Q_OBJECT
public:
    ForwardPickerPage(DatabaseService& db, std::optional<QString> currentConversationId,
                      QWidget* parent = nullptr);

    bool loading() const { return loading_; }
    const QList<store::Conversation>& allTargets() const { return all_; }
    const QList<store::Conversation>& shownTargets() const { return model_->rows(); }
    std::optional<QString> selectedId() const { return model_->selectedId(); }

    QLineEdit* searchField() const { return search_; }
    QListView* listView() const { return list_; }
    QPushButton* confirmButton() const { return confirm_; }
    QAbstractButton* backButton() const { return back_; }
    // What the body shows: "loading", "list" or "empty".
    QString bodyState() const;

    // Selects a row by id, or clears the selection when it is the selected one.
    void toggleRow(const QString& conversationId);
    void filterForwardTargets();
    // Closes with a copy of the selected row; nothing without a selection.
    void confirmForwardTarget();
    // Closes without a result.
    void goBack();

Q_SIGNALS:
    // The page closed: the chosen row (a QJsonObject), or an invalid value.
    void closed(const QVariant& result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QCoro::Task<void> loadForwardTargets();
    void applyRows(QList<store::Conversation> rows);
    void finish(const QVariant& result);
    void updateBody();
    void updateConfirm();

    QPointer<DatabaseService> db_;
    std::optional<QString> currentId_;
    QList<store::Conversation> all_;
    bool loading_ = true;
    bool finished_ = false;
    ForwardTargetModel* model_;
    QVariantAnimation markAnim_;
    QAbstractButton* back_ = nullptr;
    QLineEdit* search_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QListView* list_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

// Pushes the picker on the root navigator with the slide route, on every
// layout, and completes with the chosen row, or nothing.
QCoro::Task<std::optional<QJsonObject>> openForwardPickerPage(
    DatabaseService& db, std::optional<QString> currentConversationId);

}  // namespace zelvora::chat
