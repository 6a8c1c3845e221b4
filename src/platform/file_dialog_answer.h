#pragma once

#include <QCoroTask>
#include <QStringList>

class QFileDialog;

namespace zelvora {

// Shows `dialog` window-modal (open(), never a nested exec()) and waits for
// the user: the chosen files, or none when it was cancelled or destroyed
// with its window. The dialog is deleted afterwards; it must not delete
// itself on close.
[[nodiscard]] QCoro::Task<QStringList> awaitFileDialog(QFileDialog* dialog);

}  // namespace zelvora
