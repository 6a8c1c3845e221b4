#include "platform/file_dialog_answer.h"

#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace zelvora {
namespace file_dialog_detail {

// Carries a dialog's answer out of it, once. The dialog's own `finished`
// cannot be awaited: qCoro() delivers it queued, through the dialog, and a
// dialog deleted on close is gone before that delivery, so the waiting
// coroutine was never resumed.
class DialogAnswer : public QObject {
    Q_OBJECT
public:
    void give(const QStringList& files) {
        if (given_) return;
        given_ = true;
        Q_EMIT answered(files);
    }

Q_SIGNALS:
    void answered(QStringList files);

private:
    bool given_ = false;
};

}  // namespace file_dialog_detail

QCoro::Task<QStringList> awaitFileDialog(QFileDialog* dialog) {
    if (!dialog) co_return QStringList();
    file_dialog_detail::DialogAnswer answer;
    const QPointer<QFileDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QObject::connect(dialog, &QDialog::finished, &answer, [&answer, dialog](int result) {
        answer.give(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    // Destroyed with the window under it: nothing chosen.
    QObject::connect(dialog, &QObject::destroyed, &answer, [&answer] { answer.give({}); });
    dialog->open();
    std::optional<QStringList> files;
    files = co_await qCoro(&answer, &file_dialog_detail::DialogAnswer::answered);
    if (guard) guard->deleteLater();
    co_return files.value_or(QStringList());
}

}  // namespace zelvora

#include "file_dialog_answer.moc"
