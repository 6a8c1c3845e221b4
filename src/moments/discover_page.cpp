/*
 * Builds the discover tab from entry tiles grouped in painted cards and opens the page behind a
 * tile. A left-button release, Return, Enter, Space or the accessible press runs the tile's
 * callback; the page's callbacks get a page from a factory and hand it to openFromDiscover(). The
 * unread count travels from MomentsBadge to setCount(), which refreshes both the accessible name
 * and the picture. The text scale is read anew at each paint, so a change needs only a fresh
 * layout and repaint.
 */
#include "moments/discover_page.h"

#include <QAccessibleActionInterface>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "moments/moments_badge.h"
#include "ui/font_scale_settings.h"
#include "ui/page_link.h"
#include "ui/presentation.h"
#include "ui/tokens.h"

namespace zelvora::moments {
namespace {

const QColor kDiscoverRed{0xEF, 0x44, 0x44};

// Row lengths grow and shrink with the app's text scale, like their titles.
double textScale() {
    return FontScaleSettings::instance().value();
}
double rowWidth(double n) {
    return scaledWidth(n) * textScale();
}

// A card: the rows with hairlines between them, indented 56.
class DiscoverCard : public QWidget {
public:
    explicit DiscoverCard(QWidget* parent) : QWidget(parent) {
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
    }
    // The order of the calls is the order of the rows and of tiles_, which the divider loop in
    // paintEvent() relies on. The card becomes the tile's parent and so deletes it.
    void add(DiscoverEntryTile* tile) {
        tile->setParent(this);
        column_->addWidget(tile);
        tiles_.append(tile);
    }
    int dividers() const { return int(tiles_.size()) - 1; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 8));
        p.drawRoundedRect(QRectF(rect()).adjusted(-1, -1, 1, 1), 13, 13);
        p.setBrush(paletteOf(this).isDark() ? QColor(0x1C, 0x21, 0x28) : QColor(Qt::white));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        p.setPen(QPen(paletteOf(this).divider(), 0.5));
        // Starting at 1 leaves the first tile without a line above it. The tile's laid-out top is
        // used, so the lines follow when the text scale changes the row heights.
        for (int i = 1; i < tiles_.size(); ++i) {
            const double y = tiles_.at(i)->geometry().top();
            p.drawLine(QPointF(rowWidth(56), y), QPointF(width(), y));
        }
    }

private:
    QVBoxLayout* column_;
    QList<DiscoverEntryTile*> tiles_;
};

}  // namespace

DiscoverEntryTile::DiscoverEntryTile(QString glyph, QColor boxColour, QColor iconColour,
                                     QString title, bool withBadge, std::function<void()> onTap,
                                     QWidget* parent)
    : QWidget(parent),
      glyph_(std::move(glyph)),
      box_(boxColour),
      icon_(iconColour),
      title_(std::move(title)),
      withBadge_(withBadge),
      onTap_(std::move(onTap)) {
    ui::installAccessibleControls();
    setObjectName(QStringLiteral("discoverTile"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    hoverAnim_ = new QVariantAnimation(this);
    hoverAnim_->setDuration(200);
    // The animation drives no property: each new value only asks for a repaint, and paintEvent()
    // reads currentValue().
    connect(hoverAnim_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    if (withBadge_) {
        MomentsBadge& badge = MomentsBadge::instance();
        // The signal reports later changes only, so the present count is read here, before the
        // closing updateName() puts it into the accessible name.
        count_ = badge.momentsUnreadCount();
        connect(&badge, &MomentsBadge::momentsUnreadCountChanged, this,
                &DiscoverEntryTile::setCount);
    }
    // A new scale alters sizeHint(), so the layout has to ask for it again; update() redraws the
    // scaled contents.
    connect(&FontScaleSettings::instance(), &FontScaleSettings::valueChanged, this, [this] {
        updateGeometry();
        update();
    });
    updateName();
}

QStringList DiscoverEntryTile::accessibleActionNames() const {
    return {QAccessibleActionInterface::pressAction()};
}

void DiscoverEntryTile::doAccessibleAction(const QString& name) {
    // onTap_ may be empty, as it is for the files tile, and calling an empty std::function would
    // throw.
    if (name == QAccessibleActionInterface::pressAction() && isEnabled() && onTap_) onTap_();
}

// The empty text is the sign for "no badge" in both updateName() and paintEvent().
QString DiscoverEntryTile::badgeText(qint64 count) {
    if (count < 1) return {};
    return count < 100 ? QString::number(count) : QStringLiteral("99+");
}

void DiscoverEntryTile::setCount(qint64 count) {
    if (count_ == count) return;
    count_ = count;
    updateName();
    update();  // the tile alone
}

// The badge is only painted, so its count has to be in the name as well: 5 unread gives "朋友圈, 5
// 条新动态".
void DiscoverEntryTile::updateName() {
    const QString badge = withBadge_ ? badgeText(count_) : QString();
    setAccessibleName(badge.isEmpty()
                          ? title_
                          : title_ + QStringLiteral(", ") + badge + QStringLiteral(" 条新动态"));
}

QSize DiscoverEntryTile::sizeHint() const {
    return QSize(200, qRound(scaledHeight(56) * textScale()));
}

void DiscoverEntryTile::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Before the first hover the animation has no start or end value and currentValue() is
    // invalid, so the flag decides; after that the value runs between 0 and 1.
    const double h = hoverAnim_->currentValue().isValid() ? hoverAnim_->currentValue().toDouble()
                                                          : (hover_ ? 1.0 : 0.0);
    if (h > 0) {
        QColor bg = paletteOf(this).background();
        // Halfway through a fade h is 0.5, which gives an opacity of 0.25; a full hover gives 0.5.
        bg.setAlphaF(float(0.5 * h));
        p.fillRect(rect(), bg);
    }
    const double side = rowWidth(36);
    const double left = scaledWidth(12);
    const QRectF box(left, (height() - side) / 2, side, side);
    p.setPen(Qt::NoPen);
    p.setBrush(box_);
    p.drawRoundedRect(box, 8, 8);
    QFont iconFont = font();
    iconFont.setPixelSize(std::max(1, qRound(rowWidth(20))));
    p.setFont(iconFont);
    p.setPen(icon_);
    p.drawText(box, Qt::AlignCenter, glyph_);
    QFont titleFont = font();
    titleFont.setPixelSize(std::max(1, qRound(scaledFont(16) * textScale())));
    p.setFont(titleFont);
    p.setPen(paletteOf(this).textPrimary());
    // If the width helpers return their arguments unchanged, the title ends 36 before the right
    // edge, clear of the chevron, which spans 23 to 17 before it.
    p.drawText(QRectF(box.right() + scaledWidth(12), 0, width() - box.right() - 48, height()),
               Qt::AlignLeft | Qt::AlignVCenter, title_);
    p.setPen(QPen(paletteOf(this).textHint(), 1.6));
    const double cx = width() - scaledWidth(20);
    const double cy = height() / 2.0;
    p.drawLine(QPointF(cx - 3, cy - 6), QPointF(cx + 3, cy));
    p.drawLine(QPointF(cx + 3, cy), QPointF(cx - 3, cy + 6));
    const QString badge = withBadge_ ? badgeText(count_) : QString();
    if (!badge.isEmpty()) {
        QFont bf = font();
        bf.setBold(true);
        bf.setPixelSize(std::max(1, qRound(scaledFont(10) * textScale())));
        p.setFont(bf);
        const QFontMetricsF fm(bf);
        const double bh = fm.height() * 1.0 + 2;
        const double bw = std::max(rowWidth(16), fm.horizontalAdvance(badge) + 8);
        // The pill's right edge stays 12 past the icon box and longer text widens it to the left:
        // an advance of 20 gives a width of 28, starting 16 before the box's edge, as long as
        // rowWidth(16) is not larger.
        const QRectF pill(box.right() + 12 - bw, box.top() - 8, bw, bh);
        p.setPen(Qt::NoPen);
        p.setBrush(kDiscoverRed);
        p.drawRoundedRect(pill, 8, 8);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, badge);
    }
    if (hasFocus()) {
        // The ring comes last so that nothing covers it, and is inset so that the 2-wide pen stays
        // inside the tile.
        p.setPen(QPen(AppPalette::primaryBlue(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    }
}

void DiscoverEntryTile::mouseReleaseEvent(QMouseEvent* e) {
    // A press dragged off the tile and let go outside it does not count as a tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
        onTap_();
}

void DiscoverEntryTile::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        if (onTap_) onTap_();
        return;
    }
    QWidget::keyPressEvent(e);
}

void DiscoverEntryTile::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    if (!isWideLayout(this)) return;  // no hover on narrow windows
    setCursor(Qt::PointingHandCursor);
    hover_ = true;
    hoverAnim_->stop();
    hoverAnim_->setStartValue(0.0);
    hoverAnim_->setEndValue(1.0);
    hoverAnim_->start();
}

void DiscoverEntryTile::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    // The flag is still false when the pointer came in on a narrow layout; there is then no fade
    // to undo.
    if (!hover_) return;
    hover_ = false;
    hoverAnim_->stop();
    hoverAnim_->setStartValue(1.0);
    hoverAnim_->setEndValue(0.0);
    hoverAnim_->start();
}

DiscoverPage::DiscoverPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("discoverPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new QLabel(QStringLiteral("发现"), this);
    // paintEvent() finds the title by this object name to measure the header, so both places must
    // change together.
    title->setObjectName(QStringLiteral("discoverTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setFont(textStyle40Medium().font());
    // The margins sit on a layout: the application's style sheet resets a
    // label's own contents margins.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(qRound(scaledWidth(16)), qRound(scaledHeight(16)), 0,
                                 qRound(scaledHeight(16)));
    titleRow->addWidget(title);
    column->addLayout(titleRow);
    auto* panel = new QWidget(this);
    auto* cards = new QVBoxLayout(panel);
    const int pad = qRound(scaledWidth(12));
    cards->setContentsMargins(pad, pad, pad, pad);
    cards->setSpacing(qRound(scaledHeight(12)));
    auto* first = new DiscoverCard(panel);
    moments_ = new DiscoverEntryTile(
        QStringLiteral("◎"), QColor(0xEF, 0xF0, 0xFE), QColor(0x02, 0x72, 0xFC),
        QStringLiteral("朋友圈"), true, [this] {
            // Tested at each tap, because setFeedFactory() can run only after this constructor has
            // returned.
            if (!feed_) {
                ui::missingPageLink(QStringLiteral("DiscoverPage feed"), this);
                return;
            }
            const bool wide = isWideLayout(this);
            if (QWidget* page = feed_(wide)) openFromDiscover(page);
        });
    first->add(moments_);
    auto* second = new DiscoverCard(panel);
    files_ = new DiscoverEntryTile(QStringLiteral("▤"), QColor(0xFF, 0xF7, 0xE6),
                                   QColor(0xFF, 0xAE, 0x00), QStringLiteral("文件"), false, {});
    meetings_ = new DiscoverEntryTile(
        QStringLiteral("▶"), QColor(0xE2, 0xF6, 0xF8), QColor(0x00, 0xB8, 0xD4),
        QStringLiteral("会议"), false, [this] {
            if (!meeting_) {
                ui::missingPageLink(QStringLiteral("DiscoverPage meetings"), this);
                return;
            }
            if (QWidget* page = meeting_()) openFromDiscover(page);
        });
    second->add(files_);
    second->add(meetings_);
    cards->addWidget(first);
    cards->addWidget(second);
    cards->addStretch();
    column->addWidget(panel, 1);
}

void DiscoverPage::openFromDiscover(QWidget* page) {
    if (isWideLayout(this))
        openPage(this, page);
    else
        pushSlidePage(this, page);
}

void DiscoverPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // bottom() is the last row inside the label, hence the + 1; the title row's lower margin
    // follows. A title at y 16 with a height of 56 has its bottom at 71, so a margin of 16 gives
    // 88.
    const int headerHeight =
        findChild<QLabel*>(QStringLiteral("discoverTitle"))->geometry().bottom() + 1 +
        qRound(scaledHeight(16));
    QLinearGradient g(0, 0, 0, headerHeight);
    g.setColorAt(0, QColor(0xED, 0xF3, 0xFF));
    g.setColorAt(1, QColor(0xF2, 0xF6, 0xFF));
    // The fill runs 16 past the header so that the gradient's last colour shows behind the rounded
    // upper corners of the panel.
    p.fillRect(QRect(0, 0, width(), headerHeight + 16), g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(paletteOf(this).isDark() ? QColor(0x1C, 0x21, 0x28) : QColor(Qt::white));
    // The extra 20 push the lower corners, of radius 16, below the widget, so only the upper ones
    // look round.
    p.drawRoundedRect(QRectF(0, headerHeight, width(), height() - headerHeight + 20), 16, 16);
}

}  // namespace zelvora::moments
