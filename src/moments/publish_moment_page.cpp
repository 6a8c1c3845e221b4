#include "moments/publish_moment_page.h"

#include <QAccessible>
#include <QApplication>
#include <QBasicTimer>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "moments/moment_records.h"
#include "moments/moment_service.h"
#include "moments/moments_badge.h"
#include "moments/moments_feed_page.h"
#include "net/upload_api.h"
#include "net/upload_service.h"
#include "platform/clock.h"
#include "platform/image_picker.h"
#include "platform/location_service.h"
#include "platform/log.h"
#include "platform/preferences.h"
#include "render/media_preview_page.h"
#include "render/viewer_video.h"
#include "ui/modal_layer.h"
#include "ui/presentation.h"
#include "ui/toast.h"
#include "ui/tokens.h"
#include "ui/widgets/pull_to_refresh_list.h"

namespace zelvora::moments {

QString visibilityName(VisibilityType v) {
    return v == VisibilityType::private_ ? QStringLiteral("private") : QStringLiteral("public");
}

QJsonObject PublishLocation::toJson() const {
    return QJsonObject{
        {"name", name}, {"address", address}, {"latitude", latitude}, {"longitude", longitude}};
}

// Kept out of the anonymous namespace: coroutine frames hold them.
// One position request bounded by the clock seam: the fix, or the failure
// text, or `timeoutText` once the time is up. `settled` fires once.
class PublishFixRace : public QObject {
    Q_OBJECT
public:
    void start(LocationService& service, LocationAccuracy accuracy, int limitMs,
               QString timeoutText) {
        QPointer<PublishFixRace> self(this);
        QTimer::singleShot(Clock::current().delayMs(limitMs), this,
                           [this, timeoutText] { settle(tl::unexpected(timeoutText)); });
        [](QPointer<PublishFixRace> race, LocationService* s, LocationAccuracy a,
           int ms) -> QCoro::Task<void> {
            auto fix = co_await s->currentPosition(a, ms);
            if (race) race->settle(std::move(fix));
        }(self, &service, accuracy, limitMs);
    }
    void settle(tl::expected<GeoPosition, QString> outcome) {
        if (done_) return;
        done_ = true;
        outcome_ = std::move(outcome);
        QTimer::singleShot(0, this, [this] { Q_EMIT settled(); });
    }
    tl::expected<GeoPosition, QString> outcome() const { return outcome_; }

Q_SIGNALS:
    void settled();

private:
    bool done_ = false;
    tl::expected<GeoPosition, QString> outcome_ = tl::unexpected(QString());
};

QCoro::Task<tl::expected<GeoPosition, QString>> publishPositionWithin(LocationService& service,
                                                                      LocationAccuracy accuracy,
                                                                      int limitMs,
                                                                      QString timeoutText) {
    auto* race = new PublishFixRace;
    race->start(service, accuracy, limitMs, std::move(timeoutText));
    co_await qCoro(race, &PublishFixRace::settled);
    auto outcome = race->outcome();
    race->deleteLater();
    co_return outcome;
}

// Ends the page's one result: the first of `finished` or the page's end.
class PublishResultRelay : public QObject {
    Q_OBJECT
public:
    explicit PublishResultRelay(PublishMomentPage* page) {
        connect(page, &PublishMomentPage::finished, this, &PublishResultRelay::give);
        connect(page, &QObject::destroyed, this, [this] { give(false); });
    }
    void give(bool published) {
        if (given_) return;
        given_ = true;
        QTimer::singleShot(0, this, [this, published] { Q_EMIT done(published); });
    }
Q_SIGNALS:
    void done(bool published);

private:
    bool given_ = false;
};

namespace {

const QString kPublishTag = QStringLiteral("[PublishMoment]");

// Literals inside coroutine bodies are built by a plain call: GCC 12
// miscompiles QStringLiteral there.
QString publishText(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString withoutExceptionWord(QString text) {
    return text.remove(QStringLiteral("Exception: "));
}

// A small ring in place of the text while a post goes out.
class PublishButton : public QPushButton {
public:
    using QPushButton::QPushButton;
    void setBusy(bool busy) {
        busy_ = busy;
        setEnabled(!busy);
        setAccessibleDescription(busy ? QStringLiteral("正在发表") : QString());
        if (busy && !spin_.isActive()) spin_.start(80, this);
        if (!busy) spin_.stop();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor bg = AppPalette::primaryBlue();
        if (busy_) bg.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        if (hasFocus()) {
            p.setPen(QPen(QColor(0x0F, 0x17, 0x2A), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        if (busy_) {
            ui::paintActivityIndicator(p, QRectF(rect()).center(), 7, phase_, Qt::white);
            return;
        }
        QFont f = font();
        f.setWeight(QFont::Medium);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
    void timerEvent(QTimerEvent*) override {
        phase_ = std::fmod(phase_ + 1.0 / 12, 1.0);
        update();
    }

private:
    bool busy_ = false;
    double phase_ = 0;
    QBasicTimer spin_;
};

// A picture of the grid with its remove mark.
class PublishImageTile : public QWidget {
public:
    PublishImageTile(MomentImageGrid* grid, PublishMomentPage* page, int index, int count)
        : QWidget(grid), grid_(grid), page_(page), index_(index) {
        setFocusPolicy(Qt::StrongFocus);
        setAccessibleName(QStringLiteral("图片 %1，共 %2 张").arg(index + 1).arg(count));
        setAccessibleDescription(QStringLiteral("长按拖动或按 Ctrl+左右方向键调整顺序"));
        remove_ = new QPushButton(QStringLiteral("✕"), this);
        remove_->setObjectName(QStringLiteral("publishRemoveImage"));
        remove_->setAccessibleName(QStringLiteral("移除图片 %1").arg(index + 1));
        remove_->setCursor(Qt::PointingHandCursor);
        remove_->setStyleSheet(QStringLiteral(
            "QPushButton{color:white;background:rgba(0,0,0,128);border-radius:11px;"
            "font-size:11px;padding:0;}QPushButton:focus{border:2px solid #0272FC;}"));
        QObject::connect(remove_, &QPushButton::clicked, page, [page, index] {
            QTimer::singleShot(0, page, [page, index] { page->removeImage(index); });
        });
        press_.setSingleShot(true);
        press_.setInterval(MomentImageGrid::kLongPressMs);
        QObject::connect(&press_, &QTimer::timeout, this, [this] {
            lifted_ = true;
            grid_->lift(index_, QCursor::pos());
        });
    }
    int index() const { return index_; }
    QPushButton* removeMark() const { return remove_; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const int s = 22;
        remove_->setGeometry(width() - s - 4, 4, s, s);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        const AppPalette palette = paletteOf(this);
        if (grid_->liftedIndex() == index_) {  // its place while it is carried
            p.fillPath(clip, palette.fill());
            return;
        }
        const QPixmap pm = grid_->thumbnail(page_->images().value(index_));
        if (pm.isNull()) {
            p.fillPath(clip, palette.fill());
        } else {
            // Cropped to fill the square.
            const QSize scaled = pm.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
            const QRect source((scaled.width() - width()) / 2 * pm.width() / scaled.width(),
                               (scaled.height() - height()) / 2 * pm.height() / scaled.height(),
                               width() * pm.width() / scaled.width(),
                               height() * pm.height() / scaled.height());
            p.drawPixmap(rect(), pm, source);
        }
        const double hover = grid_->hoverProgress(index_);
        if (hover > 0) {
            QColor accent = AppPalette::primaryBlue();
            accent.setAlphaF(hover);
            p.setClipping(false);
            p.setPen(QPen(accent, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
        if (hasFocus()) {
            p.setClipping(false);
            p.setPen(QPen(QColor(0x0F, 0x17, 0x2A), 2, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 7, 7);
        }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        lifted_ = false;
        press_.start();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (lifted_) grid_->dragTo(e->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        press_.stop();
        if (!lifted_) return;
        lifted_ = false;
        grid_->drop(e->globalPosition().toPoint());
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (e->modifiers() & Qt::ControlModifier) {
            const int step = e->key() == Qt::Key_Left ? -1 : e->key() == Qt::Key_Right ? 1 : 0;
            const int target = index_ + step;
            if (step != 0 && target >= 0 && target < page_->images().size()) {
                // The move rebuilds the tiles, this one among them.
                QPointer<PublishMomentPage> page(page_);
                const int from = index_;
                QTimer::singleShot(0, page_, [page, from, target] {
                    if (!page) return;
                    page->moveImage(from, target);
                    if (QWidget* moved = page->grid()->tiles().value(target)) moved->setFocus();
                });
                return;
            }
        }
        if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) {
            remove_->click();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    MomentImageGrid* grid_;
    PublishMomentPage* page_;
    int index_;
    QPushButton* remove_ = nullptr;
    QTimer press_;
    bool lifted_ = false;
};

// The add tile: a plus mark.
class PublishAddTile : public QPushButton {
public:
    explicit PublishAddTile(QWidget* parent) : QPushButton(parent) {
        setObjectName(QStringLiteral("publishAddImage"));
        setAccessibleName(QStringLiteral("添加图片"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        p.setPen(hasFocus() ? QPen(AppPalette::primaryBlue(), 2) : Qt::NoPen);
        p.setBrush(palette.fill());
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
        p.setPen(QPen(palette.textHint(), 2.5, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = QRectF(rect()).center();
        const double arm = std::min(width(), height()) * 0.16;
        p.drawLine(c - QPointF(arm, 0), c + QPointF(arm, 0));
        p.drawLine(c - QPointF(0, arm), c + QPointF(0, arm));
    }
};

// The one video's preview (the cover, a play mark and a remove mark).
class PublishVideoTile : public QPushButton {
public:
    explicit PublishVideoTile(PublishMomentPage* page) : QPushButton(page), page_(page) {
        setObjectName(QStringLiteral("publishVideo"));
        setAccessibleName(QStringLiteral("视频"));
        remove_ = new QPushButton(QStringLiteral("✕"), this);
        remove_->setAccessibleName(QStringLiteral("移除视频"));
        remove_->setStyleSheet(QStringLiteral(
            "QPushButton{color:white;background:rgba(0,0,0,128);border-radius:11px;padding:0;}"));
        QObject::connect(remove_, &QPushButton::clicked, page, [page] {
            QTimer::singleShot(0, page, [page] { page->setVideo(std::nullopt, std::nullopt); });
        });
        QObject::connect(this, &QPushButton::clicked, page, [page] { page->openVideoPreview(); });
    }
    void setSide(int side) {
        setFixedSize(side, side);
        remove_->setGeometry(side - 26, 4, 22, 22);
        cover_ = page_->videoCoverPath() ? QPixmap(*page_->videoCoverPath()) : QPixmap();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        p.fillPath(clip, paletteOf(this).fill());
        if (!cover_.isNull())
            p.drawPixmap(rect(), cover_.scaled(size(), Qt::KeepAspectRatioByExpanding,
                                               Qt::SmoothTransformation));
        const QPointF c = QRectF(rect()).center();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 102));
        p.drawEllipse(c, 18, 18);
        QPolygonF play;
        play << c + QPointF(-6, -9) << c + QPointF(-6, 9) << c + QPointF(9, 0);
        p.setBrush(Qt::white);
        p.drawPolygon(play);
    }

private:
    PublishMomentPage* page_;
    QPushButton* remove_;
    QPixmap cover_;
};

// A row of the form: a glyph, a title, an optional subtitle and a chevron.
class PublishFormRow : public QPushButton {
public:
    PublishFormRow(const QString& glyph, QColor tint, QWidget* parent)
        : QPushButton(parent), glyph_(glyph), tint_(tint) {
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(48);
    }
    void setTexts(const QString& title, const QString& subtitle, bool accentTitle) {
        title_ = title;
        subtitle_ = subtitle;
        accentTitle_ = accentTitle;
        setAccessibleName(subtitle.isEmpty() ? title : title + QStringLiteral("，") + subtitle);
        update();
    }
    void setBusy(bool busy) {
        busy_ = busy;
        setEnabled(!busy);
        setAccessibleDescription(busy ? QStringLiteral("定位中") : QString());
        update();
    }
    QSize sizeHint() const override { return QSize(200, 48); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppPalette palette = paletteOf(this);
        if (hasFocus()) {
            p.setPen(QPen(AppPalette::primaryBlue(), 2));
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        }
        QRect r = rect().adjusted(12, 0, -12, 0);
        QFont f = font();
        p.setFont(f);
        p.setPen(tint_);
        p.drawText(QRect(r.left(), r.top(), 24, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   glyph_);
        r.setLeft(r.left() + 30);
        const int chevron = 18;
        const QRect right(r.right() - chevron, r.top(), chevron, r.height());
        if (busy_) {
            ui::paintActivityIndicator(p, QRectF(right).center(), 7, 0.0, palette.textHint());
        } else {
            p.setPen(palette.textHint());
            p.drawText(right, Qt::AlignCenter, QStringLiteral("›"));
        }
        r.setRight(right.left() - 8);
        int subtitleWidth = 0;
        if (!subtitle_.isEmpty()) {
            subtitleWidth = p.fontMetrics().horizontalAdvance(subtitle_) + 4;
            p.setPen(palette.textSecondary());
            p.drawText(r, Qt::AlignVCenter | Qt::AlignRight, subtitle_);
        }
        p.setPen(accentTitle_ ? AppPalette::primaryBlue() : palette.textPrimary());
        const QRect titleBox = r.adjusted(0, 0, -subtitleWidth - 8, 0);
        p.drawText(titleBox, Qt::AlignVCenter | Qt::AlignLeft,
                   p.fontMetrics().elidedText(title_, Qt::ElideRight, titleBox.width()));
    }

private:
    QString glyph_;
    QColor tint_;
    QString title_;
    QString subtitle_;
    bool accentTitle_ = false;
    bool busy_ = false;
};

// "谁可以看": two choices and "取消".
QWidget* newVisibilitySheet() {
    auto* sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("visibilitySheet"));
    sheet->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(12, 12, 12, 12);
    auto* title = new QLabel(QStringLiteral("谁可以看"), sheet);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    const QList<std::pair<QString, int>> choices{{QStringLiteral("公开"), 0},
                                                 {QStringLiteral("仅自己可见"), 1},
                                                 {QStringLiteral("取消"), -1}};
    for (const auto& [label, value] : choices) {
        auto* button = new QPushButton(label, sheet);
        button->setMinimumHeight(44);
        QObject::connect(button, &QPushButton::clicked, sheet, [sheet, value] {
            if (ui::ModalLayer* layer = ui::ModalLayer::of(sheet))
                layer->close(value < 0 ? QVariant() : QVariant(value));
        });
        column->addWidget(button);
    }
    return sheet;
}

}  // namespace

// ---- the grid --------------------------------------------------------------

MomentImageGrid::MomentImageGrid(PublishMomentPage* page)
    : QWidget(page), page_(page), hoverAnim_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("publishImageGrid"));
    hoverAnim_->setDuration(kHoverBorderMs);
    hoverAnim_->setStartValue(0.0);
    hoverAnim_->setEndValue(1.0);
    connect(hoverAnim_, &QVariantAnimation::valueChanged, this, [this] {
        for (QWidget* t : tiles_) t->update();
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    rebuild();
}

QPixmap MomentImageGrid::thumbnail(const QString& file) {
    if (file.isEmpty()) return {};
    auto it = thumbs_.find(file);
    if (it != thumbs_.end()) return *it;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid()) reader.setScaledSize(full.scaled(240, 240, Qt::KeepAspectRatioByExpanding));
    const QPixmap pm = QPixmap::fromImage(reader.read());
    thumbs_.insert(file, pm);
    return pm;
}

double MomentImageGrid::hoverProgress(int index) const {
    if (index != hovered_) return 0;
    return hoverAnim_->state() == QAbstractAnimation::Running
               ? hoverAnim_->currentValue().toDouble()
               : 1.0;
}

void MomentImageGrid::rebuild() {
    qDeleteAll(tiles_);
    tiles_.clear();
    add_ = nullptr;
    const QStringList& images = page_->images();
    for (auto it = thumbs_.begin(); it != thumbs_.end();)
        it = images.contains(it.key()) ? std::next(it) : thumbs_.erase(it);
    for (int i = 0; i < images.size(); ++i) {
        auto* tile = new PublishImageTile(this, page_, i, int(images.size()));
        tile->show();
        tiles_.append(tile);
    }
    if (images.size() < PublishMomentPage::kMaxImages) {
        auto* add = new PublishAddTile(this);
        connect(add, &QPushButton::clicked, page_,
                [this] { [[maybe_unused]] auto adding = page_->addMomentMedia(); });
        add->show();
        add_ = add;
        tiles_.append(add);
    }
    placeTiles();
    page_->orderTabs();
    updateGeometry();
}

int MomentImageGrid::heightForWidth(int w) const {
    const int gap = 8;
    const int side = std::max(1, (w - 2 * gap) / 3);
    const int rows = (int(tiles_.size()) + 2) / 3;
    return rows * side + std::max(0, rows - 1) * gap;
}

QSize MomentImageGrid::sizeHint() const {
    return QSize(300, heightForWidth(300));
}

void MomentImageGrid::resizeEvent(QResizeEvent*) {
    placeTiles();
}

void MomentImageGrid::placeTiles() {
    const int gap = 8;
    const int side = std::max(1, (width() - 2 * gap) / 3);
    for (int i = 0; i < tiles_.size(); ++i)
        tiles_.at(i)->setGeometry((i % 3) * (side + gap), (i / 3) * (side + gap), side, side);
}

int MomentImageGrid::imageIndexAt(const QPoint& globalPos) const {
    const QPoint local = mapFromGlobal(globalPos);
    for (int i = 0; i < tiles_.size(); ++i)
        if (tiles_.at(i) != add_ && tiles_.at(i)->geometry().contains(local)) return i;
    return -1;
}

void MomentImageGrid::lift(int index, const QPoint& globalPos) {
    if (index < 0 || index >= page_->images().size()) return;
    liftedIndex_ = index;
    QWidget* top = window();
    auto* copy = new QLabel(top);
    copy->setObjectName(QStringLiteral("publishLiftedImage"));
    copy->setAttribute(Qt::WA_TransparentForMouseEvents);
    copy->setFixedSize(kLiftSize, kLiftSize);
    copy->setPixmap(
        thumbnail(page_->images().at(index))
            .scaled(kLiftSize, kLiftSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
            .copy(0, 0, kLiftSize, kLiftSize));
    auto* opacity = new QGraphicsOpacityEffect(copy);
    opacity->setOpacity(kLiftOpacity);
    copy->setGraphicsEffect(opacity);
    copy->show();
    copy->raise();
    lifted_ = copy;
    dragTo(globalPos);
    for (QWidget* t : tiles_) t->update();
}

void MomentImageGrid::dragTo(const QPoint& globalPos) {
    if (!lifted_) return;
    const QPoint inWindow = lifted_->parentWidget()->mapFromGlobal(globalPos);
    lifted_->move(inWindow - QPoint(kLiftSize / 2, kLiftSize / 2));
    const int over = imageIndexAt(globalPos);
    setHovered(over == liftedIndex_ ? -1 : over);
}

void MomentImageGrid::setHovered(int index) {
    if (index == hovered_) return;
    hovered_ = index;
    hoverAnim_->stop();
    if (index >= 0) hoverAnim_->start();
    for (QWidget* t : tiles_) t->update();
}

void MomentImageGrid::drop(const QPoint& globalPos) {
    const int from = liftedIndex_;
    const int target = imageIndexAt(globalPos);
    liftedIndex_ = -1;
    setHovered(-1);
    if (lifted_) lifted_->deleteLater();
    lifted_ = nullptr;
    for (QWidget* t : tiles_) t->update();
    if (from < 0 || target < 0 || target == from) return;
    // Rebuilding removes the tile that is still delivering this release.
    QPointer<PublishMomentPage> page(page_);
    QTimer::singleShot(0, page_, [page, from, target] {
        if (page) page->moveImage(from, target);
    });
}

// ---- the page --------------------------------------------------------------

PublishMomentPage::PublishMomentPage(bool isDialog, PublishMomentContext context, QWidget* parent)
    : QWidget(parent), isDialog_(isDialog), ctx_(context) {
    setObjectName(QStringLiteral("PublishMomentPage"));
    setAccessibleName(QStringLiteral("发表动态"));
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    left_ = new QPushButton(isDialog_ ? QStringLiteral("取消") : QStringLiteral("‹"), this);
    left_->setObjectName(QStringLiteral("publishLeft"));
    left_->setAccessibleName(isDialog_ ? QStringLiteral("取消") : QStringLiteral("返回"));
    left_->setFlat(true);
    connect(left_, &QPushButton::clicked, this, [this] { close(false); });
    auto* title = new QLabel(QStringLiteral("发表动态"), this);
    title->setAlignment(Qt::AlignCenter);
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    auto* publish = new PublishButton(QStringLiteral("发表"), this);
    publish_ = publish;
    publish_->setObjectName(QStringLiteral("publishSubmit"));
    publish_->setAccessibleName(QStringLiteral("发表"));
    publish_->setFixedSize(64, 32);
    publish_->setCursor(Qt::PointingHandCursor);
    connect(publish_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto submitting = submitMoment(); });
    bar->addWidget(left_);
    bar->addWidget(title, 1);
    bar->addWidget(publish_);
    outer->addLayout(bar);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget;
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(16, 8, 16, 16);
    form_ = new QWidget(holder);
    form_->setMaximumWidth(500);
    centre->addWidget(form_);
    auto* column = new QVBoxLayout(form_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    text_ = new QPlainTextEdit(form_);
    text_->setObjectName(QStringLiteral("publishText"));
    text_->setPlaceholderText(QStringLiteral("这一刻的想法..."));
    text_->setAccessibleName(QStringLiteral("这一刻的想法"));
    text_->setFrameShape(QFrame::NoFrame);
    text_->setTabChangesFocus(true);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(text_, &QPlainTextEdit::textChanged, this, [this] {
        limitText();
        fitTextHeight();
    });
    column->addWidget(text_);
    fitTextHeight();

    grid_ = new MomentImageGrid(this);
    grid_->setParent(form_);
    column->addWidget(grid_);
    auto* video = new PublishVideoTile(this);
    video->setParent(form_);
    video->setSide(120);
    video->hide();
    videoPreview_ = video;
    column->addWidget(videoPreview_, 0, Qt::AlignLeft);

    auto* locationRow = new PublishFormRow(QStringLiteral("📍"), AppPalette::primaryBlue(), form_);
    locationRow_ = locationRow;
    locationRow_->setObjectName(QStringLiteral("publishLocation"));
    connect(locationRow_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto locating = toggleMomentLocation(); });
    column->addWidget(locationRow_);
    auto* divider = new QFrame(form_);
    divider->setFrameShape(QFrame::NoFrame);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background:rgba(128,128,128,0.2);"));
    column->addWidget(divider);
    auto* visibilityRow =
        new PublishFormRow(QStringLiteral("👁"), QColor(0xFF, 0xAE, 0x00), form_);
    visibilityRow_ = visibilityRow;
    visibilityRow_->setObjectName(QStringLiteral("publishVisibility"));
    connect(visibilityRow_, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] auto choosing = chooseVisibility(); });
    column->addWidget(visibilityRow_);
    column->addStretch(1);
    scroll_->setWidget(holder);
    outer->addWidget(scroll_, 1);

    orderTabs();
    refreshRows();
}

void PublishMomentPage::orderTabs() {
    if (!text_ || !grid_ || !locationRow_ || !visibilityRow_ || !publish_) return;
    QList<QWidget*> chain{left_, text_};
    for (QWidget* tile : grid_->tiles()) {
        chain.append(tile);
        // A picture's remove mark comes right after it.
        for (QPushButton* mark : tile->findChildren<QPushButton*>()) chain.append(mark);
    }
    chain << locationRow_ << visibilityRow_ << publish_;
    for (int i = 1; i < chain.size(); ++i) setTabOrder(chain.at(i - 1), chain.at(i));
}

QSize PublishMomentPage::sizeHint() const {
    QSize room(kMaxDialogWidth, kMaxDialogHeight);
    if (const QWidget* top = parentWidget() ? parentWidget()->window() : nullptr)
        room = room.boundedTo(top->size() - QSize(32, 32));
    return room.expandedTo(QSize(320, 360));
}

MomentService& PublishMomentPage::service() const {
    return ctx_.service ? *ctx_.service : MomentService::instance();
}

UploadService& PublishMomentPage::uploads() const {
    return ctx_.uploads ? *ctx_.uploads : UploadService::instance();
}

void PublishMomentPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitTextHeight();
}

void PublishMomentPage::limitText() {
    const QString text = text_->toPlainText();
    if (text.size() <= kMaxTextUnits) return;
    int cut = kMaxTextUnits;
    // Never half of a surrogate pair.
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    const QSignalBlocker block(text_);
    QTextCursor cursor = text_->textCursor();
    const int position = std::min(cursor.position(), cut);
    text_->setPlainText(text.left(cut));
    cursor = text_->textCursor();
    cursor.setPosition(position);
    text_->setTextCursor(cursor);
}

void PublishMomentPage::fitTextHeight() {
    // Grows with its lines up to five, then scrolls.
    const QFontMetrics fm(text_->font());
    int lines = 0;
    for (QTextBlock b = text_->document()->begin(); b.isValid(); b = b.next())
        lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    lines = std::clamp(lines, 3, kMaxTextLines);
    const int margins = int(text_->document()->documentMargin() * 2) +
                        text_->contentsMargins().top() + text_->contentsMargins().bottom();
    text_->setFixedHeight(lines * fm.lineSpacing() + margins);
}

void PublishMomentPage::refreshRows() {
    auto* location = static_cast<PublishFormRow*>(locationRow_);
    location->setTexts(location_ ? location_->name : QStringLiteral("所在位置"), QString(),
                       bool(location_));
    location->setBusy(isLocating_);
    static_cast<PublishFormRow*>(visibilityRow_)
        ->setTexts(QStringLiteral("谁可以看"), visibilityTypeLabel(visibility_), false);
    static_cast<PublishButton*>(publish_)->setBusy(isPublishing_);
    const bool video = bool(videoFile_);
    grid_->setVisible(!video);
    videoPreview_->setVisible(video);
    Q_EMIT stateChanged();
}

bool PublishMomentPage::hasMomentMedia() const {
    return !images_.isEmpty() || videoFile_.has_value();
}

void PublishMomentPage::removeImage(int index) {
    if (index < 0 || index >= images_.size()) return;
    images_.removeAt(index);
    grid_->rebuild();
    Q_EMIT imagesChanged();
}

void PublishMomentPage::moveImage(int from, int to) {
    if (from < 0 || to < 0 || from >= images_.size() || to >= images_.size() || from == to) return;
    images_.move(from, to);
    grid_->rebuild();
    Q_EMIT imagesChanged();
}

void PublishMomentPage::setVisibility(VisibilityType v) {
    visibility_ = v;
    refreshRows();
}

void PublishMomentPage::setVideo(std::optional<QString> file, std::optional<QString> coverPath) {
    videoFile_ = std::move(file);
    videoCoverPath_ = videoFile_ ? std::move(coverPath) : std::nullopt;
    static_cast<PublishVideoTile*>(videoPreview_)->setSide(120);
    refreshRows();
}

void PublishMomentPage::openVideoPreview() {
    if (!videoFile_) return;
    presentOrPush(this, new render::MediaPreviewPage(*videoFile_, true));
}

void PublishMomentPage::close(bool published) {
    if (ended_) return;
    ended_ = true;
    Q_EMIT finished(published);
    if (ui::ModalLayer* layer = ui::ModalLayer::of(this)) {
        layer->close(published ? QVariant(true) : QVariant());
        return;
    }
    closePage(this);
}

QCoro::Task<void> PublishMomentPage::addMomentMedia() {
    if (videoFile_) {
        showToast(this, publishText("已选择视频，如需更换请先移除"), ui::AppToastType::warning);
        co_return;
    }
    co_await pickMomentImages();
}

QCoro::Task<tl::expected<QStringList, QString>> PublishMomentPage::pickImages(int limit) {
    QStringList picked;
    try {
        picked = co_await ImagePicker::current().pickImages(limit);
    } catch (const std::exception& e) {
        co_return tl::unexpected(QString::fromUtf8(e.what()));
    }
    while (picked.size() > limit) picked.removeLast();
    if (picked.isEmpty()) co_return picked;
    co_return co_await reencodePictures(picked, kPickQuality);
}

QCoro::Task<void> PublishMomentPage::pickMomentImages() {
    if (images_.size() >= kMaxImages) {
        showToast(this, publishText("最多只能选择 9 张图片"), ui::AppToastType::warning);
        co_return;
    }
    QPointer<PublishMomentPage> self(this);
    const auto picked = co_await pickImages(kMaxImages - int(images_.size()));
    if (!picked) {
        logLine(kPublishTag, publishText("选取图片发生错误: ") + picked.error());
        if (self) showToast(this, publishText("选取图片失败，请重试"), ui::AppToastType::error);
        co_return;
    }
    if (!self || picked->isEmpty()) co_return;
    for (const QString& file : *picked)
        if (images_.size() < kMaxImages) images_.append(file);
    grid_->rebuild();
    Q_EMIT imagesChanged();
}

QCoro::Task<void> PublishMomentPage::chooseVisibility() {
    QPointer<PublishMomentPage> self(this);
    const QVariant choice = co_await ui::showModalBottomSheet(this, newVisibilitySheet());
    if (!self || !choice.isValid()) co_return;
    setVisibility(choice.toInt() == 1 ? VisibilityType::private_ : VisibilityType::public_);
}

QCoro::Task<void> PublishMomentPage::toggleMomentLocation() {
    if (location_) {
        location_.reset();
        refreshRows();
        co_return;
    }
    if (isLocating_) co_return;
    QPointer<PublishMomentPage> self(this);
    isLocating_ = true;
    refreshRows();
    LocationService& locator = LocationService::current();
    tl::expected<GeoPosition, QString> fix = tl::unexpected(QString());
    if (!co_await locator.serviceEnabled()) {
        fix = tl::unexpected(publishText("定位服务未开启"));
    } else {
        LocationPermission permission = co_await locator.checkPermission();
        if (permission == LocationPermission::denied)
            permission = co_await locator.requestPermission();
        if (permission == LocationPermission::denied) {
            fix = tl::unexpected(publishText("定位权限被拒绝"));
        } else if (permission == LocationPermission::deniedForever) {
            fix = tl::unexpected(publishText("定位权限被永久拒绝，请在系统设置中开启"));
        } else if (const auto last = co_await locator.lastKnownPosition()) {
            fix = *last;
        } else {
            fix = co_await publishPositionWithin(locator, LocationAccuracy::high, kHighAccuracyMs,
                                                 publishText("高精度定位超时"));
            if (!fix)
                fix = co_await publishPositionWithin(
                    locator, LocationAccuracy::medium, kMediumAccuracyMs,
                    publishText("获取定位超时，请检查网络或GPS设置后重试"));
        }
    }
    if (fix) {
        PublishLocation place{publishText("未知位置"), publishText("未知地址"), fix->latitude,
                              fix->longitude};
        const auto found = co_await locator.reverseGeocode(fix->latitude, fix->longitude);
        if (found) {
            if (!found->name.isEmpty()) place.name = found->name;
            if (!found->address.isEmpty()) place.address = found->address;
        } else {
            logLine(kPublishTag, publishText("反向地理编码失败: ") + found.error());
        }
        if (self) location_ = place;
    } else if (self) {
        showToast(this, withoutExceptionWord(fix.error()), ui::AppToastType::error);
    }
    if (!self) co_return;
    isLocating_ = false;
    refreshRows();
}

QString PublishMomentPage::trimBlankLines(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.first().trimmed().isEmpty()) lines.removeFirst();
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<tl::expected<QString, QString>> PublishMomentPage::uploadMomentFile(QString file,
                                                                                QString folder) {
    UploadApi api(uploads());
    const ApiResult result = co_await api.uploadToFolder(folder, file);
    if (result.success) {
        const QString url = result.data.isObject()
                                ? result.data.toObject().value(publishText("url")).toString()
                                : result.body.value(publishText("url")).toString();
        if (!url.isEmpty()) co_return url;
    }
    co_return tl::unexpected(MomentService::uploadFailedText());
}

QCoro::Task<tl::expected<QStringList, QString>> PublishMomentPage::uploadMomentImages(
    QStringList files) {
    QStringList urls;
    for (qsizetype start = 0; start < files.size(); start += kUploadBatch) {
        std::vector<QCoro::Task<tl::expected<QString, QString>>> batch;
        for (qsizetype i = start; i < std::min(files.size(), start + kUploadBatch); ++i)
            batch.push_back(uploadMomentFile(files.at(i), publishText("images")));
        // All of a batch settle before the outcome is read, so no upload of
        // this batch is still running when the next one starts or this ends.
        QList<tl::expected<QString, QString>> done;
        for (auto& upload : batch) done.append(co_await std::move(upload));
        for (const auto& one : done) {
            if (!one) co_return tl::unexpected(one.error());
            urls.append(*one);
        }
    }
    co_return urls;
}

QCoro::Task<void> PublishMomentPage::submitMoment() {
    if (isPublishing_) co_return;
    if (text_->toPlainText().trimmed().isEmpty() && !hasMomentMedia()) {
        showToast(this, publishText("不能发表空白动态"), ui::AppToastType::warning);
        co_return;
    }
    QPointer<PublishMomentPage> self(this);
    isPublishing_ = true;
    refreshRows();
    MomentService& moments = service();
    Preferences* prefs =
        ctx_.prefs ? ctx_.prefs : (Preferences::isOpen() ? &Preferences::instance() : nullptr);
    std::optional<QString> failure;
    QJsonArray medias;
    if (!images_.isEmpty()) {
        logLine(kPublishTag, publishText("开始上传 %1 张图片...").arg(images_.size()));
        const auto urls = co_await uploadMomentImages(images_);
        if (!urls) {
            failure = publishText("图片上传失败，请检查网络连接");
        } else {
            for (int i = 0; i < urls->size(); ++i)
                medias.append(
                    MomentMedia{urls->at(i), publishText("IMAGE"), i, std::nullopt}.toJson());
        }
    } else if (videoFile_) {
        logLine(kPublishTag, publishText("开始上传视频..."));
        const std::optional<QString> coverPath = videoCoverPath_;
        const auto video = co_await uploadMomentFile(*videoFile_, publishText("videos"));
        if (!video) {
            failure = publishText("视频上传失败，请检查网络连接");
        } else {
            std::optional<QString> thumb;
            if (coverPath) {
                logLine(kPublishTag, publishText("开始上传视频封面..."));
                const auto cover = co_await uploadMomentFile(*coverPath, publishText("images"));
                if (cover)
                    thumb = *cover;
                else
                    logLine(kPublishTag, publishText("视频封面上传失败: ") + cover.error());
            }
            medias.append(MomentMedia{*video, publishText("VIDEO"), 0, thumb}.toJson());
        }
    }
    if (!failure && self) {
        logLine(kPublishTag, publishText("调用发布API, medias=%1, visibility=%2")
                                 .arg(medias.size())
                                 .arg(visibilityName(visibility_)));
        const QString content = trimBlankLines(text_->toPlainText());
        const std::optional<QJsonObject> place =
            location_ ? std::optional<QJsonObject>(location_->toJson()) : std::nullopt;
        const auto id =
            co_await moments.publishMoment(content, place, medias, visibilityName(visibility_));
        if (!id || id->isEmpty()) {
            failure = publishText("发表失败，请稍后重试");
        } else if (self && !ended_) {
            showToast(this, publishText("发表成功"), ui::AppToastType::success);
            if (prefs) co_await markMomentsViewed(moments, *prefs);
            if (!self) co_return;
            isPublishing_ = false;
            refreshRows();
            close(true);
            co_return;
        }
    }
    if (!self || ended_) co_return;
    if (failure) showToast(this, withoutExceptionWord(*failure), ui::AppToastType::error);
    isPublishing_ = false;
    refreshRows();
}

QCoro::Task<bool> openPostMomentPage(QWidget* context, PublishMomentContext publishContext) {
    if (!context) co_return false;
    const bool wide = isWideLayout(context);
    auto* page = new PublishMomentPage(wide, publishContext);
    auto* relay = new PublishResultRelay(page);
    if (wide) [[maybe_unused]]
        auto shown = ui::showModalDialog(context, page, false);
    else
        pushSlidePage(context, page);
    const bool published = co_await qCoro(relay, &PublishResultRelay::done);
    relay->deleteLater();
    co_return published;
}

void installPublishPage() {
    setPublishPageFactory([](bool dialog, std::function<void()> onPublished) -> QWidget* {
        auto* page = new PublishMomentPage(dialog);
        QObject::connect(page, &PublishMomentPage::finished, page, [onPublished](bool published) {
            if (published && onPublished) onPublished();
        });
        return page;
    });
}

}  // namespace zelvora::moments

#include "publish_moment_page.moc"
