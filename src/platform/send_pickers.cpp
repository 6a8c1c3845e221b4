#include "platform/send_pickers.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMimeDatabase>
#include <QScreen>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>
#include <algorithm>

#include "platform/file_dialog_answer.h"

namespace zelvora {
namespace {

SendPickers* g_sendPickers = nullptr;

// Room for the sidebar and the name, size, type and date columns.
constexpr QSize kPickerSize(960, 620);

// The folder to open in: the one the last pick of this process came from,
// else `fallback`, else the home folder.
QString pickerStartFolder(const QString& lastFolder, const QString& fallback) {
    for (const QString& dir : {lastFolder, fallback})
        if (!dir.isEmpty() && QFileInfo(dir).isDir()) return dir;
    return QDir::homePath();
}

// The picker's first size, inside the screen the parent is on.
QSize pickerSize(const QWidget* parent) {
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (!screen) return kPickerSize;
    const QSize room = screen->availableGeometry().size() * 9 / 10;
    return kPickerSize.boundedTo(room);
}

// The toolkit's own dialog (a native one lays itself out): the name column
// takes the room the others leave, and each other column is as wide as its
// heading and the entries of the folder shown, so that none is cut.
void fitPickerColumns(QFileDialog* dialog) {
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

QCoro::Task<QStringList> FileDialogSendPickers::runDialog(QFileDialog* dialog) {
    dialog->resize(pickerSize(dialog->parentWidget()));
    fitPickerColumns(dialog);
    QStringList picked;
    picked = co_await awaitFileDialog(dialog);
    if (!picked.isEmpty()) lastFolder_ = QFileInfo(picked.first()).absolutePath();
    co_return picked;
}

SendPickers& SendPickers::current() {
    static FileDialogSendPickers dialogs;
    return g_sendPickers ? *g_sendPickers : dialogs;
}

void SendPickers::setCurrent(SendPickers* pickers) {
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
        if (out.size() >= maxItems) break;
        out.append(PickedMedia{path, mimes.mimeTypeForFile(path).name()});
    }
    co_return out;
}

}  // namespace zelvora
