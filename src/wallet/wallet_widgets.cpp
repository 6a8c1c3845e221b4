/*
 * Draws the wallet's small widgets by hand with QPainter. Setters only store a value and ask for a
 * repaint; the paint events work out the geometry from the stored values and the widget's current
 * size. The two widgets that show a turning ring set up their animation in the constructor and
 * read its current value on each paint, but one runs it while visible and the other while busy.
 */
#include "wallet/wallet_widgets.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include "render/media_glyphs.h"
#include "ui/tokens.h"

namespace zelvora::wallet {

// Only the type is multiplied by the scale: the caller passes a box that already has its scaled
// size. The painter's state is saved and restored, so the caller's pen, brush and font survive.
void paintCharacterDisc(QPainter& p, const QRectF& box, const QString& character, double scale,
                        const QColor& fill, const QColor& ink) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(box);
    TextStyle style;
    style.size = 30;
    style.weight = 700;
    QFont f = style.font();
    // QFont rejects pixel sizes of 0 or less, which a scale near 0 would give at the start of an
    // entrance.
    f.setPixelSize(std::max(1, int(f.pixelSize() * scale)));
    p.setFont(f);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, character);
    p.restore();
}

BusySpinner::BusySpinner(double diameter, QColor colour, QWidget* parent)
    : QWidget(parent), diameter_(diameter), colour_(std::move(colour)) {
    render::setUpSpinner(spin_, this);
    setAccessibleName(QStringLiteral("加载中"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BusySpinner::sizeHint() const {
    return QSize(int(std::ceil(diameter_)) + 4, int(std::ceil(diameter_)) + 4);
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - diameter_) / 2, (height() - diameter_) / 2, diameter_, diameter_);
    QColor track = colour_;
    track.setAlphaF(0.15);
    render::paintProgressRing(p, box, -1, std::max(2.0, diameter_ / 10), track, colour_,
                              spin_.currentValue().toDouble());
}

// The animation runs only between show and hide, so a hidden spinner keeps no timer going.
void BusySpinner::showEvent(QShowEvent*) {
    spin_.start();
}

void BusySpinner::hideEvent(QHideEvent*) {
    spin_.stop();
}

RoundCharButton::RoundCharButton(const QString& character, double diameter, QColor fill, QColor ink,
                                 QWidget* parent)
    : QAbstractButton(parent), diameter_(diameter), fill_(std::move(fill)), ink_(std::move(ink)) {
    setText(character);
    setAccessibleName(character);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Fixed once with room for the largest scale, so setScale() needs just a repaint and the
    // layout around the button stays still.
    setFixedSize(sizeHint());
    render::setUpSpinner(spin_, this);
}

void RoundCharButton::setBusy(bool busy) {
    // A repeated call with the same value leaves the animation and the description alone.
    if (busy_ == busy) return;
    busy_ = busy;
    if (busy)
        spin_.start();
    else
        spin_.stop();
    setAccessibleDescription(busy ? QStringLiteral("正在领取") : QString());
    update();
}

void RoundCharButton::setScale(double scale) {
    scale_ = scale;
    update();
}

QSize RoundCharButton::sizeHint() const {
    // A diameter of 80 gives 92 + 4 = 96: at scale 1.15 the disc is 92 wide and 2 remain on each
    // side.
    const int side = int(std::ceil(diameter_ * 1.15)) + 4;  // room for the overshoot and ring
    return QSize(side, side);
}

void RoundCharButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = diameter_ * scale_;
    const QRectF box((width() - d) / 2, (height() - d) / 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? fill_.darker(110) : fill_);
    p.drawEllipse(box);
    if (hasFocus()) {
        p.setPen(QPen(AppPalette::primaryBlue(), 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box.adjusted(-2, -2, 2, 2));
    }
    if (busy_) {
        // Taken from the scaled disc, so the ring grows with it: 32 for a disc of 80.
        const double s = d * 0.4;
        QColor track = ink_;
        track.setAlphaF(0.2);
        render::paintProgressRing(p,
                                  QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s),
                                  -1, 2, track, ink_, spin_.currentValue().toDouble());
        return;
    }
    // The disc is painted above, with its pressed shade, so a transparent fill adds just the
    // character.
    paintCharacterDisc(p, box, text(), scale_, Qt::transparent, ink_);
}

void RoundCharButton::keyPressEvent(QKeyEvent* e) {
    // Return and Enter click at once on the press; other keys, Space among them, are left to the
    // base class.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !busy_) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

WalletCard::WalletCard(QWidget* parent) : QWidget(parent), radius_(scaledRadius(16)) {}

void WalletCard::setFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void WalletCard::setRadius(double radius) {
    radius_ = radius;
    update();
}

void WalletCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    // Without a valid fill the card colour is looked up at each paint, so passing an invalid
    // colour to setFill() brings it back.
    p.fillPath(path, fill_.isValid() ? fill_ : paletteOf(this).card());
}

}  // namespace zelvora::wallet
