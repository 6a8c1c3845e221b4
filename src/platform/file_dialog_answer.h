#pragma once

#include <QCoroTask>
#include <QStringList>

class QFileDialog;
class QSize;
class QWidget;

namespace zelvora {

// Shows `dialog` window-modal (open(), never a nested exec()) and waits for
// the user: the chosen files, or none when it was cancelled or destroyed
// with its window. Every file dialog of the app opens through here, at one
// size (fileDialogSize()) with its columns whole. The dialog is deleted
// afterwards; it must not delete itself on close.
[[nodiscard]] QCoro::Task<QStringList> awaitFileDialog(QFileDialog* dialog);

// The size a file dialog opens at over `parent`: room for the places list
// and the name, size, type and date columns, inside the parent's screen.
[[nodiscard]] QSize fileDialogSize(const QWidget* parent);

}  // namespace zelvora
