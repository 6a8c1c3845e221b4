/*
 * Shows one file on a page of its own, downloads it when it is not yet on disk, and offers to
 * open, save, reveal or preview it. FileDetailPage has three states, derived from localPath_ and
 * downloading_: on disk, downloading, and waiting to be downloaded. Each change of state sets
 * those fields first and then calls refresh(), which rebuilds the action widgets from them. The
 * transfer itself lives in a FileDownload that can outlast the page and reports back through
 * signals. The shared helpers at the top open and close such pages and build their header, and
 * PdfPreviewPage uses them as well.
 */
#include "render/file_detail_page.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/file_opener.h"
#include "render/file_download.h"
#include "render/file_save_as.h"
#include "render/render_metrics.h"
#include "render/send_files_dialog.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/page_bar.h"

namespace zelvora::render {

namespace {}  // namespace

// Takes charge of `page`: one of the two branches shows it, or it is deleted at the end when there
// is nowhere to put it. A null context skips the first branch and goes straight to the
// application's navigator.
void openFilePage(QWidget* context, QWidget* page) {
    // Where the other detail pages go: the detail pane beside the rail on
    // wide windows, a slide route on narrow ones.
    if (context && (detailPaneStackOf(context) || Navigator::of(context))) {
        presentOrPush(context, page);
        return;
    }
    if (Navigator* nav = navigatorKey().navigator()) {
        nav->push(slideRoute(page));
        return;
    }
    page->deleteLater();
}

void closeFilePage(QWidget* page) {
    // Pushed on a navigator (the file pages always are): popped from it;
    // otherwise closed where it was presented.
    Navigator* nav = Navigator::of(page);
    // The page must be on top before popping, since a pop removes whichever route is uppermost,
    // and that could be another page.
    if (nav && nav->top() == page && nav->canPop()) {
        nav->pop();
        return;
    }
    closePage(page);
}

QWidget* backTitleHeader(QWidget* page, const QString& title, const QFont& titleFont) {
    auto* header = new QWidget(page);
    header->setObjectName(QStringLiteral("topBar"));
    header->setFixedHeight(ui::PageBar::barHeight());
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(scaledWidthPx(8), 0, scaledWidthPx(16), 0);
    row->setSpacing(scaledWidthPx(12));
    const AppPalette palette = paletteOf(page);
    ui::IconButton* back = ui::backButton(header, palette.textPrimary());
    back->setObjectName(QStringLiteral("backButton"));
    // `page` is the connection's context, so the link goes away with it and the captured pointer
    // is not used after its destruction.
    QObject::connect(back, &QAbstractButton::clicked, page, [page] { closeFilePage(page); });
    row->addWidget(back);
    auto* label = new ui::ElidedLabel(header);
    label->setText(title);
    label->setObjectName(QStringLiteral("pageTitle"));
    label->setFont(titleFont);
    // Titles can be file names taken from a message, so they are shown literally and not read as
    // markup.
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    return header;
}

namespace {

QPushButton* fileDetailButton(const QString& text, bool filled, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFont(bodyFont(16, 500));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(scaledHeightPx(44));
    const QString accent = accentBlue().name();
    // The outlined style names %1 twice, for text and border; one arg() call fills both.
    b->setStyleSheet(filled ? QStringLiteral("QPushButton { background: %1; color: white; border: "
                                             "none; border-radius: 12px; padding: 0 16px; }")
                                  .arg(accent)
                            : QStringLiteral("QPushButton { background: transparent; color: %1; "
                                             "border: 1px solid %1; border-radius: 12px; "
                                             "padding: 0 16px; }")
                                  .arg(accent));
    return b;
}

// The 72 × 72 document tile with its extension badge.
class FileTypeTile : public QWidget {
public:
    FileTypeTile(QString label, QWidget* parent) : QWidget(parent), label_(std::move(label)) {
        setFixedSize(scaledWidthPx(72), scaledWidthPx(72));
        // A file without an extension still gets a spoken name, the general word for a file.
        setAccessibleName(label_.isEmpty() ? QStringLiteral("文件") : label_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = paletteOf(this).isDark();
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? withOpacity(accentBlue(), 0.15) : QColor(0xE8, 0xF1, 0xFF));
        const QRectF r(rect());
        p.drawRoundedRect(r, 16, 16);
        // The document glyph (36).
        const double g = scaledWidth(36);
        const QRectF d(r.center().x() - g * 0.38, r.center().y() - g / 2, g * 0.76, g);
        p.setPen(QPen(accentBlue(), std::max(1.5, g / 14)));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(d, 3, 3);
        for (int i = 1; i <= 3; ++i)
            p.drawLine(QPointF(d.left() + d.width() * 0.2, d.top() + d.height() * (0.25 * i)),
                       QPointF(d.right() - d.width() * 0.2, d.top() + d.height() * (0.25 * i)));
        // Without an extension the tile ends with the glyph and carries no badge.
        if (label_.isEmpty()) return;
        QFont f = bodyFont(9, 700);
        const QFontMetricsF fm(f);
        // The badge is as wide as its text plus 10, but at most the tile less 8. With a 72 tile,
        // text 17 wide gives a badge of 27, while text 80 wide is held to 64 and elided to 60.
        const double w = std::min(r.width() - 8, fm.horizontalAdvance(label_) + 10);
        // Starting at the font height plus 6 above the bottom and being the font height plus 2
        // tall, the badge leaves 4 pixels beneath it.
        const QRectF badge(r.center().x() - w / 2, r.bottom() - fm.height() - 6, w,
                           fm.height() + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(accentBlue());
        p.drawRoundedRect(badge, 4, 4);
        p.setPen(Qt::white);
        p.setFont(f);
        p.drawText(badge, Qt::AlignCenter, fm.elidedText(label_, Qt::ElideRight, w - 4));
    }

private:
    QString label_;
};

}  // namespace

QString formatDetailFileSize(qint64 bytes) {
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= 1048576) return fixedDecimals(bytes / 1048576.0, 1) + QStringLiteral(" MB");
    return fixedDecimals(bytes / 1024.0, 1) + QStringLiteral(" KB");
}

// Takes what follows the last dot: "a.tar.gz" gives "GZ" and ".profile" gives "PROFILE". A name
// with no dot, or one ending in a dot, gives an empty label, and FileTypeTile then draws no badge.
QString fileExtensionLabel(const QString& name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    return name.mid(dot + 1).toUpper();
}

// Decides whether openWithSystem() asks first. The ending is compared without regard to case and
// settles the matter even if no such file exists; otherwise any execute bit on a regular file
// counts. Directories usually carry execute bits too, which is why isFile() is tested.
bool mayLaunchProgram(const QString& path) {
    static const char* const endings[] = {".desktop", ".sh", ".appimage", ".run", ".jar", ".exe"};
    const QString lower = path.toLower();
    for (const char* e : endings)
        if (lower.endsWith(QLatin1String(e))) return true;
    const QFileInfo info(path);
    return info.isFile() && (info.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                   QFileDevice::ExeOther));
}

// The strings are taken by value because the coroutine can be suspended on the dialog long after
// the caller's own copies are gone.
QCoro::Task<void> openWithSystem(QWidget* context, QString path, QString name) {
    if (mayLaunchProgram(path)) {
        // The page can be closed while the question is open. The guarded pointer notices that, and
        // nothing is opened or shown on a destroyed widget. Files that need no question do not
        // suspend, so `context` is still valid for them.
        QPointer<QWidget> alive(context);
        const bool go = co_await confirmDialog(
            context, QStringLiteral("打开文件"),
            QStringLiteral("「") + name + QStringLiteral("」可能是可执行程序，确定要打开吗？"),
            QStringLiteral("打开"), QStringLiteral("取消"));
        if (!go || !alive) co_return;
    }
    // Without a program for the type the system says so only on the terminal.
    if (!openLocalFile(path) && context)
        showToast(context, QStringLiteral("没有可以打开此文件的应用，可另存为后再打开"),
                  ui::AppToastType::error);
}

// --- the detail page ---------------------------------------------------------------

FileDetailPage::FileDetailPage(QString url, QString name, qint64 size, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), name_(std::move(name)), size_(size) {
    setObjectName(QStringLiteral("fileDetailPage"));
    setAccessibleName(QStringLiteral("文件详情"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(backTitleHeader(this, QStringLiteral("文件详情"), bodyFont(17, 600)));

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("fileCard"));
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(scaledWidthPx(24), scaledHeightPx(24), scaledWidthPx(24),
                              scaledHeightPx(24));
    inner->setSpacing(scaledHeightPx(12));
    inner->addWidget(new FileTypeTile(fileExtensionLabel(name_), card), 0, Qt::AlignHCenter);
    auto* nameLabel = new QLabel(name_, card);
    nameLabel->setObjectName(QStringLiteral("fileName"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setWordWrap(true);
    nameLabel->setAlignment(Qt::AlignHCenter);
    nameLabel->setFont(bodyFont(16, 500));
    // A wrapped name gets the height of three lines at most, so a long one cannot push the action
    // buttons down without limit.
    nameLabel->setMaximumHeight(int(std::ceil(QFontMetricsF(nameLabel->font()).height() * 3)));
    inner->addWidget(nameLabel);
    auto* sizeLabel = new QLabel(formatDetailFileSize(size_), card);
    sizeLabel->setObjectName(QStringLiteral("fileSize"));
    sizeLabel->setAlignment(Qt::AlignHCenter);
    sizeLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(paletteOf(this).textSecondary().name()));
    inner->addWidget(sizeLabel);
    actions_ = new QWidget(card);
    actionsLayout_ = new QVBoxLayout(actions_);
    actionsLayout_->setContentsMargins(0, scaledHeightPx(12), 0, 0);
    actionsLayout_->setSpacing(scaledHeightPx(10));
    inner->addWidget(actions_);
    auto* cardWrap = new QHBoxLayout;
    cardWrap->setContentsMargins(scaledWidthPx(16), scaledHeightPx(8), scaledWidthPx(16), 0);
    cardWrap->addWidget(card);
    column->addLayout(cardWrap);
    column->addStretch(1);

    // An http address is checked against the place startDownload() would write to, so a file
    // fetched earlier opens with its actions ready instead of a download button. Anything else is
    // taken as a path on this machine and counts as present without a check.
    if (url_.startsWith(QLatin1String("http"))) {
        const QString expected = fileDownloadTarget(url_, name_);
        if (QFileInfo(expected).isFile()) localPath_ = expected;
    } else {
        localPath_ = url_;
    }
    // Comes last because it fills actions_ and chooses the buttons by localPath_, both set just
    // above.
    refresh();
}

FileDetailPage::~FileDetailPage() = default;

QString FileDetailPage::percentText() const {
    return fixedDecimals(progress_ * 100, 1) + QLatin1Char('%');
}

// Clears the action area and builds the widgets for the current state. It often runs inside a
// click on one of the widgets it removes, such as the download button, so they are deleted later
// and not at once, which would destroy the sender during its own signal.
void FileDetailPage::refresh() {
    // The action widgets are children of actions_, also those of a row.
    for (QWidget* w : actions_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->deleteLater();
    while (QLayoutItem* item = actionsLayout_->takeAt(0)) delete item;
    // Both pointed at widgets now due for deletion. Progress reports test them for null, so they
    // must be cleared before any state without a bar is built.
    bar_ = nullptr;
    percent_ = nullptr;
    // A local path wins over downloading_, and a PDF gets one more button than other files, judged
    // by its name alone.
    if (localPath_) {
        if (name_.toLower().endsWith(QLatin1String(".pdf"))) {
            QPushButton* preview = fileDetailButton(QStringLiteral("预览 PDF"), false, actions_);
            preview->setObjectName(QStringLiteral("previewPdf"));
            connect(preview, &QPushButton::clicked, this, &FileDetailPage::previewPdf);
            actionsLayout_->addWidget(preview);
        }
        QPushButton* open = fileDetailButton(QStringLiteral("用其他应用打开"), true, actions_);
        open->setObjectName(QStringLiteral("openExternally"));
        connect(open, &QPushButton::clicked, this, &FileDetailPage::openExternally);
        actionsLayout_->addWidget(open);
        // The download sits in the app's own folder: a copy where the user
        // wants it, or the folder itself, makes it reachable.
        auto* more = new QHBoxLayout;
        more->setSpacing(scaledWidthPx(10));
        QPushButton* saveAs = fileDetailButton(QStringLiteral("另存为…"), false, actions_);
        saveAs->setObjectName(QStringLiteral("saveFileAs"));
        connect(saveAs, &QPushButton::clicked, this, &FileDetailPage::saveAs);
        more->addWidget(saveAs);
        QPushButton* reveal = fileDetailButton(QStringLiteral("在文件夹中显示"), false, actions_);
        reveal->setObjectName(QStringLiteral("showInFolder"));
        connect(reveal, &QPushButton::clicked, this, &FileDetailPage::revealInFolder);
        more->addWidget(reveal);
        actionsLayout_->addLayout(more);
    } else if (!downloading_) {
        QPushButton* download = fileDetailButton(QStringLiteral("下载文件"), true, actions_);
        download->setObjectName(QStringLiteral("downloadFile"));
        connect(download, &QPushButton::clicked, this, &FileDetailPage::startDownload);
        actionsLayout_->addWidget(download);
    } else {
        bar_ = new QProgressBar(actions_);
        bar_->setObjectName(QStringLiteral("downloadProgress"));
        // A thousand steps let the bar follow tenths of a percent, the precision of the label: a
        // progress of 0.425 sets 425 and reads "42.5%".
        bar_->setRange(0, 1000);
        bar_->setValue(int(std::round(progress_ * 1000)));
        bar_->setTextVisible(false);
        bar_->setFixedHeight(6);
        bar_->setAccessibleName(QStringLiteral("下载进度"));
        bar_->setStyleSheet(
            QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                           "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                .arg(paletteOf(this).fill().name(), accentBlue().name()));
        actionsLayout_->addWidget(bar_);
        percent_ = new QLabel(percentText(), actions_);
        percent_->setObjectName(QStringLiteral("downloadPercent"));
        percent_->setAlignment(Qt::AlignHCenter);
        actionsLayout_->addWidget(percent_);
        auto* cancel = new QPushButton(QStringLiteral("取消下载"), actions_);
        cancel->setObjectName(QStringLiteral("cancelDownload"));
        cancel->setFont(bodyFont(16, 500));
        cancel->setFlat(true);
        cancel->setStyleSheet(
            QStringLiteral("color: %1; border: none;").arg(AppPalette::dangerRed().name()));
        connect(cancel, &QPushButton::clicked, this, &FileDetailPage::cancelDownload);
        actionsLayout_->addWidget(cancel);
    }
    // Sent after the widgets exist, so a listener finds the new state complete. The constructor's
    // call also sends it, before anyone can have connected.
    Q_EMIT stateChanged();
}

void FileDetailPage::startDownload() {
    // A second start, or one for a file already here, is ignored, so one page runs at most one
    // download.
    if (downloading_ || localPath_) return;
    downloading_ = true;
    progress_ = 0;
    refresh();
    // Parentless: a download the user left running finishes after the page
    // closed; it deletes itself when done.
    auto* download = new FileDownload(url_, fileDownloadTarget(url_, name_));
    download_ = download;
    QPointer<FileDetailPage> self(this);
    // With the page as context, this link and the two result handlers below are cut when the page
    // is destroyed, while the download carries on without them.
    connect(download, &FileDownload::progress, this, [this](qint64 received, qint64 total) {
        // Without a known total there is no fraction to show, and the division would be by zero;
        // the bar stays where it was.
        if (total <= 0) return;
        progress_ = std::clamp(double(received) / double(total), 0.0, 1.0);
        // Only the bar and the percentage change: no rebuild per report.
        if (bar_) bar_->setValue(int(std::round(progress_ * 1000)));
        if (percent_) percent_->setText(percentText());
    });
    // These two links belong to the download itself, not the page, so it is also cleaned up after
    // the page has closed. The deletion is deferred, so the page's handlers for the same signal
    // still run.
    connect(download, &FileDownload::finished, download, &QObject::deleteLater);
    connect(download, &FileDownload::failed, download, &QObject::deleteLater);
    connect(download, &FileDownload::finished, this, [this](const QString& path) {
        // Both fields change before refresh(), which then shows the actions for a file on disk.
        localPath_ = path;
        downloading_ = false;
        refresh();
    });
    connect(download, &FileDownload::failed, this, [this](const QString& error, bool cancelled) {
        // A cancel is the user's own choice and shows no error. Either way the progress goes back
        // to 0 and the download button returns, ready for another try.
        if (!cancelled)
            showToast(this, QStringLiteral("下载失败: ") + error, ui::AppToastType::error);
        downloading_ = false;
        progress_ = 0;
        refresh();
    });
    // Started after every connection is made, so an early result cannot be missed.
    download->start();
}

// Leaves the page's fields alone: the return to the download button happens in the failed handler,
// so cancelling and failing share one path.
void FileDetailPage::cancelDownload() {
    if (download_) download_->cancel();
}

void FileDetailPage::previewPdf() {
    if (!localPath_) return;
    openFilePage(this, new PdfPreviewPage(*localPath_, name_));
}

void FileDetailPage::openExternally() {
    if (!localPath_) return;
    // The returned task is dropped; a QCoro task starts at once and runs to its end without being
    // awaited.
    openWithSystem(this, *localPath_, name_);
}

void FileDetailPage::saveAs() {
    if (!localPath_) return;
    saveFileAs(this, *localPath_);
}

void FileDetailPage::revealInFolder() {
    if (!localPath_) return;
    if (!showInFolder(*localPath_))
        showToast(this, QStringLiteral("无法打开文件所在的文件夹"), ui::AppToastType::error);
}

// --- the PDF page -------------------------------------------------------------------

PdfPreviewPage::PdfPreviewPage(QString filePath, QString fileName, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("pdfPreviewPage"));
    setAccessibleName(fileName);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(backTitleHeader(this, fileName, bodyFont(17, 600)));
    // The document is a child of the page, so it lives as long as the view that draws from it.
    document_ = new QPdfDocument(this);
    document_->load(filePath);
    auto* view = new QPdfView(this);
    view->setObjectName(QStringLiteral("pdfView"));
    view->setDocument(document_);
    view->setPageMode(QPdfView::PageMode::MultiPage);
    // Pages scale with the width of the view, so resizing the window resizes them, and all of them
    // scroll in one column.
    view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    view_ = view;
    auto* wrap = new QHBoxLayout;
    wrap->setContentsMargins(scaledWidthPx(16), 0, scaledWidthPx(16), scaledHeightPx(16));
    wrap->addWidget(view);
    column->addLayout(wrap, 1);
}

// Comes from the document, not the view; QPdfDocument reports 0 when no file is loaded.
int PdfPreviewPage::pageCount() const {
    return document_->pageCount();
}

}  // namespace zelvora::render
