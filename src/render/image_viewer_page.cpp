/*
 * Sets up the viewer's controls and runs the work behind them: saving the shown item, scanning it
 * for a QR code, going back to its message, and two option sheets. Save and scan copy the item at
 * the current index when they start, so paging on during a wait does not change what they work on.
 * They and the sheets are coroutines that hold a QPointer to the page and stop if it is gone when
 * they resume. The sheets end in the same save and scan coroutines as the buttons.
 */
#include "render/image_viewer_page.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "render/media_save.h"
#include "render/qr_ports.h"
#include "render/render_metrics.h"
#include "render/viewer_sheet.h"
#include "ui/icons/icon_set.h"
#include "ui/toast.h"
#include "ui/widgets/viewer_controls.h"

namespace zelvora::render {

namespace {

// "更多": the action button with three dots for its icon.
class ViewerMoreButton : public ui::ViewerActionButton {
public:
    explicit ViewerMoreButton(QWidget* parent)
        : ui::ViewerActionButton(0, QStringLiteral("更多"), parent) {}

protected:
    void paintEvent(QPaintEvent* e) override {
        // The base paints first, so that the dots land on top of it.
        ui::ViewerActionButton::paintEvent(e);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF fm(textStyle22().font());
        const double icon = scaledWidth(22);
        // Top of a block of icon, gap and one text line, centred in the height. With a height of
        // 80, an icon of 22, a gap of 4 and a line of 30 it is (80 - 56) / 2 = 12, which puts the
        // dots' centre at 23.
        const double top = (height() - icon - scaledHeight(4) - fm.height()) / 2;
        const QPointF c(width() / 2.0, top + icon / 2);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // For an icon of 22 the dots lie about 7.3 apart with a radius of 2, so the outer ones end
        // 9.3 from the centre, within the icon's half width of 11.
        for (int i = -1; i <= 1; ++i)
            p.drawEllipse(c + QPointF(i * icon / 3, 0), icon / 11, icon / 11);
    }
};

}  // namespace

ImageViewerPage::ImageViewerPage(MediaList items, int initialIndex, Locate onLocate,
                                 QWidget* parent)
    : MediaViewer(std::move(items), initialIndex,
                  MediaViewerOptions{kMinZoom, kMaxZoom, 0, 0, true, true, false, true}, parent),
      onLocate_(std::move(onLocate)) {
    setObjectName(QStringLiteral("ImageViewerPage"));
    if (onLocate_) {
        auto* locate = new QPushButton(QStringLiteral("定位到聊天"), this);
        locate->setAccessibleName(QStringLiteral("定位到聊天"));
        locate->setCursor(Qt::PointingHandCursor);
        locate->setFont(textStyle28().font());
        locate->setStyleSheet(QStringLiteral(
            "QPushButton { color: white; background: rgba(255,255,255,0.16); border: none;"
            " border-radius: 14px; padding: 6px 12px; }"
            "QPushButton:focus { border: 1px solid rgba(255,255,255,0.7); }"));
        connect(locate, &QAbstractButton::clicked, this, &ImageViewerPage::locateInChat);
        locate_ = locate;
        addTopBarControl(locate);
    }
    save_ = new ui::ViewerActionButton(ui::glyph::save, QStringLiteral("保存"), this);
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle, so
    // the coroutine has to watch for the page's end itself.
    connect(save_, &QAbstractButton::clicked, this, [this] { saveViewerMediaToAlbum(); });
    qr_ = new ui::ViewerActionButton(ui::glyph::qrScan, QStringLiteral("识别二维码"), this);
    connect(qr_, &QAbstractButton::clicked, this, [this] { recognizeQrInViewerItem(); });
    more_ = new ViewerMoreButton(this);
    connect(more_, &QAbstractButton::clicked, this, [this] { showMoreSheet(); });
    for (QAbstractButton* b : {save_, qr_, more_}) addAction(b);
    connect(this, &MediaViewer::pictureMenuRequested, this, [this] { showPictureSheet(); });
    connect(this, &MediaViewer::indexChanged, this, &ImageViewerPage::updateActions);
    // A signal sent while the base was being built had no listener here yet, so the state for the
    // first item is set by hand.
    updateActions();
}

// Runs once from the constructor and again whenever the index changes. An empty list hides the
// button too, and is tested first because at() needs a valid index.
void ImageViewerPage::updateActions() {
    // "识别二维码" is for pictures only.
    qr_->setVisible(!items().isEmpty() && !items().at(index()).isVideo);
}

void ImageViewerPage::locateInChat() {
    if (!onLocate_ || items().isEmpty()) return;
    // Copies first: closing gives the page away.
    const QString messageId = items().at(index()).messageId;
    const Locate locate = onLocate_;
    closeViewer();
    locate(messageId);
}

QCoro::Task<void> ImageViewerPage::saveViewerMediaToAlbum() {
    if (items().isEmpty()) co_return;
    const MediaItem item = items().at(index());
    QPointer<ImageViewerPage> self(this);
    AlbumSaveRequest request;
    request.url = item.url;
    request.asVideo = item.isVideo;
    request.localAllowed = item.localFile;
    const AlbumSave saved = co_await saveMediaToAlbum(request);
    // The page can be destroyed during the save; the outcome then goes unreported, as the toast
    // needs a living widget.
    if (!self) co_return;
    showAlbumSaveToast(this, saved);
}

QCoro::Task<void> ImageViewerPage::recognizeQrInViewerItem() {
    if (items().isEmpty()) co_return;
    const MediaItem item = items().at(index());
    if (item.isVideo || !isVisible()) co_return;
    QPointer<ImageViewerPage> self(this);
    showToast(this, QStringLiteral("正在识别二维码..."), ui::AppToastType::info);
    // This reference is used again after the scan, so the ports object must outlive the wait.
    const QrPorts& ports = qrPorts();
    std::optional<QString> text;
    const bool web = item.url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                     item.url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    // A web address goes to one scanner, a local file to the other. An address that is neither, or
    // a scanner that is not set, leaves the text unset and ends in the same error toast as a
    // picture without a code.
    if (web && ports.scanQrFromUrl)
        text = co_await ports.scanQrFromUrl(item.url);
    else if (!web && item.localFile && ports.scanQrFromFile)
        text = co_await ports.scanQrFromFile(item.url);
    // A result that arrives after the page was hidden or destroyed is dropped without a toast.
    if (!self || !self->isVisible()) co_return;
    if (!text || text->isEmpty()) {
        showToast(this, QStringLiteral("未发现二维码或无法识别"), ui::AppToastType::error);
        co_return;
    }
    // Nothing after this wait touches the page, so no further check follows it.
    if (ports.handleScannedQr) co_await ports.handleScannedQr(this, *text);
}

QCoro::Task<void> ImageViewerPage::showMoreSheet() {
    QPointer<ImageViewerPage> self(this);
    QList<ViewerSheetAction> actions;
    actions.append(
        {ui::glyph::save, QString::fromUtf8("保存到电脑"), QString::fromLatin1("save"), false});
    actions.append({ui::glyph::xmark, QString::fromUtf8("取消"), QString(), true});
    const QString chosen = co_await showViewerSheet(this, actions);
    // The item is read afresh inside the save, so it is the one current when the sheet closes that
    // gets saved.
    if (self && chosen == QLatin1String("save")) co_await self->saveViewerMediaToAlbum();
}

QCoro::Task<void> ImageViewerPage::showPictureSheet() {
    // Videos get no sheet here, as the scan it offers would return at once for them.
    if (items().isEmpty() || items().at(index()).isVideo) co_return;
    QPointer<ImageViewerPage> self(this);
    QList<ViewerSheetAction> actions;
    actions.append(
        {ui::glyph::qrScan, QString::fromUtf8("识别图中二维码"), QString::fromLatin1("qr"), false});
    actions.append(
        {ui::glyph::save, QString::fromUtf8("保存到电脑"), QString::fromLatin1("save"), false});
    actions.append({ui::glyph::xmark, QString::fromUtf8("取消"), QString(), true});
    const QString chosen = co_await showViewerSheet(this, actions);
    if (!self) co_return;
    // At most one of these two branches runs. After a scan the second comparison reads only a
    // local string and fails, so the page need not be checked again between them.
    if (chosen == QLatin1String("qr")) co_await self->recognizeQrInViewerItem();
    if (chosen == QLatin1String("save")) co_await self->saveViewerMediaToAlbum();
}

}  // namespace zelvora::render
