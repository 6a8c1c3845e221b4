#pragma once

#include <QCoroTask>
#include <QString>

class QWidget;

namespace zelvora::render {

// Copies a local file to `to`, replacing what is there only once the copy is
// complete. Empty on success, else the error's text.
[[nodiscard]] QString copyFileTo(const QString& from, const QString& to);
// Asks where to keep a copy of a local file (a save dialog in the downloads
// folder, under the file's name), copies it there and says where it went in
// a toast.
QCoro::Task<void> saveFileAs(QWidget* context, QString path);

}  // namespace zelvora::render
