/*
 * Fills an alert card with a multi-line message field and enforces its length limit. The field has
 * no built-in maximum, so each change is checked after it happens, and a text that is too long is
 * replaced by the last accepted one.
 */
#include "contacts/friend_request_dialog.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "ui/tokens.h"

namespace zelvora::contacts {

namespace {
constexpr int kCardWidth = 300;
}  // namespace

FriendRequestCard::FriendRequestCard(const QString& text, int maxLength, QWidget* parent)
    : ui::AlertCard(kCardWidth, QStringLiteral("发送好友请求"), QStringLiteral("取消"),
                    QStringLiteral("发送"), false, parent) {
    setObjectName(QStringLiteral("FriendRequestDialog"));
    cancelButton()->setObjectName(QStringLiteral("cancelButton"));
    confirmButton()->setObjectName(QStringLiteral("sendButton"));
    QVBoxLayout* body = this->body();
    body->setContentsMargins(16, 20, 16, 14);
    body->setSpacing(10);
    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("messageField"));
    field_->setPlaceholderText(QStringLiteral("输入验证消息"));
    field_->setAccessibleName(QStringLiteral("验证消息"));
    // Without this, Tab would insert a tab character and never reach the buttons ordered below.
    field_->setTabChangesFocus(true);
    field_->setFont(textStyle30().font());
    field_->setStyleSheet(
        QStringLiteral("QPlainTextEdit{border:1px solid %1;border-radius:8px;padding:4px 6px;"
                       "background:%2;}QPlainTextEdit:focus{border:1px solid %3;}")
            .arg(AppPalette(false).outline().name(), AppPalette(false).fillAlt().name(),
                 AppPalette::primaryBlue().name()));
    // Measured after the font is set. With a line spacing of 20 and a document margin of 4, the
    // height is 60 + 8 + 12 = 80.
    const QFontMetrics fm(field_->font());
    field_->setFixedHeight(fm.lineSpacing() * 3 + int(field_->document()->documentMargin() * 2) +
                           12);
    // Set before the handler is connected, so this text becomes the first accepted one without a
    // length check.
    field_->setPlainText(text);
    field_->moveCursor(QTextCursor::End);
    // Input beyond the maximum is refused: the text goes back to what it was.
    auto accepted = std::make_shared<QString>(field_->toPlainText());
    QPlainTextEdit* field = field_;
    connect(field_, &QPlainTextEdit::textChanged, this, [field, maxLength, accepted] {
        // size() counts UTF-16 units, so many emoji use up two or more of the maximum.
        const QString now = field->toPlainText();
        if (now.size() <= maxLength) {
            *accepted = now;
            return;
        }
        // Moves the caret back by the excess: with "hello" accepted and a maximum of 5, pasting
        // "XYZ" at 2 leaves the caret at 5 of 8, and 5 - 3 restores 2.
        const int caret = field->textCursor().position() - int(now.size() - accepted->size());
        // setPlainText() would emit textChanged and run this handler again. It also resets the
        // caret, hence the position saved above.
        QSignalBlocker block(field);
        field->setPlainText(*accepted);
        QTextCursor c = field->textCursor();
        c.setPosition(std::clamp(caret, 0, int(accepted->size())));
        field->setTextCursor(c);
    });
    body->addWidget(field_);
    confirmButton()->setDefault(true);
    setTabOrder(field_, cancelButton());
    setTabOrder(cancelButton(), confirmButton());
}

}  // namespace zelvora::contacts
