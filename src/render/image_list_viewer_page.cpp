/*
 * Shows a list of picture addresses in the shared media viewer and adds saving and QR recognition.
 * The two bottom buttons and the picture menu's sheet lead to the same two coroutines, one that
 * saves and one that scans. Each coroutine takes its address by value and works on that picture
 * even if the user pages on meanwhile. The page can be closed during any wait, so each keeps a
 * guarded pointer to it and checks that before touching the page again.
 */
#include "render/image_list_viewer_page.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include "render/media_glyphs.h"
#include "render/media_save.h"
#include "render/qr_ports.h"
#include "render/render_metrics.h"
#include "render/viewer_sheet.h"
#include "ui/icons/icon_set.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/viewer_controls.h"

namespace zelvora::render {

namespace {

// Keeps the order of the addresses, so an index in the viewer is also an index into urls_.
MediaList listItems(const QStringList& urls) {
    MediaList items;
    items.reserve(urls.size());
    for (const QString& url : urls) {
        MediaItem item;
        item.url = url;
        items.append(item);
    }
    return items;
}

// "正在识别二维码..." with a turning ring, floating above the bottom bar.
class ListViewerScanNotice : public QWidget {
public:
    explicit ListViewerScanNotice(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        // Clicks pass through the notice to the viewer below, which stays usable during a scan.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QStringLiteral("正在识别二维码..."));
        setUpSpinner(spin_, this);
        spin_.start();
        resize(qRound(scaledWidth(220)), qRound(scaledHeight(44)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x32, 0x32, 0x34, 235));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        const double ring = 18;
        paintProgressRing(p, QRectF(14, (height() - ring) / 2, ring, ring), -1, 2,
                          QColor(0, 0, 0, 0), accentBlue(), spin_.currentValue().toDouble());
        p.setPen(Qt::white);
        p.setFont(textStyle26().font());
        // The text starts at 14 + 18 + 10 = 42 and is width - 48 wide; in a notice 220 wide it
        // runs from 42 to 214, leaving 6 at the right.
        p.drawText(QRectF(14 + ring + 10, 0, width() - ring - 30, height()), Qt::AlignVCenter,
                   QStringLiteral("正在识别二维码..."));
    }

private:
    QVariantAnimation spin_;
};

}  // namespace

// The base class is initialised before urls_, so listItems() reads `urls` before it is moved away.
ImageListViewerPage::ImageListViewerPage(QStringList urls, int initialIndex, QWidget* parent)
    : MediaViewer(listItems(urls), initialIndex,
                  MediaViewerOptions{kMinZoom, kMaxZoom, kFetchRetries, kFetchRetryMs, false, false,
                                     true, false},
                  parent),
      urls_(std::move(urls)) {
    setObjectName(QStringLiteral("ImageListViewerPage"));
    save_ = new ui::ViewerActionButton(ui::glyph::save, QStringLiteral("保存"), this);
    scan_ = new ui::ViewerActionButton(ui::glyph::qrScan, QStringLiteral("识别"), this);
    connect(save_, &QAbstractButton::clicked, this, [this] {
        // With an empty list there is no valid index to read. The returned task is dropped; the
        // coroutine carries on by itself.
        if (!urls_.isEmpty()) saveViewerImage(urls_.at(index()));
    });
    connect(scan_, &QAbstractButton::clicked, this, [this] {
        if (!urls_.isEmpty()) recognizeQrInListImage(urls_.at(index()));
    });
    addAction(save_);
    addAction(scan_);
    connect(this, &MediaViewer::pictureMenuRequested, this, [this](int i) {
        if (i >= 0 && i < urls_.size()) showPictureSheet(urls_.at(i));
    });
}

QCoro::Task<void> ImageListViewerPage::saveViewerImage(QString url) {
    QPointer<ImageListViewerPage> self(this);
    const AlbumSave saved = co_await savePictureBytesToAlbum(url);
    // The save itself is not undone when the page closes; only its toast is left out.
    if (!self) co_return;
    if (saved.ok())
        showToast(this, albumSavedText(saved.savedPath), ui::AppToastType::success);
    else
        showToast(this, QStringLiteral("保存失败，请检查相册权限"), ui::AppToastType::error);
}

QCoro::Task<void> ImageListViewerPage::recognizeQrInListImage(QString url) {
    QPointer<ImageListViewerPage> self(this);
    QWidget* notice = new ListViewerScanNotice(this);
    // Centred, and a scaled gap of 8 above the bottom panel. The place is worked out once, so a
    // later resize does not move it.
    notice->move((width() - notice->width()) / 2,
                 bottomPanel()->y() - notice->height() - qRound(scaledHeight(8)));
    notice->show();
    notice->raise();
    QPointer<QWidget> shown(notice);
    // Limits how long the notice stays, not the scan, which goes on after it disappears. Using the
    // notice as context drops the timer if the notice is deleted first.
    QTimer::singleShot(kScanNoticeMs, notice, [shown] {
        if (shown) shown->deleteLater();
    });
    std::optional<QString> text;
    // The scanner is an optional hook. Without one, text stays unset and the user gets the same
    // toast as for a picture without a code.
    if (const auto& scan = qrPorts().scanQrFromUrl) text = co_await scan(url);
    // Comes before the page check and needs its own guard, since the timer or the closing page may
    // already have deleted the notice.
    if (shown) shown->deleteLater();
    if (!self) co_return;
    if (!text || text->isEmpty()) {
        showToast(this, QStringLiteral("未发现二维码或无法识别"), ui::AppToastType::info);
        co_return;
    }
    // Without a handler installed, a recognised code ends here silently.
    if (const auto& handle = qrPorts().handleScannedQr) co_await handle(this, *text);
}

QCoro::Task<void> ImageListViewerPage::showPictureSheet(QString url) {
    QPointer<ImageListViewerPage> self(this);
    QList<ViewerSheetAction> actions;
    actions.append(
        {ui::glyph::qrScan, QString::fromUtf8("识别图中二维码"), QString::fromLatin1("qr"), false});
    actions.append(
        {ui::glyph::save, QString::fromUtf8("保存图片"), QString::fromLatin1("save"), true});
    // Cancel has an empty id, which matches neither comparison below, so choosing it does nothing.
    actions.append({ui::glyph::xmark, QString::fromUtf8("取消"), QString(), true});
    const QString chosen = co_await showViewerSheet(this, actions, true);
    if (!self) co_return;
    // `chosen` holds one id, so at most one of the two actions runs. Neither line touches the page
    // after its own wait.
    if (chosen == QLatin1String("qr")) co_await self->recognizeQrInListImage(url);
    if (chosen == QLatin1String("save")) co_await self->saveViewerImage(url);
}

}  // namespace zelvora::render
