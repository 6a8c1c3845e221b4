#include "render/image_viewer_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QThreadPool>

#include "ui/icons/icon_set.h"
#include "ui/navigator.h"
#include "ui/network_image_loader.h"
#include "ui/presentation.h"
#include "ui/tokens.h"
#include "ui/widgets/icon_button.h"
#include "ui/widgets/viewer_controls.h"

namespace zelvora::render {

namespace {

// Reads the picture at most `box` device pixels large, keeping its shape.
QImage decodeFitted(const QByteArray& bytes, QSize box) {
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Rotated pictures are scaled before they are turned; leave those whole.
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (full.isValid() && !turned && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (!image.isNull() && (image.width() > box.width() || image.height() > box.height()))
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

void paintPlayMark(QPainter& p, QPointF centre, double radius) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110));
    p.drawEllipse(centre, radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 220), 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    const double h = radius * 0.9;
    const QPointF triangle[3] = {QPointF(centre.x() - h * 0.35, centre.y() - h / 2),
                                 QPointF(centre.x() - h * 0.35, centre.y() + h / 2),
                                 QPointF(centre.x() + h * 0.5, centre.y())};
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPolygon(triangle, 3);
    p.restore();
}

ui::IconButton* viewerButton(const QString& name, char32_t glyph, qreal rotation, QWidget* parent) {
    auto* button = new ui::IconButton(name, parent);
    button->setBackground(QColor(255, 255, 255, 40));
    button->setIcon(
        QIcon(ui::iconPixmap(glyph, 22, Qt::white).transformed(QTransform().rotate(rotation))));
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(44, 44);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

}  // namespace

ImageViewerPage::ImageViewerPage(MediaList items, int index, Locate locate, QWidget* parent)
    : QWidget(parent), items_(std::move(items)), locateCallback_(std::move(locate)) {
    setObjectName(QStringLiteral("ImageViewerPage"));
    setAccessibleName(QStringLiteral("图片查看"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    close_ = viewerButton(QStringLiteral("关闭"), ui::glyph::xmark, 0, this);
    connect(close_, &QAbstractButton::clicked, this, &ImageViewerPage::closeViewer);
    previous_ = viewerButton(QStringLiteral("上一张"), ui::glyph::chevronRight, 180, this);
    connect(previous_, &QAbstractButton::clicked, this, &ImageViewerPage::showPrevious);
    next_ = viewerButton(QStringLiteral("下一张"), ui::glyph::chevronRight, 0, this);
    connect(next_, &QAbstractButton::clicked, this, &ImageViewerPage::showNext);
    counter_ = new QLabel(this);
    counter_->setAlignment(Qt::AlignCenter);
    QPalette white = counter_->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    counter_->setPalette(white);
    counter_->setFont(textStyle30().font());
    if (locateCallback_) {
        locate_ = new ui::ViewerActionButton(ui::glyph::chat, QStringLiteral("定位到聊天"), this);
        connect(locate_, &QAbstractButton::clicked, this, &ImageViewerPage::locateInChat);
    }
    // The arrows and Esc work wherever focus is inside the viewer.
    for (QAbstractButton* b : {close_, previous_, next_, locate_})
        if (b) b->installEventFilter(this);

    index_ = items_.isEmpty() ? 0 : std::clamp(index, 0, int(items_.size()) - 1);
    updateControls();
    loadCurrent();
}

ImageViewerPage::~ImageViewerPage() {
    if (reply_) reply_->abort();
}

void ImageViewerPage::showIndex(int index) {
    if (index < 0 || index >= items_.size() || index == index_) return;
    index_ = index;
    updateControls();
    loadCurrent();
    update();
    Q_EMIT indexChanged(index_);
}

void ImageViewerPage::closeViewer() {
    Navigator* nav = Navigator::of(this);
    if (nav && nav->top() == this && nav->canPop()) {
        nav->pop();
        return;
    }
    closePage(this);
}

void ImageViewerPage::locateInChat() {
    if (!locateCallback_ || items_.isEmpty()) return;
    // Copies first: closing gives the page away.
    const QString messageId = items_[index_].messageId;
    const Locate locate = locateCallback_;
    closeViewer();
    locate(messageId);
}

void ImageViewerPage::updateControls() {
    const int n = int(items_.size());
    previous_->setVisible(index_ > 0);
    next_->setVisible(index_ < n - 1);
    counter_->setVisible(n > 1);
    counter_->setText(QStringLiteral("%1 / %2").arg(index_ + 1).arg(n));
    if (n > 0)
        setAccessibleDescription(items_[index_].isVideo ? QStringLiteral("视频")
                                                        : QStringLiteral("图片"));
    layoutControls();
}

void ImageViewerPage::layoutControls() {
    const int margin = qRound(scaledWidth(16));
    close_->move(margin, margin);
    counter_->adjustSize();
    counter_->move((width() - counter_->width()) / 2,
                   margin + (close_->height() - counter_->height()) / 2);
    const int mid = (height() - previous_->height()) / 2;
    previous_->move(margin, mid);
    next_->move(width() - margin - next_->width(), mid);
    if (locate_) {
        locate_->resize(locate_->sizeHint());
        locate_->move(width() - margin - locate_->width(), height() - margin - locate_->height());
    }
}

void ImageViewerPage::loadCurrent() {
    ++generation_;
    picture_ = QImage();
    failed_ = false;
    if (reply_) reply_->abort();
    if (items_.isEmpty()) return;
    const MediaItem& item = items_[index_];
    const QString source = item.isVideo ? item.thumbnail.value_or(QString()) : item.url;
    if (source.isEmpty()) {
        // A video without a thumbnail: the play mark on black is all there is.
        failed_ = !item.isVideo;
        Q_EMIT pictureSettled();
        return;
    }
    const int generation = generation_;
    if (const std::optional<QByteArray> seeded =
            ui::NetworkImageLoader::instance().seeded(source)) {
        decode(*seeded, generation);
        return;
    }
    const QUrl url(source);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        settle(QImage(), generation);
        return;
    }
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    reply_ = reply;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxImageBytes) reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        reply->deleteLater();
        if (generation != generation_) return;
        if (reply->error() != QNetworkReply::NoError) {
            settle(QImage(), generation);
            return;
        }
        decode(reply->readAll(), generation);
    });
}

void ImageViewerPage::decode(const QByteArray& bytes, int generation) {
    const qreal dpr = devicePixelRatioF();
    QSize box = size().expandedTo(QSize(1280, 800)) * dpr;
    QPointer<ImageViewerPage> self(this);
    // Pictures of several megapixels: read them on a worker, never here.
    QThreadPool::globalInstance()->start([self, bytes, box, generation] {
        QImage image = decodeFitted(bytes, box);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, image = std::move(image), generation] {
                if (self) self->settle(image, generation);
            },
            Qt::QueuedConnection);
    });
}

void ImageViewerPage::settle(const QImage& image, int generation) {
    if (generation != generation_) return;
    picture_ = image;
    failed_ = image.isNull();
    update();
    Q_EMIT pictureSettled();
}

void ImageViewerPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (items_.isEmpty()) return;
    const MediaItem& item = items_[index_];
    if (!picture_.isNull()) {
        QSizeF shown = QSizeF(picture_.size()) / picture_.devicePixelRatio() / devicePixelRatioF();
        if (shown.width() > width() || shown.height() > height())
            shown.scale(QSizeF(size()), Qt::KeepAspectRatio);
        const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2,
                            shown.width(), shown.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, picture_);
    } else if (failed_) {
        const double side = scaledWidth(48);
        ui::paintIcon(p, QRectF((width() - side) / 2, (height() - side) / 2, side, side),
                      ui::glyph::networkDown, QColor(255, 255, 255, 120));
    }
    if (item.isVideo) paintPlayMark(p, QPointF(width() / 2.0, height() / 2.0), scaledWidth(32));
    // Shades under the counter and the bottom action, so they read over a bright picture.
    const double shade = scaledHeight(88);
    QLinearGradient top(0, 0, 0, shade);
    top.setColorAt(0, QColor(0, 0, 0, 110));
    top.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(0, 0, width(), shade), top);
    if (locate_) {
        QLinearGradient bottom(0, height() - shade, 0, height());
        bottom.setColorAt(0, QColor(0, 0, 0, 0));
        bottom.setColorAt(1, QColor(0, 0, 0, 130));
        p.fillRect(QRectF(0, height() - shade, width(), shade), bottom);
    }
}

void ImageViewerPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutControls();
}

void ImageViewerPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    setFocus(Qt::OtherFocusReason);
}

bool ImageViewerPage::handleKey(int key) {
    switch (key) {
        case Qt::Key_Left:
            showPrevious();
            return true;
        case Qt::Key_Right:
            showNext();
            return true;
        case Qt::Key_Escape:
            closeViewer();
            return true;
        default:
            return false;
    }
}

void ImageViewerPage::keyPressEvent(QKeyEvent* e) {
    if (!handleKey(e->key())) QWidget::keyPressEvent(e);
}

bool ImageViewerPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)->key()))
        return true;
    return QWidget::eventFilter(watched, event);
}

}  // namespace zelvora::render
