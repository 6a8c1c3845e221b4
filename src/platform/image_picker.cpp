/*
 * Lets the user choose pictures and turns chosen files into fresh JPEG copies. Both methods of the
 * file-dialog picker build their dialog through one helper and await its answer, where an empty
 * list means a cancel. Re-encoding is a separate step that the caller runs on the paths; it does
 * its blocking file work on a pool thread and returns either all new paths or the first error. The
 * installed picker is a plain global pointer, neither locked nor owned here.
 */
#include "platform/image_picker.h"

#include <QApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/file_dialog_answer.h"
#include "platform/private_files.h"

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
    // Asks for one image however large `max` is, so a picker that can select several has to
    // override this.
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

namespace {
// Runs on a pool thread, so it must stay free of widgets and other UI objects.
tl::expected<QStringList, QString> reencodePicturesNow(const QStringList& files, int quality) {
    const QString dir = QDir::tempPath() + QStringLiteral("/zelvora-picked");
    if (!makePrivateDir(dir)) return tl::unexpected(QStringLiteral("无法创建临时目录"));
    QStringList out;
    for (const QString& file : files) {
        QImageReader reader(file);
        reader.setAutoTransform(true);
        const QImage image = reader.read();
        if (image.isNull())
            return tl::unexpected(QFileInfo(file).fileName() + QStringLiteral(": ") +
                                  reader.errorString());
        // A random name keeps pictures with equal file names, or two calls running at once, from
        // overwriting each other.
        const QString target = dir + QLatin1Char('/') +
                               QUuid::createUuid().toString(QUuid::WithoutBraces) +
                               QStringLiteral(".jpg");
        // QSaveFile puts the data under the target name only at commit(), so a failed encode
        // leaves no half-written picture there.
        QSaveFile save(target);
        if (!save.open(QIODevice::WriteOnly)) return tl::unexpected(save.errorString());
        QImageWriter writer(&save, "jpg");
        writer.setQuality(quality);
        // JPEG has no alpha channel, hence the conversion first. commit() is reached only when
        // write() succeeded.
        if (!writer.write(image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32)
                                                  : image) ||
            !save.commit())
            return tl::unexpected(writer.errorString());
        // Has to follow commit(), since the target does not exist before it.
        restrictFile(target);
        out.append(target);
    }
    return out;
}
}  // namespace

QCoro::Task<tl::expected<QStringList, QString>> reencodePictures(QStringList files, int quality) {
    // The future is made outside the co_await operand: GCC 12 destroys
    // temporaries of that operand twice.
    QFuture<tl::expected<QStringList, QString>> encoding =
        QtConcurrent::run(&reencodePicturesNow, files, quality);
    co_return co_await encoding;
}

}  // namespace zelvora
