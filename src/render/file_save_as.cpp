/*
 * Lets the user pick a destination and copies a local file there, reporting the result in a toast.
 * saveFileAs() suspends while the dialog is open, then hands the chosen path to copyFileTo(),
 * whose returned text decides which toast appears.
 */
#include "render/file_save_as.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/file_dialog_answer.h"
#include "ui/toast.h"

namespace zelvora::render {

QString copyFileTo(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) return source.errorString();
    // Writes go to a temporary file that replaces `to` only at commit(); returning earlier leaves
    // an existing file as it was.
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly)) return target.errorString();
    // At most 1048576 bytes are held at a time: a file of 2621440 bytes takes two full chunks and
    // one of 524288. An empty file skips the loop and still commits.
    constexpr qint64 kChunk = 1 << 20;
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(kChunk);
        // An empty read alone does not prove failure, so the error state is asked too.
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            target.cancelWriting();
            return source.errorString();
        }
        if (target.write(chunk) != chunk.size()) {
            // Copied first, because cancelWriting() sets an error of its own.
            const QString error = target.errorString();
            target.cancelWriting();
            return error;
        }
    }
    if (!target.commit()) return target.errorString();
    return {};
}

QCoro::Task<void> saveFileAs(QWidget* context, QString path) {
    // The widget may be destroyed while the dialog is open. `path` is taken by value so that it
    // survives the suspension.
    QPointer<QWidget> alive(context);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    auto* dialog = new QFileDialog(context ? context->window() : nullptr, QStringLiteral("另存为"),
                                   QDir(folder).filePath(QFileInfo(path).fileName()));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList chosen;
    chosen = co_await awaitFileDialog(dialog);
    // An empty answer means nothing was picked and ends without a toast.
    if (chosen.isEmpty() || !alive) co_return;
    const QString to = chosen.first();
    // The same file chosen as its own copy: nothing to do.
    if (QFileInfo(to).canonicalFilePath() == QFileInfo(path).canonicalFilePath()) {
        showToast(alive, QStringLiteral("已保存到 ") + QDir::toNativeSeparators(to),
                  ui::AppToastType::success);
        co_return;
    }
    const QString error = copyFileTo(path, to);
    if (!error.isEmpty()) {
        showToast(alive, QStringLiteral("保存失败: ") + error, ui::AppToastType::error);
        co_return;
    }
    showToast(alive, QStringLiteral("已保存到 ") + QDir::toNativeSeparators(to),
              ui::AppToastType::success);
}

}  // namespace zelvora::render
