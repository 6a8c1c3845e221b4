#include "render/image_list_viewer_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include "render/media_glyphs.h"
#include "render/media_save.h"
#include "render/qr_ports.h"
#include "render/render_metrics.h"
#include "render/viewer_pager.h"
#include "render/viewer_sheet.h"
#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/viewer_controls.h"

namespace zelvora::render {

namespace {

// A gradient bar over an edge of the picture: black at `from` to `to`.
class ListViewerShade : public QWidget {
public:
    ListViewerShade(int fromAlpha, int toAlpha, QWidget* parent)
        : QWidget(parent), from_(fromAlpha), to_(toAlpha) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, from_));
        g.setColorAt(1, QColor(0, 0, 0, to_));
        p.fillRect(rect(), g);
    }

private:
    int from_;
    int to_;
};

// The plate under the two actions: white at 15 % with a thin white border.
class ListViewerPlate : public QWidget {
public:
    explicit ListViewerPlate(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double r = scaledRadius(16);
        p.setPen(QPen(QColor(255, 255, 255, 64), 0.8));
        p.setBrush(QColor(255, 255, 255, 38));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
        p.setPen(QPen(QColor(255, 255, 255, 64), 1));
        p.drawLine(QPointF(width() / 2.0, height() * 0.25),
                   QPointF(width() / 2.0, height() * 0.75));
    }
};

// "正在识别二维码..." with a turning ring, floating above the bottom bar.
class ListViewerScanNotice : public QWidget {
public:
    explicit ListViewerScanNotice(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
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
        p.drawText(QRectF(14 + ring + 10, 0, width() - ring - 30, height()), Qt::AlignVCenter,
                   QStringLiteral("正在识别二维码..."));
    }

private:
    QVariantAnimation spin_;
};

}  // namespace

ImageListViewerPage::ImageListViewerPage(QStringList urls, int initialIndex, QWidget* parent)
    : QWidget(parent), urls_(std::move(urls)) {
    setObjectName(QStringLiteral("ImageListViewerPage"));
    setAccessibleName(QStringLiteral("图片查看"));
    setFocusPolicy(Qt::StrongFocus);
    const int n = int(urls_.size());
    currentIndex_ = n == 0 ? 0 : std::clamp(initialIndex, 0, n - 1);
    pager_ = new ViewerPager(
        n, currentIndex_, [this](int i) { return makePage(i); }, this);
    connect(pager_, &ViewerPager::pageChanged, this, [this](int i) {
        currentIndex_ = i;
        if (counter_)
            counter_->setText(QString::number(i + 1) + QStringLiteral(" / ") +
                              QString::number(urls_.size()));
    });

    // Top: close and the counter, on a shade from black at 60 %.
    topBar_ = new ListViewerShade(153, 0, this);
    auto* top = new QHBoxLayout(topBar_);
    top->setContentsMargins(qRound(scaledWidth(16)), qRound(scaledHeight(12)),
                            qRound(scaledWidth(16)), qRound(scaledHeight(24)));
    auto* close = new ui::IconButton(QStringLiteral("关闭"), topBar_);
    close->setBackground(QColor(255, 255, 255, 40));
    close->setIcon(QIcon(ui::iconPixmap(ui::glyph::xmark, 22, Qt::white)));
    close->setIconSize(QSize(22, 22));
    close->setFixedSize(44, 44);
    close->setFocusPolicy(Qt::StrongFocus);
    connect(close, &QAbstractButton::clicked, this, &ImageListViewerPage::closeViewer);
    close_ = close;
    top->addWidget(close);
    top->addStretch(1);
    if (n >= 2) {
        counter_ = viewerCounterLabel(topBar_);
        counter_->setText(QString::number(currentIndex_ + 1) + QStringLiteral(" / ") +
                          QString::number(n));
        top->addWidget(counter_);
    }
    top->addStretch(1);
    top->addSpacing(close->width());

    // Bottom: "保存" and "识别" on a plate, on a shade to black at 70 %.
    bottomBar_ = new ListViewerShade(0, 179, this);
    auto* bottom = new QHBoxLayout(bottomBar_);
    bottom->setContentsMargins(qRound(scaledWidth(24)), qRound(scaledHeight(24)),
                               qRound(scaledWidth(24)), qRound(scaledHeight(20)));
    auto* plate = new ListViewerPlate(bottomBar_);
    auto* row = new QHBoxLayout(plate);
    row->setContentsMargins(qRound(scaledWidth(8)), qRound(scaledHeight(6)), qRound(scaledWidth(8)),
                            qRound(scaledHeight(6)));
    save_ = new ui::ViewerActionButton(ui::glyph::save, QStringLiteral("保存"), plate);
    scan_ = new ui::ViewerActionButton(ui::glyph::qrScan, QStringLiteral("识别"), plate);
    connect(save_, &QAbstractButton::clicked, this, [this] {
        if (!urls_.isEmpty()) saveViewerImage(urls_.at(currentIndex_));
    });
    connect(scan_, &QAbstractButton::clicked, this, [this] {
        if (!urls_.isEmpty()) recognizeQrInListImage(urls_.at(currentIndex_));
    });
    row->addWidget(save_, 1);
    row->addWidget(scan_, 1);
    bottom->addStretch(1);
    bottom->addWidget(plate, 2);
    bottom->addStretch(1);

    for (QAbstractButton* b : {close_, save_, scan_}) b->installEventFilter(this);
}

QWidget* ImageListViewerPage::makePage(int index) {
    const QString url = urls_.at(index);
    auto* page = new ViewerImagePage(url, false, kMinZoom, kMaxZoom);
    if (topBar_ && bottomBar_)
        page->setCoveredMargins(QMargins(0, topBar_->height(), 0, bottomBar_->height()));
    page->setRetries(kFetchRetries, kFetchRetryMs);
    connect(page, &ViewerImagePage::tapped, this, &ImageListViewerPage::closeViewer);
    connect(page, &ViewerImagePage::menuRequested, this, [this, url] { showPictureSheet(url); });
    return page;
}

ViewerImagePage* ImageListViewerPage::imagePage(int index) const {
    return qobject_cast<ViewerImagePage*>(pager_->page(index));
}

void ImageListViewerPage::showIndex(int index) {
    pager_->goTo(index, false);
}

void ImageListViewerPage::closeViewer() {
    closeViewerRoute(this);
}

QCoro::Task<void> ImageListViewerPage::saveViewerImage(QString url) {
    QPointer<ImageListViewerPage> self(this);
    const AlbumSave saved = co_await savePictureBytesToAlbum(url);
    if (!self) co_return;
    if (saved.ok())
        showToast(this, QStringLiteral("已保存到相册"), ui::AppToastType::success);
    else
        showToast(this, QStringLiteral("保存失败，请检查相册权限"), ui::AppToastType::error);
}

QCoro::Task<void> ImageListViewerPage::recognizeQrInListImage(QString url) {
    QPointer<ImageListViewerPage> self(this);
    QWidget* notice = new ListViewerScanNotice(this);
    notice->move((width() - notice->width()) / 2,
                 bottomBar_->y() - notice->height() - qRound(scaledHeight(8)));
    notice->show();
    notice->raise();
    QPointer<QWidget> shown(notice);
    QTimer::singleShot(kScanNoticeMs, notice, [shown] {
        if (shown) shown->deleteLater();
    });
    std::optional<QString> text;
    if (const auto& scan = qrPorts().scanQrFromUrl) text = co_await scan(url);
    if (shown) shown->deleteLater();
    if (!self) co_return;
    if (!text || text->isEmpty()) {
        showToast(this, QStringLiteral("未发现二维码或无法识别"), ui::AppToastType::info);
        co_return;
    }
    if (const auto& handle = qrPorts().handleScannedQr) co_await handle(this, *text);
}

QCoro::Task<void> ImageListViewerPage::showPictureSheet(QString url) {
    QPointer<ImageListViewerPage> self(this);
    QList<ViewerSheetAction> actions;
    actions.append(
        {ui::glyph::qrScan, QString::fromUtf8("识别图中二维码"), QString::fromLatin1("qr"), false});
    actions.append(
        {ui::glyph::save, QString::fromUtf8("保存图片"), QString::fromLatin1("save"), true});
    actions.append({ui::glyph::xmark, QString::fromUtf8("取消"), QString(), true});
    const QString chosen = co_await showViewerSheet(this, actions, true);
    if (!self) co_return;
    if (chosen == QLatin1String("qr")) co_await self->recognizeQrInListImage(url);
    if (chosen == QLatin1String("save")) co_await self->saveViewerImage(url);
}

void ImageListViewerPage::layoutBars() {
    pager_->setGeometry(rect());
    topBar_->setGeometry(0, 0, width(), topBar_->sizeHint().height());
    const int h = bottomBar_->sizeHint().height();
    bottomBar_->setGeometry(0, height() - h, width(), h);
    topBar_->raise();
    bottomBar_->raise();
    // The picture fits between the bars, not under them.
    const QMargins covered(0, topBar_->height(), 0, h);
    for (int i = 0; i < int(urls_.size()); ++i)
        if (ViewerImagePage* page = imagePage(i)) page->setCoveredMargins(covered);
}

void ImageListViewerPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutBars();
}

void ImageListViewerPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    layoutBars();
    setFocus(Qt::OtherFocusReason);
}

void ImageListViewerPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

void ImageListViewerPage::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Escape:
            closeViewer();
            return;
        case Qt::Key_Left:
            pager_->goTo(currentIndex_ - 1, true);
            return;
        case Qt::Key_Right:
            pager_->goTo(currentIndex_ + 1, true);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

bool ImageListViewerPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Left || key == Qt::Key_Right) {
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvora::render
