/*
 * Paints a title and an optional subtitle as one block, centred vertically on the page background.
 * Both texts are also passed to accessibility, since they are painted here and not held by child
 * labels.
 */
#include "ui/widgets/titled_placeholder.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/tokens.h"

namespace zelvora::ui {

TitledPlaceholder::TitledPlaceholder(QString title, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
    setAccessibleName(title_);
}

void TitledPlaceholder::setSubtitle(const QString& text) {
    if (subtitle_ == text) return;
    subtitle_ = text;
    setAccessibleDescription(text);
    update();
}

void TitledPlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const AppPalette palette = paletteOf(this);
    p.fillRect(rect(), palette.background());
    const QFont titleFont = textStyle34Semibold().font();
    const QFont subFont = textStyle26().font();
    const double titleH = QFontMetricsF(titleFont).height();
    // The 8 is the gap above the subtitle. With height 400, a title of 40 and a subtitle of 30,
    // top is 161 and the subtitle starts at 209.
    const double subH = subtitle_.isEmpty() ? 0 : QFontMetricsF(subFont).height() + 8;
    const double top = (height() - titleH - subH) / 2;
    p.setFont(titleFont);
    p.setPen(palette.textPrimary());
    p.drawText(QRectF(0, top, width(), titleH), Qt::AlignCenter, title_);
    if (subtitle_.isEmpty()) return;
    p.setFont(subFont);
    p.setPen(palette.textSecondary());
    p.drawText(QRectF(0, top + titleH + 8, width(), subH - 8), Qt::AlignCenter, subtitle_);
}

}  // namespace zelvora::ui
