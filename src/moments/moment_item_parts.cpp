/*
 * Lays out, paints and handles input for the two custom-drawn pieces of a post card: the picture
 * grid and a comment row. Geometry is worked out on demand from a width, and measuring, painting
 * and hit testing go through the same functions (tileRect for the grid, layoutText for the row),
 * so a change there moves all three together. Pictures come from NetworkImage children that get
 * their source during painting and ask for a repaint through their changed signal. Taps and keys
 * end in std::function members set by the owner, each tested before it is called.
 */
#include "moments/moment_item_parts.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "moments/moment_text.h"
#include "ui/network_image.h"
#include "ui/painters/avatar_painter.h"
#include "ui/tokens.h"

namespace zelvora::moments {
namespace {

constexpr double kMomentGridGap = 4;  // unscaled
constexpr int kCommentImage = 100;    // unscaled
constexpr double kMomentTileRadius = 8;
constexpr int kLongPressMs = 500;

QColor momentTileFill(const QWidget* w) {
    return paletteOf(w).fill();
}

// A tile's box in whole pixels.
QRect momentTilePixels(const QRectF& box) {
    // Size and position are rounded apart, so equal cells stay equal in pixels: with cells of
    // 100.4 and a gap of 4 the second one starts at 104.4 and becomes x 104, width 100, like the
    // first. Rounding its edges (104 and 205) would make it 101 wide.
    return QRect(qRound(box.x()), qRound(box.y()), qRound(box.width()), qRound(box.height()));
}

// The picture with its corners rounded (cut once and cached), or the plain
// rounded box while there is none.
void paintMomentTile(QPainter& p, const QRect& tile, const QPixmap& picture, const QColor& fill,
                     qreal dpr) {
    const QPixmap rounded = ui::shapedPicture(picture, tile.size(), kMomentTileRadius, dpr);
    if (!rounded.isNull()) {
        p.drawPixmap(tile.topLeft(), rounded);
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(tile), kMomentTileRadius, kMomentTileRadius);
}

void paintMomentPlayMark(QPainter& p, const QRectF& box) {
    // A quarter of the width up to 18: a tile 60 wide gets a radius of 15, and from 72 on it stays
    // 18.
    const double r = std::min(18.0, box.width() / 4);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 102));
    p.drawEllipse(box.center(), r, r);
    QPainterPath tri;
    const QPointF c = box.center();
    // Reaches further right (0.55 r) than left (0.35 r), which puts the centroid at -0.05 r,
    // almost on the disc's centre. A centred bounding box would look shifted to the left.
    tri.moveTo(c + QPointF(-r * 0.35, -r * 0.5));
    tri.lineTo(c + QPointF(r * 0.55, 0));
    tri.lineTo(c + QPointF(-r * 0.35, r * 0.5));
    tri.closeSubpath();
    p.setBrush(Qt::white);
    p.drawPath(tri);
}

}  // namespace

MomentMediaGrid::MomentMediaGrid(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("momentMedia"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("图片"));
    // Not Fixed: a fixed policy caps the height at sizeHint(), which is
    // measured at the widget's last width (100 before its first layout) and
    // squeezes the grid to a strip. The card gives exactly heightForWidth.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QString MomentMediaGrid::tileAddress(const MomentMedia& media) {
    if (media.type == QLatin1String("VIDEO") && media.thumbnailUrl &&
        !media.thumbnailUrl->isEmpty())
        return *media.thumbnailUrl;
    return media.url;
}

// Replaces the tiles as a whole. images_ gets one entry per media in the same order, because
// paintEvent reads both lists with one index. No source is set here: it needs the tile's pixel
// size, which depends on the width at paint time.
void MomentMediaGrid::setMedias(const QList<MomentMedia>& medias) {
    medias_ = medias;
    qDeleteAll(images_);
    images_.clear();
    for (qsizetype i = 0; i < medias_.size(); ++i) {
        auto* image = new ui::NetworkImage(this);
        connect(image, &ui::NetworkImage::changed, this, qOverload<>(&QWidget::update));
        images_.append(image);
    }
    // A kept index could point past the end of a shorter list, and keyPressEvent hands it to onTap
    // unchecked.
    focusTile_ = 0;
    updateGeometry();
    update();
}

// Four items form a 2 by 2 block; five fill a row of three and a row of two. One item also yields
// 3, but tileRect handles that case before it asks.
int MomentMediaGrid::columns() const {
    const int n = int(medias_.size());
    return n == 2 || n == 4 ? 2 : 3;
}

QRectF MomentMediaGrid::tileRect(int index, int width) const {
    const int n = int(medias_.size());
    // The grid sits 96 px in from the edges of the card's column (avatar and
    // margins), so its own width plus those gives the column: the whole
    // window on a narrow one, the feed's column on a wide one. Measuring the
    // window instead makes the tiles overflow the card on a wide window.
    const double w = std::max(0.0, width + 96 * scaledWidth(1));
    if (n == 1) {
        const bool video = medias_.first().type == QLatin1String("VIDEO");
        const double maxW = video ? 0.55 * w : scaledWidth(200);
        const double maxH = video ? 0.7 * w : scaledHeight(200);
        QSizeF box(maxW, maxH);
        if (images_.size() == 1) {
            // Until the natural size is known the tile takes the whole limit box, then the largest
            // box of the picture's shape that fits. With limits of 200 by 200, a 400 by 300
            // picture gets 200 by 150, and a 40 by 30 one is enlarged to the same.
            if (auto natural = images_.first()->naturalSize(); natural && !natural->isEmpty())
                box = QSizeF(*natural).scaled(QSizeF(maxW, maxH), Qt::KeepAspectRatio);
        }
        return QRectF(QPointF(0, 0), box);
    }
    const int c = columns();
    // A cell is a third of the free width even with two columns; just the number of gaps differs.
    // At scale 1 and width 308, w is 404: three columns give (404 - 96 - 8) / 3 = 100, two give
    // 101.33.
    const double x = std::max(0.0, (w - 96 * scaledWidth(1) - kMomentGridGap * (c - 1)) / 3);
    const int row = index / c;
    const int col = index % c;
    return QRectF(col * (x + kMomentGridGap), row * (x + kMomentGridGap), x, x);
}

// Tiles fill row by row, so the last one's bottom is the grid's height: five items with cells of
// 100 end at index 4, row 1, bottom 204. The empty case must leave first, as it would ask for
// index -1.
int MomentMediaGrid::heightForWidth(int width) const {
    if (medias_.isEmpty()) return 0;
    return int(std::ceil(tileRect(int(medias_.size()) - 1, width).bottom()));
}

QSize MomentMediaGrid::sizeHint() const {
    return QSize(width(), heightForWidth(width()));
}

void MomentMediaGrid::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal dpr = devicePixelRatioF();
    for (qsizetype i = 0; i < medias_.size(); ++i) {
        // Whole pixels: the picture is decoded at exactly this size, so it is
        // copied, never scaled.
        const QRect tile = momentTilePixels(tileRect(int(i), width()));
        ui::NetworkImage* image = images_.at(i);
        // Set before the clip test, so a repaint of one corner still gives each tile its address
        // and current size. A new width reaches the images here.
        image->setSource(tileAddress(medias_.at(i)), tile.size(), dpr);
        if (!e->rect().intersects(tile)) continue;
        paintMomentTile(p, tile, image->pixmap(), momentTileFill(this), dpr);
        const QRectF box(tile);
        if (medias_.at(i).type == QLatin1String("VIDEO")) paintMomentPlayMark(p, box);
        if (hasFocus() && i == focusTile_) {
            // The pen is 2 wide and centred on its path, so the inset of 1 keeps the ring inside
            // the tile.
            p.setPen(QPen(AppPalette::primaryBlue(), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 8, 8);
        }
    }
}

void MomentMediaGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    for (qsizetype i = 0; i < medias_.size(); ++i)
        if (tileRect(int(i), width()).contains(e->position()) && onTap) {
            // Leaves right after the callback, so the loop does not go on over medias_ if the
            // callback replaced the list. A release in a gap hits no tile and does nothing.
            onTap(int(i));
            return;
        }
}

void MomentMediaGrid::keyPressEvent(QKeyEvent* e) {
    const int n = int(medias_.size());
    // With no tiles, n - 1 would set the focus index to -1.
    if (n == 0) return QWidget::keyPressEvent(e);
    if (e->key() == Qt::Key_Right)
        focusTile_ = std::min(n - 1, focusTile_ + 1);
    else if (e->key() == Qt::Key_Left)
        focusTile_ = std::max(0, focusTile_ - 1);
    else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
              e->key() == Qt::Key_Space) &&
             onTap)
        onTap(focusTile_);
    else
        return QWidget::keyPressEvent(e);
    update();
}

MomentCommentRow::MomentCommentRow(const MomentComment& comment, QWidget* parent)
    : QWidget(parent), comment_(comment) {
    setObjectName(QStringLiteral("momentComment"));
    setFocusPolicy(Qt::TabFocus);
    // Preferred for the reason the media grid gives.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const CommentParts parts = splitCommentContent(comment.content);
    image_ = parts.imageUrl;
    run_ = comment.userDisplayName;
    // Ranges count UTF-16 units of run_, and entry k of nameRanges_ belongs to entry k of
    // nameUsers_; userAt relies on that pairing.
    nameRanges_.append({0, int(comment.userDisplayName.size())});
    nameUsers_.append(comment.userId);
    if (comment.replyToUserId) {
        run_ += QStringLiteral(" 回复 ");
        const QString target = comment.replyToUserDisplayName.value_or(QStringLiteral("Unknown"));
        // Must come before the target is appended, as the current length is its start. For "Ann"
        // replying to "Bob" the ranges are {0, 3} and {7, 3}, since " 回复 " takes 4 units.
        nameRanges_.append({int(run_.size()), int(target.size())});
        nameUsers_.append(*comment.replyToUserId);
        run_ += target;
    }
    run_ += parts.text ? QStringLiteral(": ") + *parts.text : QStringLiteral(":");
    setAccessibleName(run_);
    if (image_) {
        picture_ = new ui::NetworkImage(this);
        connect(picture_, &ui::NetworkImage::changed, this, qOverload<>(&QWidget::update));
    }
    longPress_ = new QTimer(this);
    longPress_->setSingleShot(true);
    longPress_->setInterval(kLongPressMs);
    connect(longPress_, &QTimer::timeout, this, [this] {
        // Makes the release that follows a long press do nothing, so it does not also count as a
        // tap.
        pressed_ = false;
        if (onDeleteAsk) onDeleteAsk();
    });
}

// Const, yet it fills the mutable layout: measuring, hit testing and painting all call it first.
// The width alone serves as the cache key because run_ and the name ranges stay as the constructor
// built them.
void MomentCommentRow::layoutText(int width) const {
    if (laidWidth_ == width) return;
    laidWidth_ = width;
    layout_.setText(run_);
    layout_.setFont(font());
    QTextOption option;
    // Lets a long word or address without spaces break inside instead of running out of the row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, length] : nameRanges_) {
        QTextCharFormat f;
        f.setForeground(AppPalette::primaryBlue());
        f.setFontWeight(QFont::Medium);
        formats.append({start, length, f});
    }
    layout_.setFormats(formats);
    layout_.beginLayout();
    double y = 0;
    while (true) {
        QTextLine line = layout_.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout_.endLayout();
    textHeight_ = y;
}

// Padding above and below, plus 104 for a picture: text 40 high with a padding of 2 gives 44, or
// 148. The picture box in paintEvent and mouseReleaseEvent uses the same offsets and must change
// along with it.
int MomentCommentRow::heightForWidth(int width) const {
    layoutText(width);
    const double pad = scaledHeight(2);
    return int(std::ceil(textHeight_ + 2 * pad + (image_ ? 4 + kCommentImage : 0)));
}

QSize MomentCommentRow::sizeHint() const {
    return QSize(width(), heightForWidth(std::max(1, width())));
}

QString MomentCommentRow::userAt(const QPointF& pos) const {
    layoutText(width());
    const QPointF at = pos - QPointF(0, scaledHeight(2));
    for (int i = 0; i < layout_.lineCount(); ++i) {
        const QTextLine line = layout_.lineAt(i);
        if (at.y() < line.y() || at.y() >= line.y() + line.height()) continue;
        // Gives the character under the point. The default mode picks the nearer gap, so the right
        // half of a name's last letter would fall outside the range.
        const int index = line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
        for (qsizetype k = 0; k < nameRanges_.size(); ++k) {
            const auto& [start, length] = nameRanges_.at(k);
            if (index >= start && index < start + length) return nameUsers_.at(k);
        }
    }
    return {};
}

void MomentCommentRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A layout may have measured the row at another width since the last paint, leaving lines and
    // textHeight_ for that width.
    layoutText(width());
    // Colours the text outside the name ranges; names carry their own foreground.
    p.setPen(paletteOf(this).textPrimary());
    layout_.draw(&p, QPointF(0, scaledHeight(2)));
    if (image_) {
        const QRect tile = momentTilePixels(
            QRectF(0, scaledHeight(2) + textHeight_ + 4, kCommentImage, kCommentImage));
        picture_->setSource(*image_, tile.size(), devicePixelRatioF());
        paintMomentTile(p, tile, picture_->pixmap(), paletteOf(this).fill(), devicePixelRatioF());
    }
    if (hasFocus()) {
        p.setPen(QPen(AppPalette::primaryBlue(), 1));
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void MomentCommentRow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        pressed_ = true;
        longPress_->start();
    }
}

void MomentCommentRow::mouseReleaseEvent(QMouseEvent* e) {
    longPress_->stop();
    // pressed_ is already false here when the long press fired.
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    // Names come first, then the picture, then a reply for the rest of the row. This call also
    // lays the text out at the current width, so textHeight_ below fits what is on screen.
    if (const QString user = userAt(e->position()); !user.isEmpty()) {
        if (onUserTap) onUserTap(user);
        return;
    }
    if (image_) {
        const QRectF box(0, scaledHeight(2) + textHeight_ + 4, kCommentImage, kCommentImage);
        if (box.contains(e->position())) {
            if (onImageTap) onImageTap();
            return;
        }
    }
    if (onReply) onReply();
}

void MomentCommentRow::contextMenuEvent(QContextMenuEvent* e) {
    e->accept();
    if (onDeleteAsk) onDeleteAsk();
}

// Gives the keyboard the reply and the delete question; other keys go on to the base class.
void MomentCommentRow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        if (onReply) onReply();
        return;
    }
    if (e->key() == Qt::Key_Delete || e->key() == Qt::Key_Menu) {
        if (onDeleteAsk) onDeleteAsk();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace zelvora::moments
