/*
 * Draws the message pill and runs its entrance, exit and flick gesture. relayout() breaks the text
 * into at most two lines and derives the widget's size and position from them; paintEvent() draws
 * those stored lines, scaled and faded by the animation's current value. The mouse handlers
 * measure the vertical speed of a drag and pass it to handleDragEnd(), which plays the same
 * animation backwards for a fast enough flick. The dismiss callback runs when that reverse run
 * ends, so the owner removes the view after it has faded.
 */
#include "ui/toast_view.h"

#include <QEasingCurve>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

#include "ui/tokens.h"

namespace zelvora {

namespace {
QFont messageFont() {
    QFont f;
    f.setFamilies(appFontFamilies());
    // setPixelSize() needs a value above zero, so a tiny scale still gives 1.
    f.setPixelSize(std::max(1, qRound(scaledFont(14))));
    f.setWeight(QFont::Medium);
    return f;
}

double iconSize() {
    return scaledWidth(18);
}
double padH() {
    return AppSpacing::s20();
}
double padV() {
    return AppSpacing::s12();
}
double gap() {
    return AppSpacing::s8();
}

// The curve starts at (0, 0) by definition and ends at (1, 1); only the two control points vary.
QEasingCurve cubicBezier(QPointF c1, QPointF c2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(c1, c2, QPointF(1, 1));
    return curve;
}
// Fade in with ease-out (0, 0, 0.58, 1); grow with ease-out-back
// (0.175, 0.885, 0.32, 1.275), which overshoots slightly before settling.
double easeOut(double t) {
    static const QEasingCurve curve = cubicBezier({0, 0}, {0.58, 1});
    return curve.valueForProgress(t);
}
double easeOutBack(double t) {
    static const QEasingCurve curve = cubicBezier({0.175, 0.885}, {0.32, 1.275});
    return curve.valueForProgress(t);
}
}  // namespace

ToastView::ToastView(const QString& message, ui::AppToastType kind, std::function<void()> onDismiss,
                     QWidget* parent)
    : QWidget(parent), message_(message), kind_(kind), onDismiss_(std::move(onDismiss)) {
    setObjectName(QStringLiteral("Toast"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(message);
    anim_.setDuration(kEntranceMs);
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(&anim_, &QVariantAnimation::finished, this, [this] {
        // finished also fires at the end of the entrance; leaving_ tells the two apart, so showing
        // a toast does not dismiss it.
        if (leaving_ && onDismiss_) onDismiss_();
    });
    relayout();
    anim_.start();
}

QColor ToastView::iconColor() const {
    switch (kind_) {
        case ui::AppToastType::success:
            return AppPalette::successGreen();
        case ui::AppToastType::warning:
            return AppPalette::warningAmber();
        case ui::AppToastType::error:
            return AppPalette::dangerRed();
        case ui::AppToastType::info:
            break;
    }
    return Qt::white;
}

void ToastView::relayout() {
    const QFont font = messageFont();
    const QFontMetricsF fm(font);
    const double maxWidth = scaledWidth(320);
    // What remains for the text after both paddings, the icon and the gap. If these come to 320,
    // 20, 18 and 8, it is 320 - 40 - 18 - 8 = 254. The floor of 20 keeps the wrapping width
    // positive.
    const double textMax = std::max(20.0, maxWidth - 2 * padH() - iconSize() - gap());

    // Wrap to at most two lines; the second is elided when more text follows.
    lines_.clear();
    QTextLayout layout(message_, font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    double textWidth = 0;
    for (int i = 0;; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(textMax);
        if (i == 1) {
            // The second line takes all the text that is left, not just what fits, so that
            // elidedText() can see there is more and add the ellipsis. Line feeds become spaces to
            // keep it on one line.
            const QString rest =
                message_.mid(line.textStart()).replace(QLatin1Char('\n'), QLatin1Char(' '));
            const QString shown = fm.elidedText(rest, Qt::ElideRight, textMax);
            lines_ << shown;
            textWidth = std::max(textWidth, fm.horizontalAdvance(shown));
            break;
        }
        const QString text = message_.mid(line.textStart(), line.textLength()).trimmed();
        lines_ << text;
        textWidth = std::max(textWidth, line.naturalTextWidth());
    }
    layout.endLayout();
    // An empty message still gets one blank line, so the code that follows has a line to measure.
    if (lines_.isEmpty()) lines_ << QString();

    const double lineH = fm.height();
    const double contentH = std::max(iconSize(), lineH * lines_.size());
    // The pill shrinks to its longer line, and the limit stops it from growing past the text area.
    const int w = qCeil(2 * padH() + iconSize() + gap() + std::min(textWidth, textMax));
    const int h = qCeil(2 * padV() + contentH);
    resize(w, h);
    if (auto* p = parentWidget()) {
        // Below the 56-unit page header, so titles and back controls stay usable.
        const int top = qRound(scaledHeight(56) + scaledHeight(16));
        move((p->width() - w) / 2, top);
    }
}

bool ToastView::event(QEvent* e) {
    // A view built without a parent has a size but no position. Getting a parent lays it out again
    // and starts watching that parent for resizes.
    if (e->type() == QEvent::ParentChange) {
        if (auto* p = parentWidget()) p->installEventFilter(this);
        relayout();
    }
    return QWidget::event(e);
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
    // Comparing with the current parent ignores resizes of an earlier one that still carries the
    // filter.
    if (watched == parentWidget() && event->type() == QEvent::Resize) relayout();
    return QWidget::eventFilter(watched, event);
}

void ToastView::paintIcon(QPainter& p, const QRectF& r) const {
    const QColor c = iconColor();
    QPen pen(c, std::max(1.5, r.width() / 10));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The inset keeps the outline inside r: at 18 wide the pen is 1.8, so half of it, 0.9, reaches
    // beyond the path. The box is then 16 wide and u is 8, the unit for the offsets below.
    const QRectF box = r.adjusted(1, 1, -1, -1);
    const QPointF c0 = box.center();
    const double u = box.width() / 2;
    switch (kind_) {
        case ui::AppToastType::info:
            p.drawEllipse(box);
            p.drawLine(QPointF(c0.x(), c0.y() - 0.05 * u), QPointF(c0.x(), c0.y() + 0.45 * u));
            // With round caps a single point is drawn as a dot as wide as the pen.
            p.drawPoint(QPointF(c0.x(), c0.y() - 0.4 * u));
            break;
        case ui::AppToastType::success: {
            p.drawEllipse(box);
            QPainterPath tick;
            tick.moveTo(c0.x() - 0.45 * u, c0.y());
            tick.lineTo(c0.x() - 0.1 * u, c0.y() + 0.35 * u);
            tick.lineTo(c0.x() + 0.45 * u, c0.y() - 0.3 * u);
            p.drawPath(tick);
            break;
        }
        case ui::AppToastType::warning: {
            QPainterPath tri;
            tri.moveTo(c0.x(), box.top());
            tri.lineTo(box.right(), box.bottom());
            tri.lineTo(box.left(), box.bottom());
            tri.closeSubpath();
            p.drawPath(tri);
            p.drawLine(QPointF(c0.x(), c0.y() - 0.2 * u), QPointF(c0.x(), c0.y() + 0.35 * u));
            p.drawPoint(QPointF(c0.x(), c0.y() + 0.7 * u));
            break;
        }
        case ui::AppToastType::error:
            p.drawEllipse(box);
            p.drawLine(QPointF(c0.x() - 0.35 * u, c0.y() - 0.35 * u),
                       QPointF(c0.x() + 0.35 * u, c0.y() + 0.35 * u));
            p.drawLine(QPointF(c0.x() + 0.35 * u, c0.y() - 0.35 * u),
                       QPointF(c0.x() - 0.35 * u, c0.y() + 0.35 * u));
            break;
    }
}

void ToastView::paintEvent(QPaintEvent*) {
    const double t = anim_.currentValue().toDouble();
    // Grows from 0.85 to 1, passing slightly above 1 on the way because of the overshoot in
    // easeOutBack().
    const double scale = 0.85 + 0.15 * easeOutBack(t);
    const double opacity = std::clamp(easeOut(t), 0.0, 1.0);

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(opacity);
    const QPointF centre = rect().center();
    // Moving the origin to the centre and back makes the pill grow from its middle instead of its
    // top left corner.
    p.translate(centre);
    p.scale(scale, scale);
    p.translate(-centre);

    const QRectF pill = rect();
    // Half the height is the largest useful radius and gives fully round ends.
    const double radius = std::min(AppRadius::full(), pill.height() / 2);
    p.setPen(Qt::NoPen);
    p.setBrush(AppPalette::toastBackground());
    p.drawRoundedRect(pill, radius, radius);

    const QRectF icon(padH(), (height() - iconSize()) / 2, iconSize(), iconSize());
    paintIcon(p, icon);

    const QFont font = messageFont();
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(Qt::white);
    const double textLeft = icon.right() + gap();
    // drawText() takes the baseline, hence the added ascent. For a height of 60 and two lines of
    // 17 with an ascent of 13, the baselines are (60 - 34) / 2 + 13 = 26 and then 43.
    double y = (height() - fm.height() * lines_.size()) / 2 + fm.ascent();
    for (const QString& line : lines_) {
        p.drawText(QPointF(textLeft, y), line);
        y += fm.height();
    }
}

void ToastView::handleDragEnd(double velocityY) {
    // Upward speeds are negative, so a drag counts only when its value lies below kFlickVelocity.
    // A second flick during the exit is ignored.
    if (leaving_ || velocityY >= kFlickVelocity) return;
    leaving_ = true;
    anim_.stop();
    // Started backwards from a stop, the animation runs from its end value to its start, even if
    // the entrance was not finished.
    anim_.setDirection(QAbstractAnimation::Backward);
    anim_.start();
}

void ToastView::mousePressEvent(QMouseEvent* e) {
    dragClock_.start();
    lastY_ = e->globalPosition().y();
    lastMs_ = 0;
    // Reset so that a press without movement reports a speed of 0 rather than that of an earlier
    // drag.
    velocity_ = 0;
}

void ToastView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragClock_.isValid()) return;
    const qint64 now = dragClock_.elapsed();
    const double y = e->globalPosition().y();
    // Two events in the same millisecond would otherwise divide by zero.
    const qint64 dt = std::max<qint64>(1, now - lastMs_);
    // Pixels per second between the last two events: 12 pixels up in 8 ms gives -12 * 1000 / 8 =
    // -1500.
    velocity_ = (y - lastY_) * 1000.0 / static_cast<double>(dt);
    lastY_ = y;
    lastMs_ = now;
}

void ToastView::mouseReleaseEvent(QMouseEvent* e) {
    if (!dragClock_.isValid()) return;
    const double y = e->globalPosition().y();
    // The release counts as a last move only if the pointer moved. At an unchanged position it
    // would set the speed to 0 and cancel a real flick.
    if (y != lastY_) mouseMoveEvent(e);
    // A drag that rested before release is no flick.
    if (dragClock_.elapsed() - lastMs_ > 100) velocity_ = 0;
    // Marks the drag as over, so moves without a new press are ignored.
    dragClock_.invalidate();
    handleDragEnd(velocity_);
}

}  // namespace zelvora
