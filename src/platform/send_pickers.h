#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QWidget;

namespace zelvora {

// A picture or video chosen to be sent: its local path and, when known, its
// MIME type.
struct PickedMedia {
    QString path;
    QString mimeType;
    bool operator==(const PickedMedia&) const = default;
};

// The file pickers of the send paths. The real ones are non-blocking file
// dialogs (open(), never exec()); tests install their own.
class SendPickers {
public:
    virtual ~SendPickers() = default;
    // One file of any type; nullopt when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFile(QWidget* parent) = 0;
    // Several files of any type; empty when the user cancelled.
    virtual QCoro::Task<QStringList> pickFiles(QWidget* parent) = 0;
    // Up to `maxItems` pictures and videos, in the order picked.
    virtual QCoro::Task<QList<PickedMedia>> pickMedia(QWidget* parent, int maxItems) = 0;

    // The process-wide pickers (the file dialogs unless replaced).
    static SendPickers& current();
    // nullptr restores the file dialogs.
    static void setCurrent(SendPickers* pickers);
};

// Each picker opens in the folder of this process's last pick (at first the
// home folder, or Pictures for pictures and videos) at a size that shows
// its columns whole.
class FileDialogSendPickers : public SendPickers {
public:
    QCoro::Task<std::optional<QString>> pickFile(QWidget* parent) override;
    QCoro::Task<QStringList> pickFiles(QWidget* parent) override;
    QCoro::Task<QList<PickedMedia>> pickMedia(QWidget* parent, int maxItems) override;

private:
    // Shows `dialog` (window-modal, open(), never exec()) and waits for its
    // answer; deletes it afterwards.
    QCoro::Task<QStringList> runDialog(QFileDialog* dialog);

    QString lastFolder_;
};

}  // namespace zelvora
