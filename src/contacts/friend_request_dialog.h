#pragma once

#include "ui/alert_dialog.h"

class QPlainTextEdit;

namespace zelvora::contacts {

// The "发送好友请求" alert card: the verification message field (input
// beyond `maxLength` characters is refused), then "取消" and "发送".
class FriendRequestCard : public ui::AlertCard {
    Q_OBJECT
public:
    FriendRequestCard(const QString& text, int maxLength, QWidget* parent = nullptr);
    [[nodiscard]] QPlainTextEdit* field() const { return field_; }

private:
    QPlainTextEdit* field_;
};

}  // namespace zelvora::contacts
