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

QCoro::Task<std::optional<QString>> FileDialogImagePicker::pickImage() {
    QWidget* parent = QApplication::activeWindow();
    auto* dialog =
        new QFileDialog(parent, QStringLiteral("选择图片"),
                        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                        QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic)"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    QStringList files;
    files = co_await awaitFileDialog(dialog);
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

}  // namespace zelvora
