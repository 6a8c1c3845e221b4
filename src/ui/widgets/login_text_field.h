#pragma once

#include <QLineEdit>
#include <QWidget>

class QToolButton;

namespace zelvora::ui {

// The filled single-line field of the login and register forms, with an
// optional eye button that shows or hides an obscured text.
class LoginTextField : public QWidget {
    Q_OBJECT
public:
    LoginTextField(const QString& placeholder, int maxLength, bool withEyeButton,
                   QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return edit_; }
    QString text() const { return edit_->text(); }
    void setText(const QString& text) { edit_->setText(text); }
    void setObscured(bool obscured);
    bool isObscured() const { return obscured_; }
    QToolButton* eyeButton() const { return eye_; }

Q_SIGNALS:
    void textChanged(const QString& text);
    // Enter pressed in the field.
    void submitted();
    void eyeToggled();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLineEdit* edit_;
    QToolButton* eye_ = nullptr;
    bool obscured_ = false;
};

}  // namespace zelvora::ui
