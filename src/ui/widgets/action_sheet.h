#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QStringList>

namespace zelvora::ui {

// One action of an action sheet: its label centred across the row, lit while
// pressed or hovered, with the kit's focus ring; Enter acts as Space does.
class ActionSheetRow : public QAbstractButton {
    Q_OBJECT
public:
    ActionSheetRow(const QString& text, QColor colour, bool bold, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QColor colour_;
};

// The action sheet: a rounded card with an optional grey title over its
// actions, and a separate rounded "取消" card below. chosen() carries the
// index of the action, or -1 for "取消".
class ActionSheet : public QWidget {
    Q_OBJECT
public:
    ActionSheet(const QString& title, const QStringList& actions, QWidget* parent = nullptr);
    QList<QAbstractButton*> actionButtons() const { return buttons_; }
    QAbstractButton* cancelButton() const { return cancel_; }

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* group_;
    QList<QAbstractButton*> buttons_;
    QAbstractButton* cancel_;
};

// Shows an action sheet at the bottom of `context`'s window; the index of the
// action chosen, or -1 when it was cancelled or dismissed.
QCoro::Task<int> showActionSheet(QWidget* context, QString title, QStringList actions);

}  // namespace zelvora::ui
