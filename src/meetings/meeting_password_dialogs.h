#pragma once

#include <QAbstractButton>
#include <QCoroTask>
#include <QString>
#include <optional>

#include "ui/alert_dialog.h"

class QLabel;
class QLineEdit;

namespace zelvora::meetings {

// The switch of the "设置密码" row.
class MeetingPasswordSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit MeetingPasswordSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {51, 31}; }

protected:
    void paintEvent(QPaintEvent* e) override;
};

// The creator's choice of a password for a new meeting: "设置密码" switch
// and, while on, a field of at most 8 digits.
class SetMeetingPasswordDialog : public ui::AlertCard {
    Q_OBJECT
public:
    explicit SetMeetingPasswordDialog(QWidget* parent = nullptr);

    MeetingPasswordSwitch* passwordSwitch() const { return switch_; }
    QLineEdit* field() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    // "确认": the empty text with the switch off, the password when it passes
    // the checks, else nothing (the error shows).
    std::optional<QString> confirm();

    // Completes with nothing on "取消", else as confirm().
    static QCoro::Task<std::optional<QString>> open(QWidget* context);

private:
    void showError(const QString& text);

    MeetingPasswordSwitch* switch_;
    QLineEdit* field_;
    QLabel* error_;
};

// The password prompt of a join the server answered "32001" or "32002".
class MeetingPasswordDialog : public ui::AlertCard {
    Q_OBJECT
public:
    explicit MeetingPasswordDialog(bool wrongPassword, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    // "加入": the trimmed text when not empty, else nothing (the error shows).
    std::optional<QString> confirm();

    static QCoro::Task<std::optional<QString>> open(QWidget* context, bool wrongPassword = false);

private:
    void showError(const QString& text);

    QLineEdit* field_;
    QLabel* error_;
};

// A password field of both dialogs: one line, "•", at most 8 characters.
QLineEdit* newMeetingPasswordField(QWidget* parent, const QString& placeholder);

}  // namespace zelvora::meetings
