#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace zelvora::ui {

// An iOS-style alert on the window's overlay: a centred card with a title, a
// message and two actions side by side under a hairline. Only its actions
// close it; Escape counts as the cancel action.
class AlertDialog : public QWidget {
    Q_OBJECT
public:
    AlertDialog(QString title, QString message, QString cancelText, QString confirmText,
                bool destructive, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return title_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void answered(bool confirmed);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLabel* title_;
    QLabel* message_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

// Shows the alert over `context`'s window; true when the confirm action was
// chosen. A tap outside does nothing.
QCoro::Task<bool> showAlert(QWidget* context, QString title, QString message, QString cancelText,
                            QString confirmText, bool destructive = false);

}  // namespace zelvora::ui
