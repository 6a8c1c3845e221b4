/*
 * Asks the user for files to send through Qt file dialogs run as coroutines. Each picker
 * configures a dialog, then runDialog awaits the answer and remembers its folder for the next
 * pick. Callers reach the pickers through current(), which prefers an installed replacement.
 */
#include "platform/send_pickers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include "platform/file_dialog_answer.h"

namespace zelvora {
namespace {

SendPickers* g_sendPickers = nullptr;

// The folder to open in: the one the last pick of this process came from,
// else `fallback`, else the home folder.
QString pickerStartFolder(const QString& lastFolder, const QString& fallback) {
    // The remembered folder may have been deleted since, so each candidate must still be a
    // directory. pickFile passes an empty fallback, so its first dialog opens in the home folder.
    for (const QString& dir : {lastFolder, fallback})
        if (!dir.isEmpty() && QFileInfo(dir).isDir()) return dir;
    return QDir::homePath();
}

}  // namespace

QCoro::Task<QStringList> FileDialogSendPickers::runDialog(QFileDialog* dialog) {
    QStringList picked;
    picked = co_await awaitFileDialog(dialog);
    // A cancelled dialog returns nothing and keeps the earlier folder. This writes a member after
    // the wait, so the pickers object must outlive the dialog.
    if (!picked.isEmpty()) lastFolder_ = QFileInfo(picked.first()).absolutePath();
    co_return picked;
}

SendPickers& SendPickers::current() {
    static FileDialogSendPickers dialogs;
    return g_sendPickers ? *g_sendPickers : dialogs;
}

void SendPickers::setCurrent(SendPickers* pickers) {
    // Only the pointer is kept: the caller owns the replacement and must reset it before
    // destroying it.
    g_sendPickers = pickers;
}

QCoro::Task<std::optional<QString>> FileDialogSendPickers::pickFile(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("选择文件"),
                                   pickerStartFolder(lastFolder_, QString()));
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList files;
    files = co_await runDialog(dialog);
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<QStringList> FileDialogSendPickers::pickFiles(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("选择文件"),
                                   pickerStartFolder(lastFolder_, QString()));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QStringList files;
    files = co_await runDialog(dialog);
    co_return files;
}

QCoro::Task<QList<PickedMedia>> FileDialogSendPickers::pickMedia(QWidget* parent, int maxItems) {
    auto* dialog = new QFileDialog(
        parent, QStringLiteral("选择图片/视频"),
        pickerStartFolder(lastFolder_,
                          QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)),
        QStringLiteral("图片和视频 (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif *.mp4 "
                       "*.mov *.m4v *.avi *.mkv *.3gp)"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QStringList files;
    files = co_await runDialog(dialog);
    QList<PickedMedia> out;
    const QMimeDatabase mimes;
    for (const QString& path : files) {
        // The dialog itself has no limit, so extra picks are dropped here: with maxItems 9, a
        // choice of 12 keeps the first 9. Zero or less yields an empty list.
        if (out.size() >= maxItems) break;
        out.append(PickedMedia{path, mimes.mimeTypeForFile(path).name()});
    }
    co_return out;
}

}  // namespace zelvora
