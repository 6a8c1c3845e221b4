#pragma once

#include <QPointer>
#include <QString>
#include <QValidator>
#include <QWidget>
#include <functional>

#include "chat/page/text_insertion.h"
#include "ui/alert_dialog.h"

class QLabel;
class QLineEdit;

namespace zelvora::chat {

// A remark holds at most this many characters (code points: an emoji counts once).
inline constexpr int kRemarkMaxChars = 20;
// The counter turns red from this many UTF-16 units on.
inline constexpr int kRemarkWarnFrom = 18;

// The counter under the field: its length in UTF-16 units + "/20".
[[nodiscard]] QString remarkCounterText(const QString& text);
[[nodiscard]] bool remarkCounterWarns(const QString& text);

// Keeps a field within `limit` code points: an edit that starts at the limit
// is refused; a longer paste below it is cut to the limit.
class RemarkLengthValidator : public QValidator {
    Q_OBJECT
public:
    explicit RemarkLengthValidator(QLineEdit* field, int limit = kRemarkMaxChars);
    State validate(QString& input, int& pos) const override;
    [[nodiscard]] int limit() const { return limit_; }

private:
    QPointer<QLineEdit> field_;
    QString accepted_;
    int limit_;
};

// The "设置备注" dialog: the field, its counter and "取消" / "确定". Only its
// actions close it (Escape cancels); Enter in the field confirms.
class RemarkDialog : public ui::AlertCard {
    Q_OBJECT
public:
    explicit RemarkDialog(const QString& remark, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QLabel* counterLabel() const { return counter_; }

private:
    void renderCounter();

    QLineEdit* field_;
    QLabel* counter_;
};

// Shows the dialog over `context`'s window, the field focused and holding
// `remark`. "确定" closes it and then hands the field's text to `onConfirm`,
// in the same turn; "取消" and Escape only close it.
void showPeerRemarkDialog(QWidget* context, const QString& remark,
                          std::function<void(const QString& text)> onConfirm);

}  // namespace zelvora::chat
