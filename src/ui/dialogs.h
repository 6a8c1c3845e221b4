#pragma once

#include <QCoroTask>
#include <QString>

class QDialog;
class QWidget;

namespace zelvora {

// Opens `dialog` window-modal with open() (never a nested exec()) and
// completes with its result code once it is closed. The dialog is deleted
// afterwards. Tests answer it by finding it with activeDialog().
QCoro::Task<int> showDialog(QDialog* dialog);

// A confirmation with a message and two buttons; true when confirmed.
QCoro::Task<bool> confirmDialog(QWidget* parent, const QString& title, const QString& message,
                                const QString& confirmText = QStringLiteral("确定"),
                                const QString& cancelText = QStringLiteral("取消"),
                                bool destructive = false);

// The dialog opened last through showDialog() that is still open, or nullptr.
QDialog* activeDialog();

}  // namespace zelvora
