/*
 * Draws a horizontal slider by hand and moves it in whole steps. Painting turns a value into an x
 * through xOf, and the mouse handlers turn an x back through valueAt, which measures against xOf,
 * so the handle lands on the dot drawn for its step. A left press marks the slider as down, moves
 * are followed while it is down, and the release ends that.
 */
#include "settings/font_size_slider.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/tokens.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::settings {
namespace {
constexpr double kTrackHeight = 4;
constexpr double kRing = 3;  // room around the handle for the focus ring
}  // namespace

FontSizeSlider::FontSizeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    ui::watchInputModality();
    setAttribute(Qt::WA_Hover);
}

QSize FontSizeSlider::sizeHint() const {
    return {200, int(std::ceil(kHandleDiameter + 2 * kRing + 4))};
}

QSize FontSizeSlider::minimumSizeHint() const {
    return {int(kHandleDiameter * 4), sizeHint().height()};
}

double FontSizeSlider::xOf(int v) const {
    const double r = kHandleDiameter / 2 + kRing;
    // At width 200 the span is 200 - 2 · 15 = 170, so with values 0 to 4 step 2 sits at 15 + 170 ·
    // 2 / 4 = 100. Below width 30 the span is 0 and the steps share one x; equal limits divide by
    // 1 instead of 0.
    const double span = std::max(0.0, width() - 2 * r);
    const int range = std::max(1, maximum() - minimum());
    return r + span * (std::clamp(v, minimum(), maximum()) - minimum()) / range;
}

// A step must be strictly closer to replace the best one, so a tie keeps the lower value: between
// steps at 57.5 and 100, x 78.75 gives the first.
int FontSizeSlider::valueAt(double x) const {
    int best = minimum();
    for (int v = minimum(); v <= maximum(); ++v)
        if (std::abs(xOf(v) - x) < std::abs(xOf(best) - x)) best = v;
    return best;
}

QPointF FontSizeSlider::handleCentre() const {
    return {xOf(value()), height() / 2.0};
}

void FontSizeSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor primary = AppPalette::primaryBlue();
    const QColor track =
        paletteOf(this).isDark() ? QColor(0x48, 0x48, 0x4A) : QColor(0xE5, 0xE7, 0xEB);
    const double cy = height() / 2.0;
    const double left = xOf(minimum());
    const double right = xOf(maximum());
    const QPointF centre = handleCentre();
    p.setPen(Qt::NoPen);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(left, cy - kTrackHeight / 2, right - left, kTrackHeight),
                      kTrackHeight / 2, kTrackHeight / 2);
    p.setBrush(isEnabled() ? primary : track.darker(115));
    p.drawRoundedRect(QRectF(left, cy - kTrackHeight / 2, centre.x() - left, kTrackHeight),
                      kTrackHeight / 2, kTrackHeight / 2);
    // A dot on each step.
    for (int v = minimum(); v <= maximum(); ++v) {
        p.setBrush(v <= value() ? primary : track.darker(112));
        p.drawEllipse(QPointF(xOf(v), cy), 3, 3);
    }
    // The handle: a white disc with a soft shadow and a hairline edge.
    const double r = kHandleDiameter / 2;
    // Three faint discs of radius 13.8, 13.2 and 12.6 overlap, so the shadow thins towards its
    // rim.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, 12));
        p.drawEllipse(centre + QPointF(0, 1), r + i * 0.6, r + i * 0.6);
    }
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(0xD1, 0xD5, 0xDB), 1));
    p.drawEllipse(centre, r - 0.5, r - 0.5);
    if (hasFocus() && ui::lastInputWasKeyboard()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(primary, 2));
        p.drawEllipse(centre, r + 1.5, r + 1.5);
    }
}

void FontSizeSlider::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // Set before the value changes: QAbstractSlider emits sliderMoved only while the slider is
    // down, and mouseMoveEvent ignores moves without it.
    setSliderDown(true);
    setValue(valueAt(e->position().x()));
    e->accept();
}

void FontSizeSlider::mouseMoveEvent(QMouseEvent* e) {
    if (!isSliderDown()) {
        e->ignore();
        return;
    }
    setValue(valueAt(e->position().x()));
    e->accept();
}

void FontSizeSlider::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isSliderDown()) {
        e->ignore();
        return;
    }
    setSliderDown(false);
    e->accept();
}

}  // namespace zelvora::settings
