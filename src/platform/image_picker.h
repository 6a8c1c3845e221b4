#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace zelvora {

// Picks one image file from the user's photo gallery. The real picker is a
// file dialog opened on the Pictures folder; tests install their own.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    // The chosen file, or nullopt when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickImage() = 0;

    // The process-wide picker (the file-dialog one unless replaced).
    static ImagePicker& current();
    // nullptr restores the file-dialog picker.
    static void setCurrent(ImagePicker* picker);
};

// Opens a non-blocking file dialog (open(), never exec()) on the Pictures folder.
class FileDialogImagePicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage() override;
};

}  // namespace zelvora
