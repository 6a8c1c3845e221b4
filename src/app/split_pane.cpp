/*
 * Lays out a rail, a list pane and a detail pane in a row, with a draggable divider between the
 * last two. The divider reports the pointer's movement in steps; the pane turns each step into a
 * new list fraction and lays itself out again. Because the split is kept as a fraction and not in
 * pixels, it follows later resizes. When the width cannot hold the minimum list, the divider and
 * the detail pane are hidden and the list takes the rest. A separate placeholder paints the empty
 * detail area.
 */
#include "app/split_pane.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "ui/icons/icon_set.h"
#include "ui/tokens.h"
#include "ui/widgets/hover_state.h"

namespace zelvora::app {
namespace {

// Blends each channel, alpha included, in a straight line: t = 0 gives a, t = 1 gives b.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

QColor accentAt(double opacity) {
    QColor c = AppPalette::primaryBlue();
    c.setAlphaF(float(opacity));
    return c;
}

}  // namespace

// --- SplitPaneDivider -------------------------------------------------------------

SplitPaneDivider::SplitPaneDivider(QColor lineColor, QWidget* parent)
    : QWidget(parent), color_(lineColor), hover_(new ui::HoverState(this, Qt::SplitHCursor)) {
    setObjectName(QStringLiteral("SplitPaneDivider"));
    setFixedWidth(kWidth);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QStringLiteral("调整列表宽度"));
    anim_.setDuration(kAnimationMs);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
    connect(hover_, &ui::HoverState::changed, this, [this] { animateTo(isHighlighted()); });
}

// A widget going away gets one last leave event from ~QWidget, when its own
// members are already gone: the hover flag stops reporting first.
SplitPaneDivider::~SplitPaneDivider() {
    hover_->blockSignals(true);
}

bool SplitPaneDivider::isHovered() const {
    return hover_->hovered();
}

void SplitPaneDivider::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    animateTo(isHighlighted());
}

// Starts from the current t_ and not from an end value, so a highlight reversed halfway runs back
// without a jump.
void SplitPaneDivider::animateTo(bool highlighted) {
    const double target = highlighted ? 1.0 : 0.0;
    anim_.stop();
    // Nobody would see the animation while hidden, so the final state is taken at once and is
    // ready for the next show.
    if (!isVisible()) {
        t_ = target;
        update();
        return;
    }
    anim_.setStartValue(t_);
    anim_.setEndValue(target);
    anim_.start();
}

double SplitPaneDivider::lineWidth() const {
    // The line is 0.5 wide at rest, 1.75 halfway and 3 when highlighted; the widget's width, and
    // so the area that takes the mouse, stays the same.
    return 0.5 + (3.0 - 0.5) * t_;
}

QColor SplitPaneDivider::lineColor() const {
    return mix(color_, accentAt(0.6), t_);
}

void SplitPaneDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = lineWidth();
    p.fillRect(QRectF((width() - w) / 2.0, 0, w, height()), lineColor());
}

void SplitPaneDivider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    dragging_ = true;
    // Global coordinates are needed because the divider itself moves during the drag; a local x
    // would shift along with it.
    lastX_ = e->globalPosition().x();
    Q_EMIT dragStarted();
}

void SplitPaneDivider::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_) return;
    const double x = e->globalPosition().x();
    const double dx = x - lastX_;
    // Each move reports the distance since the last one, not since the press, so the receiver must
    // add the steps up.
    lastX_ = x;
    if (dx != 0) Q_EMIT dragUpdated(dx);
}

void SplitPaneDivider::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragging_ || e->button() != Qt::LeftButton) return;
    dragging_ = false;
    Q_EMIT dragEnded();
}

// --- SplitPane ----------------------------------------------------------------------

SplitPane::SplitPane(QWidget* rail, QWidget* listPane, QWidget* detailPane, double initialFraction,
                     double minListWidth, double maxFraction, QWidget* parent)
    : QWidget(parent),
      rail_(rail),
      list_(listPane),
      detail_(detailPane),
      divider_(new SplitPaneDivider(paletteOf(this).muted(), this)),
      initialFraction_(initialFraction),
      minListWidth_(minListWidth),
      maxFraction_(maxFraction) {
    setObjectName(QStringLiteral("SplitPane"));
    for (QWidget* w : {rail_.data(), list_.data(), detail_.data()})
        if (w) w->setParent(this);
    // Tab order follows the row.
    if (rail_ && list_) setTabOrder(rail_, list_);
    if (list_ && detail_) setTabOrder(list_, detail_);
    connect(divider_, &SplitPaneDivider::dragStarted, this, &SplitPane::beginDrag);
    connect(divider_, &SplitPaneDivider::dragUpdated, this, &SplitPane::dragBy);
    connect(divider_, &SplitPaneDivider::dragEnded, this, &SplitPane::endDrag);
}

// Takes over the new page and disposes of the old one, so a caller must not keep using the page it
// replaced. Null leaves the list area empty.
void SplitPane::setListPane(QWidget* page) {
    if (page == list_) return;
    QPointer<QWidget> old = list_;
    list_ = page;
    if (page) {
        page->setParent(this);
        // Changing the parent hides a widget, so it has to be shown again.
        page->show();
    }
    if (old) {
        old->hide();
        // Deferred deletion lets the old page finish if the swap was started from one of its own
        // handlers.
        old->deleteLater();
    }
    relayout();
}

void SplitPane::setMinListWidth(double w) {
    if (w == minListWidth_) return;
    minListWidth_ = w;
    relayout();
}

// Returns the list width in pixels, or -1 when there is no room for two panes. The minimum wins
// over the maximum fraction: with 500 available, a minimum of 300 and a maximum fraction of 0.5,
// the fraction becomes 0.6 and the list gets 300.
int SplitPane::listWidthFor(double width, double fraction, double minListWidth,
                            double maxFraction) {
    const double available = width - kRailAllowance - SplitPaneDivider::kWidth;
    if (available <= minListWidth) return -1;
    const double f = std::max(minListWidth / available, std::min(fraction, maxFraction));
    return int(std::round(available * f));
}

void SplitPane::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    relayout();
}

bool SplitPane::event(QEvent* e) {
    // A pane asked for another size (the rail grows with the text scale).
    if (e->type() == QEvent::LayoutRequest) relayout();
    return QWidget::event(e);
}

void SplitPane::relayout() {
    const int w = width();
    const int h = height();
    // Asked on every layout, so while a resolver is set its answer replaces a minimum given
    // through setMinListWidth.
    if (resolver_) {
        const Form form = resolver_();
        minListWidth_ = form.minListWidth;
        initialFraction_ = form.initialFraction;
    }
    // A negative fraction means none has been chosen yet. Once it is filled in, a later change of
    // the initial fraction no longer moves the split.
    if (fraction_ < 0) fraction_ = initialFraction_;
    const int railW = rail_ ? std::min(w, rail_->sizeHint().width()) : 0;
    if (rail_) rail_->setGeometry(0, 0, railW, h);
    // Kept for dragBy, which must divide by the same width that listWidthFor uses: it subtracts
    // the fixed rail allowance, not the rail's actual width.
    lastAvailable_ = w - kRailAllowance - SplitPaneDivider::kWidth;
    const int listW = listWidthFor(w, fraction(), minListWidth_, maxFraction_);
    // The fraction is left untouched here, so the earlier split returns when the window is wide
    // enough again.
    if (listW < 0) {
        if (list_) list_->setGeometry(railW, 0, std::max(0, w - railW), h);
        divider_->hide();
        if (detail_) detail_->hide();
        return;
    }
    if (list_) list_->setGeometry(railW, 0, listW, h);
    const int dividerX = railW + listW;
    divider_->setGeometry(dividerX, 0, SplitPaneDivider::kWidth, h);
    divider_->show();
    // A list page set later is added above the divider in the stacking order; raising keeps the
    // divider on top.
    divider_->raise();
    if (detail_) {
        const int detailX = dividerX + SplitPaneDivider::kWidth;
        detail_->setGeometry(detailX, 0, std::max(0, w - detailX), h);
        detail_->show();
    }
}

void SplitPane::beginDrag() {
    dragging_ = true;
    divider_->setActive(true);
}

// Turns a pixel step into a fraction: with 1000 available and a fraction of 0.3, a dx of 50 gives
// 0.35. The result is held to the same limits as in listWidthFor, so the stored fraction matches
// what is shown.
void SplitPane::dragBy(double dx) {
    const double available = lastAvailable_;
    // In the one-pane form there is no split to move, and the check also keeps the divisions below
    // from dividing by zero.
    if (available <= minListWidth_ || available <= 0) return;
    const double next = (fraction() * available + dx) / available;
    fraction_ = std::max(minListWidth_ / available, std::min(next, maxFraction_));
    relayout();
}

void SplitPane::endDrag() {
    dragging_ = false;
    divider_->setActive(false);
}

// --- EmptyDetailPlaceholder ------------------------------------------------------------

EmptyDetailPlaceholder::EmptyDetailPlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EmptyDetailPlaceholder"));
    setAccessibleName(text());
}

void EmptyDetailPlaceholder::setShowsHint(bool shows) {
    if (shows == showsHint_) return;
    showsHint_ = shows;
    // Without the hint there is no text on screen, so screen readers get no name either.
    setAccessibleName(shows ? text() : QString());
    update();
}

void EmptyDetailPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = paletteOf(this);
    QLinearGradient bg(0, 0, 0, height());
    // A 4% tint of the accent at the top fades into the plain background at the bottom.
    bg.setColorAt(0, mix(palette.background(), AppPalette::primaryBlue(), 0.04));
    bg.setColorAt(1, palette.background());
    p.fillRect(rect(), bg);
    if (!showsHint_) return;

    const double tile = scaledWidth(88);
    const double gap = AppSpacing::s20();
    const QFont font = textStyle30Medium().font();
    // The text box is taller than the font, and this full height counts in the centring below.
    const double textH = QFontMetricsF(font).height() * 1.4;
    // Centres tile, gap and text as one block: a height of 600 with 88, 20 and 42 leaves 450, so
    // the tile starts at 225.
    const double top = (height() - tile - gap - textH) / 2;
    const QRectF tileBox((width() - tile) / 2, top, tile, tile);
    p.setPen(Qt::NoPen);
    p.setBrush(accentAt(0.07));
    p.drawRoundedRect(tileBox, AppRadius::r24(), AppRadius::r24());
    const double icon = scaledFont(40);
    ui::paintIcon(
        p, QRectF(tileBox.center().x() - icon / 2, tileBox.center().y() - icon / 2, icon, icon),
        ui::glyph::chatBubbles, accentAt(0.4));
    p.setFont(font);
    p.setPen(palette.textHint());
    p.drawText(QRectF(0, tileBox.bottom() + gap, width(), textH), Qt::AlignHCenter | Qt::AlignTop,
               text());
}

}  // namespace zelvora::app
