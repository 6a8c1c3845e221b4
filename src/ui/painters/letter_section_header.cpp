/*
 * Paints a letter row through one static function, which the widget calls with its own label and
 * palette and which delegates can call without a widget.
 */
#include "ui/painters/letter_section_header.h"

#include <QPainter>

#include "ui/tokens.h"

namespace zelvora::ui {

LetterSectionHeader::LetterSectionHeader(QString label, QWidget* parent)
    : QWidget(parent), label_(std::move(label)) {
    // The parameter was moved from, so label_ is read instead.
    setAccessibleName(label_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double LetterSectionHeader::headerHeight() {
    return scaledHeight(28);
}

void LetterSectionHeader::setLabel(const QString& label) {
    if (label == label_) return;
    label_ = label;
    setAccessibleName(label_);
    update();
}

QSize LetterSectionHeader::sizeHint() const {
    // The width is nominal, as the expanding policy lets layouts stretch it.
    return QSize(100, qRound(headerHeight()));
}

void LetterSectionHeader::paint(QPainter& p, const QRectF& box, const QString& label, bool dark) {
    const AppPalette palette(dark);
    p.fillRect(box, palette.surface());
    p.setFont(textStyle24().withWeight(600).font());
    p.setPen(palette.textHint());
    // Only the text is inset; the background fills the whole box.
    p.drawText(box.adjusted(AppSpacing::s16(), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, label);
}

void LetterSectionHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, rect(), label_, paletteOf(this).isDark());
}

}  // namespace zelvora::ui
