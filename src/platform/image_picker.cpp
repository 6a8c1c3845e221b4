#include "platform/image_picker.h"

#include <QApplication>
#include <QFileDialog>
#include <QStandardPaths>

#include "platform/file_dialog_answer.h"

namespace zelvora {

namespace {
ImagePicker* g_picker = nullptr;
}

ImagePicker& ImagePicker::current() {
    static FileDialogImagePicker fallback;
    return g_picker ? *g_picker : fallback;
}

void ImagePicker::setCurrent(ImagePicker* picker) {
    g_picker = picker;
}

QCoro::Task<QStringList> ImagePicker::pickImages(int max) {
    QStringList files;
    if (max < 1) co_return files;
    std::optional<QString> one = co_await pickImage();
    if (one) files.append(*one);
    co_return files;
}

namespace {
QFileDialog* newPictureDialog(QFileDialog::FileMode mode) {
    QWidget* parent = QApplication::activeWindow();
    auto* dialog =
        new QFileDialog(parent, QStringLiteral("选择图片"),
                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic)"));
    dialog->setFileMode(mode);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}
}  // namespace

QCoro::Task<std::optional<QString>> FileDialogImagePicker::pickImage() {
    QStringList files;
    QFileDialog* dialog = newPictureDialog(QFileDialog::ExistingFile);
    files = co_await awaitFileDialog(dialog);
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

QCoro::Task<QStringList> FileDialogImagePicker::pickImages(int max) {
    QStringList files;
    if (max < 1) co_return files;
    const QFileDialog::FileMode mode =
        max == 1 ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles;
    QFileDialog* dialog = newPictureDialog(mode);
    files = co_await awaitFileDialog(dialog);
    // A file dialog cannot bound a multiple choice; what is over the limit is
    // left out in the order given.
    while (files.size() > max) files.removeLast();
    co_return files;
}

}  // namespace zelvora
