#include "platform/send_pickers.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QPointer>
#include <QStandardPaths>

namespace zelvora {
namespace {

SendPickers* g_sendPickers = nullptr;

// Opens `dialog` without a nested event loop and waits for the user.
QCoro::Task<QStringList> runDialog(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    int result;
    result = co_await qCoro(dialog, &QFileDialog::finished);
    if (!guard || result != QDialog::Accepted) co_return QStringList();
    co_return guard->selectedFiles();
}

}  // namespace

SendPickers& SendPickers::current() {
    static FileDialogSendPickers dialogs;
    return g_sendPickers ? *g_sendPickers : dialogs;
}

void SendPickers::setCurrent(SendPickers* pickers) {
    g_sendPickers = pickers;
}

QCoro::Task<std::optional<QString>> FileDialogSendPickers::pickFile(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("选择文件"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    QStringList files;
    files = co_await runDialog(dialog);
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<QStringList> FileDialogSendPickers::pickFiles(QWidget* parent) {
    auto* dialog = new QFileDialog(parent, QStringLiteral("选择文件"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    co_return co_await runDialog(dialog);
}

QCoro::Task<QList<PickedMedia>> FileDialogSendPickers::pickMedia(QWidget* parent, int maxItems) {
    auto* dialog = new QFileDialog(
        parent, QStringLiteral("选择图片/视频"),
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
        QStringLiteral("图片和视频 (*.jpg *.jpeg *.png *.gif *.webp *.bmp *.heic *.heif *.mp4 "
                       "*.mov *.m4v *.avi *.mkv *.3gp)"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    QStringList files;
    files = co_await runDialog(dialog);
    QList<PickedMedia> out;
    const QMimeDatabase mimes;
    for (const QString& path : files) {
        if (out.size() >= maxItems) break;
        out.append(PickedMedia{path, mimes.mimeTypeForFile(path).name()});
    }
    co_return out;
}

}  // namespace zelvora
