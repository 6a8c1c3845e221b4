#pragma once

#include <QWidget>

class QLabel;

namespace zelvora::chat {

// What the message list shows when the conversation has no message: a chat
// glyph in a soft accent circle, "暂无消息" and an invitation to write.
class MessageListEmptyState : public QWidget {
    Q_OBJECT
public:
    explicit MessageListEmptyState(QWidget* parent = nullptr);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString hint() const;

private:
    QLabel* title_;
    QLabel* hint_;
};

}  // namespace zelvora::chat
