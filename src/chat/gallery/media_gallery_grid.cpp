/*
 * Lays the month groups out as one flat list of rows sorted by their top edge, and answers
 * painting, hit testing and keyboard moves from that list. The list is rebuilt when the content,
 * the loading state or the size changes. Painting is also what starts picture loads: a tile in
 * view that finds no cached picture asks for it, and the answer repaints the tiles showing that
 * address. Clicks and keys end in tileActivated, and a finished scroll movement ends in
 * scrollEnded.
 */
#include "chat/gallery/media_gallery_grid.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <algorithm>

#include "platform/clock.h"
#include "render/media_glyphs.h"
#include "ui/network_image_loader.h"
#include "ui/tokens.h"
#include "ui/widgets/thin_scroll_bar.h"

namespace zelvora::chat {

namespace {

// Rounded to whole pixels once, so that layout, hit testing and painting work with the same
// integers.
int sw(double n) {
    return qRound(scaledWidth(n));
}
int sh(double n) {
    return qRound(scaledHeight(n));
}

// Both the row height in relayout and the text in paintHeader use this font; if they differed,
// labels would no longer fit their rows.
QFont headerFont() {
    return textStyle26().withWeight(600).font();
}

QColor tileGrey() {
    return QColor(0xE5, 0xE5, 0xEA);
}

// The video badge: a rounded dark translucent box with a white play mark.
void paintVideoBadge(QPainter& p, const QRect& tile) {
    // QRect::bottom() is the last pixel row inside the tile, hence the + 1 for its true edge.
    // Starting 4 + 18 above that edge leaves 4 scaled units free below a box 18 high.
    const QRectF box(tile.left() + scaledWidth(4), tile.bottom() + 1 - scaledHeight(4 + 18),
                     scaledWidth(24), scaledHeight(18));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 128));
    p.drawRoundedRect(box, scaledRadius(4), scaledRadius(4));
    const double h = box.height() * 0.5;
    const QPointF c = box.center();
    // The points lie around the box centre: for an h of 10 the upright edge is 4 to the left and
    // the tip 5 to the right.
    const QPointF triangle[3] = {QPointF(c.x() - h * 0.4, c.y() - h / 2),
                                 QPointF(c.x() - h * 0.4, c.y() + h / 2),
                                 QPointF(c.x() + h * 0.5, c.y())};
    p.setBrush(Qt::white);
    p.drawPolygon(triangle, 3);
    p.restore();
}

}  // namespace

MediaGalleryGrid::MediaGalleryGrid(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    ui::useThinScrollBars(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("图片与视频"));
    // The viewport clears itself to the base colour before each paint, so paintEvent can leave the
    // gaps between tiles untouched.
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(sh(40));
    settle_.setSingleShot(true);
    // While the thumb is held a pause is not the end of the movement; the release handler below
    // reports that end instead.
    connect(&settle_, &QTimer::timeout, this, [this] {
        if (!verticalScrollBar()->isSliderDown()) Q_EMIT scrollEnded();
    });
    // Each change restarts the timer, so the wait counts from the last movement.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // An offset clamped by a shorter content is no movement of the user's.
        if (!relayouting_) settle_.start(Clock::current().delayMs(kScrollSettleMs));
    });
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, [this] {
        // Without the stop, a timer still running from the drag would report the same movement a
        // second time.
        settle_.stop();
        Q_EMIT scrollEnded();
    });
    // One turn takes a second and repeats until setLoading(false) stops it.
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(1000);
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] {
        // The activity row is the last one relayout adds, so a tick of the animation repaints that
        // strip alone and leaves the tiles be.
        if (loading_ && !rows_.empty()) {
            const Row& last = rows_.back();
            viewport()->update(0, last.y - verticalScrollBar()->value(), viewport()->width(),
                               last.height);
        } else if (loading_) {
            viewport()->update();
        }
    });
}

// The groups must refer to these very items by position, because painting indexes items_ with
// those positions. The current item is kept as an index, not as an identity: index 11 becomes 8
// when only 9 items remain, and -1 when none do.
void MediaGalleryGrid::setContent(QList<MediaGalleryItem> items, QList<MonthGroup> groups) {
    items_ = std::move(items);
    groups_ = std::move(groups);
    if (current_ >= items_.size()) current_ = items_.isEmpty() ? -1 : int(items_.size()) - 1;
    relayout();
}

void MediaGalleryGrid::setLoading(bool loading) {
    // Repeated calls with the same state neither restart the spinner nor lay out again.
    if (loading_ == loading) return;
    loading_ = loading;
    if (loading)
        spin_.start();
    else
        spin_.stop();
    setAccessibleDescription(loading ? QStringLiteral("加载中") : QString());
    relayout();
}

int MediaGalleryGrid::tileSide() const {
    // Two side insets and three gaps come off first. With a viewport of 413 and sw(2) equal to 2,
    // 403 pixels remain and a tile is 100 wide. The lower bound of 1 keeps a very narrow viewport
    // from giving empty or negative tiles.
    const int inner = viewport()->width() - 2 * sw(2) - (kColumns - 1) * sw(2);
    return std::max(1, inner / kColumns);
}

int MediaGalleryGrid::gridLeft() const {
    // The pixels whole cells leave over are shared by both sides, so the
    // right inset is never smaller than the left one.
    const int used = kColumns * tileSide() + (kColumns - 1) * sw(2);
    // With the same 413 pixels, four tiles and three gaps use 406; of the 7 left over, 3 go to the
    // left and 4 to the right.
    return std::max(sw(2), (viewport()->width() - used) / 2);
}

// Rows are added from top to bottom without holes, which the binary search in rowIndexAtY relies
// on. itemRow_ and itemColumn_ are the way back from an item to its place; an item that is in no
// group keeps row -1.
void MediaGalleryGrid::relayout() {
    rows_.clear();
    itemRow_.assign(size_t(items_.size()), -1);
    itemColumn_.assign(size_t(items_.size()), 0);
    const int side = tileSide();
    const int gap = sw(2);
    // paintHeader takes the same 16 above and 8 below off the row again, so the two must change
    // together.
    const int headerHeight = sh(16) + QFontMetrics(headerFont()).height() + sh(8);
    int y = 0;
    for (int g = 0; g < groups_.size(); ++g) {
        rows_.push_back(Row{y, headerHeight, g, 0, 0, -1});
        y += headerHeight;
        const QList<int>& positions = groups_[g].positions;
        // Ten positions give rows starting at 0, 4 and 8 with 4, 4 and 2 tiles.
        for (int first = 0; first < positions.size(); first += kColumns) {
            Row row{y,
                    side + gap,
                    -1,
                    first,
                    int(std::min<qsizetype>(kColumns, positions.size() - first)),
                    g};
            for (int c = 0; c < row.count; ++c) {
                const int item = positions[first + c];
                if (item >= 0 && item < int(itemRow_.size())) {
                    // The row is not in the list yet, so the present size is the index it is about
                    // to get.
                    itemRow_[size_t(item)] = int(rows_.size());
                    itemColumn_[size_t(item)] = c;
                }
            }
            rows_.push_back(row);
            y += row.height;
        }
    }
    if (loading_) {
        // Group -2 tells the activity row from tile rows, which have -1. Its owner stays -1, so
        // hit testing and keyboard moves pass over it as they do over headers.
        rows_.push_back(Row{y, sh(16) + sh(24) + sh(16), -2, 0, 0, -1});
        y += rows_.back().height;
    }
    contentHeight_ = y;
    QScrollBar* bar = verticalScrollBar();
    // setRange may clamp the offset and emit valueChanged before it returns; the flag tells the
    // handler to ignore exactly that change.
    relayouting_ = true;
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight_ - viewport()->height()));
    relayouting_ = false;
    viewport()->update();
}

int MediaGalleryGrid::rowIndexAtY(int y) const {
    // Finds the first row that starts below y and steps back one. With rows at 0, 40 and 142, both
    // 40 and 100 give row 1. A y above the content gives row 0 and one past its end the last row,
    // so callers check the row's extent themselves.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), y,
                               [](int v, const Row& r) { return v < r.y; });
    if (it == rows_.begin()) return rows_.empty() ? -1 : 0;
    return int(std::distance(rows_.begin(), it)) - 1;
}

// The column may be null when it is not wanted, and is left untouched for an index out of range. A
// result of -1 also covers items that no group lists.
int MediaGalleryGrid::rowOfItem(int index, int* column) const {
    if (index < 0 || index >= int(itemRow_.size())) return -1;
    if (column) *column = itemColumn_[size_t(index)];
    return itemRow_[size_t(index)];
}

// The rectangle may lie outside the viewport when the item is scrolled away; it is null when the
// item has no row.
QRect MediaGalleryGrid::tileRect(int index) const {
    int column = 0;
    const int row = rowOfItem(index, &column);
    if (row < 0) return {};
    const int side = tileSide();
    const int gap = sw(2);
    return QRect(gridLeft() + column * (side + gap),
                 rows_[size_t(row)].y - verticalScrollBar()->value(), side, side);
}

QRect MediaGalleryGrid::headerRect(int group) const {
    for (const Row& r : rows_)
        if (r.group == group)
            return QRect(0, r.y - verticalScrollBar()->value(), viewport()->width(), r.height);
    return {};
}

int MediaGalleryGrid::itemAt(QPoint pos) const {
    const int y = pos.y() + verticalScrollBar()->value();
    const int rowIndex = rowIndexAtY(y);
    if (rowIndex < 0) return -1;
    const Row& row = rows_[size_t(rowIndex)];
    // Headers and the activity row have no owner. The height test turns away the gap under the
    // tiles, which belongs to the row, and everything below the last row.
    if (row.owner < 0 || y >= row.y + tileSide()) return -1;
    const int side = tileSide();
    const int gap = sw(2);
    const int x = pos.x() - gridLeft();
    // This must come before the division: integer division rounds toward zero, so a point just
    // left of the grid would count as column 0.
    if (x < 0) return -1;
    const int column = x / (side + gap);
    // With tiles of 100 and a gap of 2, x = 205 is 1 pixel into column 2, while x = 203 is 101
    // into column 1 and so in the gap. A short last row has no item beyond its count.
    if (column >= row.count || x - column * (side + gap) >= side) return -1;
    return groups_[row.owner].positions[row.first + column];
}

void MediaGalleryGrid::setCurrentItem(int index) {
    // -1 is allowed and means no current item; other indexes out of range leave everything as it
    // was.
    if (index < -1 || index >= items_.size()) return;
    current_ = index;
    if (index >= 0) ensureItemVisible(index);
    updateAccessibleDescription();
    viewport()->update();
}

void MediaGalleryGrid::ensureItemVisible(int index) {
    int column = 0;
    const int row = rowOfItem(index, &column);
    if (row < 0) return;
    const Row& r = rows_[size_t(row)];
    QScrollBar* bar = verticalScrollBar();
    // The month header stays in view with the first row of its grid.
    int top = r.y;
    if (row > 0 && rows_[size_t(row) - 1].group >= 0) top = rows_[size_t(row) - 1].y;
    // Scrolls no further than needed: a row from 350 to 452 in a viewport 400 high moves the
    // offset from 0 to 52. A row already fully in view causes no movement.
    if (top < bar->value())
        bar->setValue(top);
    else if (r.y + r.height > bar->value() + viewport()->height())
        bar->setValue(r.y + r.height - viewport()->height());
}

void MediaGalleryGrid::updateAccessibleDescription() {
    if (current_ < 0) return;
    const MediaGalleryItem& item = items_[current_];
    const QString kind = item.isVideo() ? QStringLiteral("视频") : QStringLiteral("图片");
    const QString month = monthLabel(item.createdAt);
    setAccessibleDescription(month.isEmpty() ? kind : month + QLatin1Char(' ') + kind);
}

// Shifting the pixels is enough because nothing painted here is fixed to the viewport.
void MediaGalleryGrid::scrollContentsBy(int dx, int dy) {
    // Moves what is painted and paints only the strip that came into view.
    viewport()->scroll(dx, dy);
}

// Several tiles can share one address, so the search does not stop at the first match. Tiles out
// of view are skipped; they look the picture up when they are next painted.
void MediaGalleryGrid::updateTilesOf(const QString& url) {
    const int offset = verticalScrollBar()->value();
    const int height = viewport()->height();
    for (int index = std::max(0, rowIndexAtY(offset)); index < int(rows_.size()); ++index) {
        const Row& row = rows_[size_t(index)];
        if (row.y > offset + height) break;
        if (row.owner < 0) continue;
        for (int c = 0; c < row.count; ++c) {
            const int item = groups_[row.owner].positions[row.first + c];
            if (items_[item].tileAddress() == url) viewport()->update(tileRect(item));
        }
    }
}

// The tile side follows from the viewport width, so a new size moves the rows and changes the
// scroll range.
void MediaGalleryGrid::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    relayout();
}

void MediaGalleryGrid::paintEvent(QPaintEvent* e) {
    QPainter p(viewport());
    const QRect clip = e->rect();
    const int offset = verticalScrollBar()->value();
    const int side = tileSide();
    const int gap = sw(2);
    // Starts at the row under the top of the dirty area and stops at the first one below it, so
    // the cost depends on what is repainted and not on the number of items.
    int index = rowIndexAtY(clip.top() + offset);
    if (index < 0) return;
    for (; index < int(rows_.size()); ++index) {
        const Row& row = rows_[size_t(index)];
        const int top = row.y - offset;
        if (top > clip.bottom()) break;
        if (row.group >= 0) {
            paintHeader(p, groups_[row.group].label,
                        QRect(0, top, viewport()->width(), row.height));
        } else if (row.group == -2) {
            paintLoading(p, QRect(0, top, viewport()->width(), row.height));
        } else {
            for (int c = 0; c < row.count; ++c) {
                const QRect r(gridLeft() + c * (side + gap), top, side, side);
                // Skipping a tile here also keeps its picture from being requested.
                if (!r.intersects(clip)) continue;
                paintTile(p, groups_[row.owner].positions[row.first + c], r);
            }
        }
    }
}

void MediaGalleryGrid::paintHeader(QPainter& p, const QString& label, const QRect& r) {
    // Items without a usable time have an empty label; their header row keeps its height but shows
    // no text.
    if (label.isEmpty()) return;
    p.setFont(headerFont());
    p.setPen(paletteOf(this).textSecondary());
    const QRect text = r.adjusted(sw(16), sh(16), -sw(16), -sh(8));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, label);
}

void MediaGalleryGrid::paintLoading(QPainter& p, const QRect& r) {
    const int side = sh(24);
    const QRectF box(r.center().x() - side / 2.0, r.top() + sh(16), side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(paletteOf(this).textHint(), std::max(2.0, scaledWidth(2.5)));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // QPainter counts angles in sixteenths of a degree and counter-clockwise, so the negative
    // start makes the arc turn clockwise: 90 degrees becomes -1440.
    const int start = -qRound(spin_.currentValue().toDouble() * 16);
    // The inset keeps the round pen inside the box; the arc covers three quarters of the circle.
    p.drawArc(box.adjusted(2, 2, -2, -2), start, 270 * 16);
    p.restore();
}

void MediaGalleryGrid::paintTile(QPainter& p, int index, const QRect& r) {
    const MediaGalleryItem& item = items_[index];
    const qreal dpr = viewport()->devicePixelRatioF();
    // A video shows its thumbnail, as its bubble does; its own address is no picture.
    const QString address = item.tileAddress();
    const QPixmap picture = address.isEmpty()
                                ? QPixmap()
                                : ui::NetworkImageLoader::instance().cached(address, r.size(), dpr);
    if (!picture.isNull()) {
        p.drawPixmap(r, picture);
    } else if (address.isEmpty()) {
        // A video without a thumbnail: a dark tile; the badge marks it.
        p.fillRect(r, QColor(0x2C, 0x2C, 0x2E));
    } else {
        p.fillRect(r, tileGrey());
        // A failed address is not asked for again by this grid. Otherwise each failure would
        // repaint the tile and the repaint would start the next request.
        if (failed_.contains(address)) {
            // The broken-picture state of a tile that could not be loaded.
            const double g = r.width() * 0.4;
            render::paintBrokenPictureGlyph(
                p, QRectF(r.center().x() - g / 2, r.center().y() - g / 2, g, g),
                QColor(0xAE, 0xAE, 0xB2));
        } else {
            requestPicture(address, r.size(), dpr);
        }
    }
    if (item.isVideo()) paintVideoBadge(p, r);
    if (index == current_ && hasFocus()) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppPalette::primaryBlue(), 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so an inset of 1 keeps the ring within the
        // tile and a repaint of the tile covers all of it.
        p.drawRect(QRectF(r).adjusted(1, 1, -1, -1));
        p.restore();
    }
}

bool MediaGalleryGrid::tileFailed(int index) const {
    return index >= 0 && index < items_.size() && failed_.contains(items_.at(index).tileAddress());
}

bool MediaGalleryGrid::showsVideoBadge(int index) const {
    return index >= 0 && index < items_.size() && items_.at(index).isVideo();
}

void MediaGalleryGrid::requestPicture(const QString& url, QSize size, qreal dpr) {
    // Each repaint of a waiting tile comes through here, and so do other tiles with the same
    // address; they share the one request.
    if (inFlight_.contains(url)) return;
    // Entered before the load starts because the answer may come at once; entered afterwards, the
    // address would stay in flight for good.
    inFlight_.insert(url);
    // Answered later from the loader's worker (or at once from memory, which
    // paint just found empty); a repaint then draws what came.
    ui::NetworkImageLoader::instance().load(url, size, dpr, this,
                                            [this, url](const QPixmap& pixmap) {
                                                inFlight_.remove(url);
                                                // A null picture means failure. It is recorded
                                                // before the repaint, so that the tile draws the
                                                // broken picture instead of asking again.
                                                if (pixmap.isNull()) failed_.insert(url);
                                                updateTilesOf(url);
                                            });
}

void MediaGalleryGrid::mousePressEvent(QMouseEvent* e) {
    // Other buttons and points between tiles store -1, which no release can match.
    pressed_ = e->button() == Qt::LeftButton ? itemAt(e->position().toPoint()) : -1;
    QAbstractScrollArea::mousePressEvent(e);
}

void MediaGalleryGrid::mouseReleaseEvent(QMouseEvent* e) {
    // Cleared before the signal goes out, so that no handler finds a press still pending. A press
    // counts as a click only if it is released over the same item.
    const int pressed = pressed_;
    pressed_ = -1;
    if (e->button() == Qt::LeftButton && pressed >= 0 &&
        itemAt(e->position().toPoint()) == pressed) {
        // Set directly and not through setCurrentItem, so clicking a partly visible tile does not
        // scroll the grid.
        current_ = pressed;
        updateAccessibleDescription();
        Q_EMIT tileActivated(pressed);
        return;
    }
    QAbstractScrollArea::mouseReleaseEvent(e);
}

void MediaGalleryGrid::moveCurrent(int key) {
    if (items_.isEmpty()) return;
    // The first arrow key, whichever it is, only selects item 0.
    if (current_ < 0) {
        setCurrentItem(0);
        return;
    }
    int column = 0;
    const int row = rowOfItem(current_, &column);
    if (row < 0) return;
    // Positions in display order, so that moves follow what the eye sees.
    auto itemOf = [this](const Row& r, int c) { return groups_[r.owner].positions[r.first + c]; };
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int step = key == Qt::Key_Left ? -1 : 1;
            int c = column + step;
            int ri = row;
            // Past the end of a row the move goes on in the next tile row, stepping over headers:
            // Right on the second tile of a month's last row of 2 lands on the first tile of the
            // following month. At either end of the gallery nothing happens.
            if (c < 0 || c >= rows_[size_t(ri)].count) {
                do ri += step;
                while (ri >= 0 && ri < int(rows_.size()) && rows_[size_t(ri)].owner < 0);
                if (ri < 0 || ri >= int(rows_.size())) return;
                c = step < 0 ? rows_[size_t(ri)].count - 1 : 0;
            }
            setCurrentItem(itemOf(rows_[size_t(ri)], c));
            return;
        }
        case Qt::Key_Up:
        case Qt::Key_Down: {
            const int step = key == Qt::Key_Up ? -1 : 1;
            int ri = row;
            do ri += step;
            while (ri >= 0 && ri < int(rows_.size()) && rows_[size_t(ri)].owner < 0);
            if (ri < 0 || ri >= int(rows_.size())) return;
            // A shorter row is entered at its last tile: Down from column 3 into a row of 2 goes
            // to column 1.
            setCurrentItem(
                itemOf(rows_[size_t(ri)], std::min(column, rows_[size_t(ri)].count - 1)));
            return;
        }
        default:
            return;
    }
}

void MediaGalleryGrid::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            // Arrow keys end here even when the selection cannot move; the base class would scroll
            // the area with them.
            moveCurrent(e->key());
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (current_ >= 0) Q_EMIT tileActivated(current_);
            return;
        default:
            QAbstractScrollArea::keyPressEvent(e);
    }
}

void MediaGalleryGrid::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    // The ring around the current tile is painted only with focus, so gaining or losing focus
    // needs a repaint.
    viewport()->update();
}

void MediaGalleryGrid::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

}  // namespace zelvora::chat
