/*
 * Shows the chosen pictures as square tiles in three columns and lets the user add, remove and
 * reorder them. The page holds the picture list; the tiles turn clicks, drags and keys into calls
 * on the page, and rebuild() recreates the tiles from the list. Because that deletes them, changes
 * that start in a picture tile are put off to the event loop with a zero timer. A drag runs
 * lift(), dragTo() and drop() on the grid, whose lifted and hovered indexes the tiles read back
 * while painting.
 */
#include "moments/publish_moment_grid.h"

#include <QGraphicsOpacityEffect>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>

#include "moments/publish_moment_page.h"
#include "ui/tokens.h"

namespace zelvora::moments {

namespace {

// A picture of the grid with its remove mark.
class PublishImageTile : public QWidget {
public:
    // A tile keeps its index for life, since rebuild() makes new tiles instead of renumbering old
    // ones; that lets the handlers below capture it by value.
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
            // Removing a picture leads to a rebuild that deletes this button, so it waits until
            // the button has finished its click. With the page as context, the call is dropped if
            // the page goes first.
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
            // Maps the tile back to pixmap pixels. A 400x200 pixmap in a 100x100 tile scales to
            // 200x100; the source is then x = 50 * 400 / 200 = 100, y = 0 and 200x200 in size, the
            // middle square. Multiplying before dividing keeps the integer arithmetic from
            // rounding early.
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
        // Nothing is lifted yet: a drag begins only when the timer runs out before the release,
        // and until then moves are ignored.
        press_.start();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (lifted_) grid_->dragTo(e->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Stopping the timer turns a release before 500 ms into a plain press with no effect.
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
                // Taken by value so that the deferred call does not reach into this tile.
                // Afterwards focus goes to the new tile at the target, so repeated Ctrl+arrow
                // presses carry the same picture on.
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
            // Goes through the button so that keyboard removal gets the same delay as a click.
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

}  // namespace

MomentImageGrid::MomentImageGrid(PublishMomentPage* page)
    : QWidget(page), page_(page), hoverAnim_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("publishImageGrid"));
    hoverAnim_->setDuration(kHoverBorderMs);
    hoverAnim_->setStartValue(0.0);
    hoverAnim_->setEndValue(1.0);
    // The value itself is not passed on; repainted tiles ask for it through hoverProgress().
    connect(hoverAnim_, &QVariantAnimation::valueChanged, this, [this] {
        for (QWidget* t : tiles_) t->update();
    });
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // rebuild() already calls into the page, so the page's picture list must be usable when it
    // creates the grid.
    rebuild();
}

QPixmap MomentImageGrid::thumbnail(const QString& file) {
    if (file.isEmpty()) return {};
    auto it = thumbs_.find(file);
    if (it != thumbs_.end()) return *it;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // Decodes straight to a small size whose shorter side is 240: 4000x3000 becomes 320x240.
    // Without a known size the picture is read in full.
    if (full.isValid()) reader.setScaledSize(full.scaled(240, 240, Qt::KeepAspectRatioByExpanding));
    const QPixmap pm = QPixmap::fromImage(reader.read());
    // Null results are cached too, so an unreadable file is not decoded again on every paint; its
    // entry goes when the picture leaves the list.
    thumbs_.insert(file, pm);
    return pm;
}

double MomentImageGrid::hoverProgress(int index) const {
    if (index != hovered_) return 0;
    // Outside the 200 ms animation the answer is 1, so the border stays at full strength for as
    // long as the picture is hovered.
    return hoverAnim_->state() == QAbstractAnimation::Running
               ? hoverAnim_->currentValue().toDouble()
               : 1.0;
}

void MomentImageGrid::rebuild() {
    // Deletes at once, so this must not run inside an event handler of one of the tiles.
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
    // The row count may have changed, so the layout has to ask for the height again.
    updateGeometry();
}

int MomentImageGrid::heightForWidth(int w) const {
    const int gap = 8;
    const int side = std::max(1, (w - 2 * gap) / 3);
    // Rounds up: 7 tiles give 9 / 3 = 3 rows. At width 300 a side is 284 / 3 = 94, so the height
    // is 282 + 16 = 298. Gap and side must match placeTiles().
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

// The add tile and the gaps give -1. As the pictures come first in tiles_, a position found here
// is also an index into the page's list.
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
    // A child of the window rather than the grid, so it can be carried beyond the grid's edges.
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
    // Set before dragTo(), which returns without it, and before the repaint, because liftedIndex()
    // gives -1 while there is no copy.
    lifted_ = copy;
    dragTo(globalPos);
    for (QWidget* t : tiles_) t->update();
}

void MomentImageGrid::dragTo(const QPoint& globalPos) {
    if (!lifted_) return;
    const QPoint inWindow = lifted_->parentWidget()->mapFromGlobal(globalPos);
    lifted_->move(inWindow - QPoint(kLiftSize / 2, kLiftSize / 2));
    const int over = imageIndexAt(globalPos);
    // Hovering over its own place marks no target, as dropping there changes nothing.
    setHovered(over == liftedIndex_ ? -1 : over);
}

void MomentImageGrid::setHovered(int index) {
    if (index == hovered_) return;
    hovered_ = index;
    // Stopped first so that going straight from one picture to another fades in afresh from 0.
    hoverAnim_->stop();
    if (index >= 0) hoverAnim_->start();
    for (QWidget* t : tiles_) t->update();
}

void MomentImageGrid::drop(const QPoint& globalPos) {
    // Read before the reset below. The drag state is cleared in every case, even when the drop
    // hits no other picture.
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

}  // namespace zelvora::moments
