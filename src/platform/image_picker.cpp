#include "platform/image_picker.h"

#include <QApplication>
#include <QCoroSignal>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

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
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QFileDialog> guard(dialog);
    dialog->open();
    int code = QDialog::Rejected;
    code = co_await qCoro(dialog, &QDialog::finished);
    if (!guard || code != QDialog::Accepted) co_return std::nullopt;
    const QStringList files = guard->selectedFiles();
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

}  // namespace zelvora
