#include "platform/file_dialog_answer.h"

#include <QAbstractItemView>
#include <QCoroSignal>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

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

namespace {

constexpr QSize kFileDialogSize(960, 620);

// The toolkit's own dialog (a native one lays itself out): the name column
// takes the room the others leave, and each other column is as wide as its
// heading and the entries of the folder shown, so that none is cut.
void fitFileDialogColumns(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>();
    auto* model = dialog->findChild<QFileSystemModel*>();
    if (!view || !model) return;
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const auto fit = [view, header] {
        for (int i = 1; i < header->count(); ++i)
            if (!header->isSectionHidden(i)) view->resizeColumnToContents(i);
    };
    fit();
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, fit);
    // The places list as wide as its names, up to a third of the dialog.
    auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
    auto* places = dialog->findChild<QAbstractItemView*>(QStringLiteral("sidebar"));
    if (splitter && places && splitter->count() == 2) {
        const int wanted = places->sizeHintForColumn(0) + 2 * places->frameWidth() +
                           places->fontMetrics().horizontalAdvance(QLatin1Char('M'));
        const int side =
            std::min(std::max(wanted, splitter->sizes().value(0)), dialog->width() / 3);
        splitter->setSizes({side, std::max(1, dialog->width() - side)});
    }
}

}  // namespace

QSize fileDialogSize(const QWidget* parent) {
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen) return kFileDialogSize;
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    return kFileDialogSize.boundedTo(room);
}

QCoro::Task<QStringList> awaitFileDialog(QFileDialog* dialog) {
    if (!dialog) co_return QStringList();
    file_dialog_detail::DialogAnswer answer;
    const QPointer<QFileDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->resize(fileDialogSize(dialog->parentWidget()));
    fitFileDialogColumns(dialog);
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
