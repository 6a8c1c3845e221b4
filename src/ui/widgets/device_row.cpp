/*
 * Draws a selectable row with a round mark and a thin divider, and fades both row and mark between
 * states. DeviceRow::setSelected is the one path for change: the owner calls it to select, and a
 * hover change calls it again with the selection as it stands. It brings the button's checked
 * flag, the mark and the background fade into line. A click alone selects nothing, because
 * nextCheckState is empty; the row stays as it is until setSelected is called.
 */
#include "ui/widgets/device_row.h"

#include <QKeyEvent>
#include <QPainter>

#include "ui/curves.h"
#include "ui/icons/icon_set.h"
#include "ui/tokens.h"
#include "ui/widgets/hover_state.h"

namespace zelvora::ui {
namespace {

// Blends each channel on its own, alpha included: t = 0 gives a, t = 1 gives b. From alpha 0 to
// 0.06, t = 0.5 gives 0.03.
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

QFont labelFont(bool selected) {
    TextStyle s;
    s.size = 13;
    s.lineHeight = 1.4;
    s.weight = selected ? 600 : 400;
    return s.font();
}

}  // namespace

// t_ starts at the end that matches `selected`, so the first paint shows the final state without a
// fade.
SelectionCheckCircle::SelectionCheckCircle(bool selected, QWidget* parent, int diameter)
    : QWidget(parent), selected_(selected), diameter_(diameter), t_(selected ? 1 : 0) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    anim_.setDuration(kAnimationMs);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
}

void SelectionCheckCircle::setSelected(bool selected) {
    // DeviceRow calls this on hover changes too; without this return each of them would restart a
    // running fade.
    if (selected == selected_) return;
    selected_ = selected;
    anim_.stop();
    // A hidden mark jumps to its end state; the stop() above keeps an older fade from overwriting
    // t_ afterwards.
    if (!isVisible()) {
        t_ = selected ? 1 : 0;
        update();
        return;
    }
    // Starting from the current t_ avoids a jump when a fade is reversed: deselecting at 0.4 runs
    // from 0.4 down to 0.
    anim_.setStartValue(t_);
    anim_.setEndValue(selected ? 1.0 : 0.0);
    anim_.start();
}

void SelectionCheckCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // 0.75 is half the 1.5 pen, so the outer edge of the stroke lands on the widget's bounds and
    // is not clipped.
    const QRectF box = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const QColor ring =
        paletteOf(this).isDark() ? QColor(0x6E, 0x76, 0x81) : QColor(0x99, 0x97, 0xA5);
    p.setPen(QPen(mix(ring, AppPalette::primaryBlue(), t_), 1.5));
    p.setBrush(accentAt(t_));
    p.drawEllipse(box);
    if (t_ > 0) {
        QColor white(Qt::white);
        white.setAlphaF(float(t_));
        // The inset scales with the mark: 18 gives 3.5 and a check 11 wide, 36 gives 7 and 22.
        const double inset = diameter_ * 3.5 / 18.0;
        paintIcon(p, QRectF(inset, inset, diameter_ - 2 * inset, diameter_ - 2 * inset),
                  glyph::checkmark, white);
    }
}

DeviceRow::DeviceRow(QString label, bool selected, QWidget* parent, int checkDiameter)
    : QAbstractButton(parent),
      selected_(selected),
      hover_(new HoverState(this)),
      check_(new SelectionCheckCircle(selected, this, checkDiameter)) {
    setObjectName(QStringLiteral("DeviceRow"));
    setText(label);
    setAccessibleName(label);
    setCheckable(true);
    setChecked(selected);
    setFocusPolicy(Qt::StrongFocus);
    // Presses on the mark fall through to the row, so the whole row is one click target.
    check_->setAttribute(Qt::WA_TransparentForMouseEvents);
    anim_.setDuration(kHoverMs);
    anim_.setEasingCurve(easeOutCubic());
    anim_.setStartValue(0.0);
    anim_.setEndValue(1.0);
    connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        t_ = v.toDouble();
        update();
    });
    // Equal ends make the first paint show the resting colour, and give setSelected a to_ to
    // compare with.
    from_ = to_ = targetBackground();
    connect(hover_, &HoverState::changed, this, [this] { setSelected(selected_); });
}

// A widget going away gets one last leave event from ~QWidget, when its own
// members are already gone: the hover flag stops reporting first.
DeviceRow::~DeviceRow() {
    hover_->blockSignals(true);
}

bool DeviceRow::isHovered() const {
    return hover_->hovered();
}

// Selection wins over hover, so the pointer crossing a selected row leaves the target unchanged
// and starts no fade.
QColor DeviceRow::targetBackground() const {
    if (selected_) return accentAt(0.06);
    if (hover_->hovered())
        return paletteOf(this).isDark() ? QColor(0x16, 0x1B, 0x22) : QColor(0xF6, 0xF8, 0xFA);
    return QColor(0, 0, 0, 0);
}

QColor DeviceRow::background() const {
    return mix(from_, to_, t_);
}

void DeviceRow::setSelected(bool selected) {
    selected_ = selected;
    {
        // Keeps toggled() from firing when code changes the selection; listeners would otherwise
        // take it for the user's action.
        QSignalBlocker block(this);
        setChecked(selected);
    }
    check_->setSelected(selected);
    const QColor target = targetBackground();
    // With the same target a running fade carries on undisturbed; the repaint is still needed, as
    // the label's colour and weight follow selected_.
    if (target == to_) {
        update();
        return;
    }
    // background() mixes from_, to_ and t_, so it must be read before any of them changes.
    // Interrupted at t_ = 0.3, the new fade starts from that 30 % mix.
    from_ = background();
    to_ = target;
    anim_.stop();
    if (isVisible()) {
        t_ = 0;
        anim_.start();
    } else {
        t_ = 1;
    }
    update();
}

QSize DeviceRow::sizeHint() const {
    // Border, padding and line height: a 13-pixel label gives 1 + 10 + 18.2 + 10 + 1 = 40.2,
    // rounded up to 41. An 18 mark needs 40, so the text decides; a 36 mark needs 58 and takes
    // over.
    const double h = 1 + 10 + labelFont(true).pixelSize() * 1.4 + 10 + 1;
    return QSize(240, std::max(qCeil(h), check_->height() + 20 + 2));
}

void DeviceRow::resizeEvent(QResizeEvent* e) {
    QAbstractButton::resizeEvent(e);
    // 8 is the box margin of paintEvent and 12 its padding; the label's left edge there assumes
    // the same 20, so change them together.
    check_->move(8 + 12, (height() - check_->height()) / 2);
}

void DeviceRow::keyPressEvent(QKeyEvent* e) {
    // Holding Enter down clicks once, as repeats go to the base class.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !e->isAutoRepeat()) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void DeviceRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(8, 1, -8, -1);
    const QColor bg = background();
    if (bg.alpha() > 0 || hasFocus()) {
        p.setPen(hasFocus() ? QPen(accentAt(0.5), 1) : Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(box, 8, 8);
    }
    // The gap after the mark grows with it (10 after the small one, 20 after 36).
    const int d = check_->width();
    // Measured from the widget's edge, the label starts at 8 + 12 + 18 + 10 = 48 beside an 18 mark
    // and at 76 beside a 36 one.
    const QRectF label = box.adjusted(12 + d + (d >= 36 ? 20 : 10), 10, -12, -10);
    const QFont font = labelFont(selected_);
    p.setFont(font);
    const bool dark = paletteOf(this).isDark();
    p.setPen(selected_ ? AppPalette::primaryBlue()
                       : (dark ? QColor(0xF0, 0xF6, 0xFC) : QColor(0x1F, 0x1F, 0x1F)));
    // Measured in the font being drawn, since the selected weight is wider and may elide sooner.
    p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font).elidedText(text(), Qt::ElideRight, label.width()));
}

DeviceSectionDivider::DeviceSectionDivider(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DeviceSectionDivider"));
    // Leaves 8 above the half-pixel line drawn at y = 8 and 8.5 below it.
    setFixedHeight(17);
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize DeviceSectionDivider::sizeHint() const {
    return QSize(240, 17);
}

void DeviceSectionDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool dark = paletteOf(this).isDark();
    p.fillRect(QRectF(16, 8, width() - 32, 0.5),
               dark ? QColor(0x30, 0x36, 0x3D) : QColor(0xED, 0xED, 0xED));
}

}  // namespace zelvora::ui
