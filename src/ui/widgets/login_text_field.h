#pragma once

#include <QLineEdit>
#include <QWidget>

namespace zelvora::ui {

class IconButton;

// The filled single-line field of the login and register forms, with an
// optional eye button that shows or hides an obscured text. The text cursor
// is the accent colour, 2 wide with round ends.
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
    IconButton* eyeButton() const { return eye_; }

    // The name a screen reader gives the field: the text of its label.
    void setAccessibleLabel(const QString& label);
    // Height, inner horizontal padding, gap after the eye button and text font.
    void setMetrics(int height, int padding, int trailingGap, const QFont& font);

Q_SIGNALS:
    void textChanged(const QString& text);
    // Enter pressed in the field.
    void submitted();
    void eyeToggled();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QLineEdit* edit_;
    IconButton* eye_ = nullptr;
    bool obscured_ = false;
};

}  // namespace zelvora::ui
