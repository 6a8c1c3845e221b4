#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QPdfDocument;

namespace zelvora::render {

class FileDownload;

// The size line of the detail page: B, KB, then MB without a GB step
// (2147483648 bytes read "2048.0 MB").
[[nodiscard]] QString formatDetailFileSize(qint64 bytes);
// The text after the last "." of a name in upper case; empty without one.
[[nodiscard]] QString fileExtensionLabel(const QString& name);
// Whether opening `path` with the system could start a program (".desktop",
// scripts, AppImages, installers, or a file with an exec bit).
[[nodiscard]] bool mayLaunchProgram(const QString& path);
// Opens a file page (detail, PDF) from `context` as other detail pages open.
void openFilePage(QWidget* context, QWidget* page);
// Closes a page pushed on a navigator (or presented in the detail pane).
void closeFilePage(QWidget* page);
// A page's top row: the back button (closeFilePage) and the title.
QWidget* backTitleHeader(QWidget* page, const QString& title, const QFont& titleFont);
// Opens a local file with its default application, asking first when it
// could start a program.
QCoro::Task<void> openWithSystem(QWidget* context, QString path, QString name);

// The page of one file of a chat: its icon, name and size, and downloading
// it into the app's own files folder with progress and cancel; once local,
// "预览 PDF" for PDF files, "用其他应用打开", "另存为…" and showing it in its
// folder.
class FileDetailPage : public QWidget {
    Q_OBJECT
public:
    FileDetailPage(QString url, QString name, qint64 size, QWidget* parent = nullptr);
    ~FileDetailPage() override;

    [[nodiscard]] bool downloading() const { return downloading_; }
    [[nodiscard]] double progress() const { return progress_; }
    [[nodiscard]] std::optional<QString> localPath() const { return localPath_; }
    // "42.5%" while downloading.
    [[nodiscard]] QString percentText() const;

    void startDownload();
    void cancelDownload();
    void previewPdf();
    void openExternally();
    // A copy wherever the user picks, through a save dialog.
    void saveAs();
    void revealInFolder();

Q_SIGNALS:
    void stateChanged();

private:
    void refresh();

    QString url_;
    QString name_;
    qint64 size_;
    bool downloading_ = false;
    double progress_ = 0;
    std::optional<QString> localPath_;
    // Outlives the page: leaving it does not stop a running download.
    QPointer<FileDownload> download_;
    QWidget* actions_ = nullptr;
    QVBoxLayout* actionsLayout_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* percent_ = nullptr;
};

// A local PDF shown page by page, with the file name as title.
class PdfPreviewPage : public QWidget {
    Q_OBJECT
public:
    PdfPreviewPage(QString filePath, QString fileName, QWidget* parent = nullptr);

    // Pages of the loaded document (0 when it could not be read).
    [[nodiscard]] int pageCount() const;
    [[nodiscard]] QWidget* viewer() const { return view_; }

private:
    QPdfDocument* document_ = nullptr;
    QWidget* view_ = nullptr;
};

}  // namespace zelvora::render
