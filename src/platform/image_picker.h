#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <tl/expected.hpp>

namespace zelvora {

// Picks one image file from the user's photo gallery. The real picker is a
// file dialog opened on the Pictures folder; tests install their own.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    // The chosen file, or nullopt when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickImage() = 0;
    // Up to `max` chosen files in the order the picker gave them; empty when
    // the user cancelled or `max` is below 1. A picker that only picks one
    // file at a time answers with that one file.
    virtual QCoro::Task<QStringList> pickImages(int max);

    // The process-wide picker (the file-dialog one unless replaced).
    static ImagePicker& current();
    // nullptr restores the file-dialog picker.
    static void setCurrent(ImagePicker* picker);
};

// Copies of `files` re-encoded as JPEG at `quality` (turned upright by their
// orientation tag) in the app's private temporary folder, in the same order,
// off the UI thread. A file that cannot be read fails the whole call with its
// name.
[[nodiscard]] QCoro::Task<tl::expected<QStringList, QString>> reencodePictures(QStringList files,
                                                                               int quality);

// Opens a non-blocking file dialog (open(), never exec()) on the Pictures folder.
class FileDialogImagePicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override;
    QCoro::Task<QStringList> pickImages(int max) override;
};

}  // namespace zelvora
