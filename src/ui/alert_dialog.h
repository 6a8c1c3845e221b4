#pragma once

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zelvora::ui {

// The frame of an iOS-style alert: a rounded card `width` wide with a
// centred title over the body a subclass fills in, then two actions side by
// side under a hairline. Either action emits answered().
class AlertCard : public QWidget {
    Q_OBJECT
public:
    QLabel* titleLabel() const { return title_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* confirmButton() const { return confirm_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void answered(bool confirmed);

protected:
    AlertCard(int width, QString title, QString cancelText, QString confirmText, bool destructive,
              QWidget* parent);
    // The column of the title and what follows it, above the actions.
    QVBoxLayout* body() const { return body_; }
    void paintEvent(QPaintEvent* e) override;

private:
    int width_;
    QVBoxLayout* body_;
    QLabel* title_;
    QPushButton* cancel_;
    QPushButton* confirm_;
};

// The alert: a title and a message. Only its actions close it; Escape counts
// as the cancel action.
class AlertDialog : public AlertCard {
    Q_OBJECT
public:
    AlertDialog(QString title, QString message, QString cancelText, QString confirmText,
                bool destructive, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }

private:
    QLabel* message_;
};

// Shows the alert over `context`'s window; true when the confirm action was
// chosen. A tap outside does nothing.
QCoro::Task<bool> showAlert(QWidget* context, QString title, QString message, QString cancelText,
                            QString confirmText, bool destructive = false);

}  // namespace zelvora::ui
