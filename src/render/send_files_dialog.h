#pragma once

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace zelvora::render {

// The icon of a file row, by the file name's ending.
enum class FileIconKind {
    pdf,
    archive,
    audio,
    image,
    video,
    document,
    spreadsheet,
    presentation,
    package,
    generic
};
[[nodiscard]] FileIconKind fileIconForExtension(const QString& fileName);
// A file size for a row: "512 B", "1.5 KB", "1.0 MB", "1.00 GB".
[[nodiscard]] QString formatFileSize(qint64 bytes);
// `value` with exactly `decimals` decimals, halves away from zero.
[[nodiscard]] QString fixedDecimals(double value, int decimals);
// The name a row shows: after the last "/", and of that after the last "\".
[[nodiscard]] QString displayFileName(const QString& path);

// The card in which the user confirms files dropped on (or pasted into) a
// chat before they are sent: one row per file with its icon, name and size
// (read one by one after it opens), a remove button per row, and "添加",
// "取消" and "发送". It lives in a modal layer (confirmDroppedFiles) and
// closes that layer with the final list, or with nothing.
class SendFilesDialog : public QWidget {
    Q_OBJECT
public:
    explicit SendFilesDialog(const QStringList& files, QWidget* parent = nullptr);

    [[nodiscard]] const QStringList& files() const { return files_; }
    // The size read for a path; nullopt while not read yet.
    [[nodiscard]] std::optional<qint64> sizeOf(const QString& path) const;
    [[nodiscard]] QSize sizeHint() const override;

    // The actions (also reached through the buttons).
    void removeAt(int row);
    QCoro::Task<void> addFiles();
    void cancel();
    void send();

Q_SIGNALS:
    // The list to send, or nothing (cancelled or emptied).
    void finished(const std::optional<QStringList>& files);
    // A size was read and shown.
    void sizesChanged();

private:
    QCoro::Task<void> loadSizes();
    void rebuildRows();
    void finish(std::optional<QStringList> files);

    QStringList files_;
    QHash<QString, qint64> sizes_;
    bool loading_ = false;
    bool reloadWanted_ = false;
    bool closed_ = false;
    QLabel* count_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* rows_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
};

// Shows the dialog over `context`'s window and completes with the files to
// send, or nothing when it was cancelled, emptied or dismissed by a click
// outside it.
QCoro::Task<std::optional<QStringList>> confirmDroppedFiles(QWidget* context, QStringList files);

}  // namespace zelvora::render
