/*
 * Paints a fixed-height bar with a rounded box holding a mark and a line of text, centred as a
 * group. setKind chooses the text and repaints; paintEvent picks the matching mark from the kind,
 * a green dot or the muted glyph.
 */
#include "chat/composer/replacement_bar.h"

#include <QPainter>

#include "render/line_glyphs.h"
#include "ui/tokens.h"

namespace zelvora::chat {

ReplacementBar::ReplacementBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("ReplacementBar"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(64);
    // Gives a new bar a text and an accessible name before its first paint.
    setKind(Kind::official, false);
}

void ReplacementBar::setKind(Kind kind, bool isMuted) {
    kind_ = kind;
    if (kind == Kind::official)
        text_ = QStringLiteral("官方公众号");
    else
        text_ =
            isMuted ? QStringLiteral("您已被禁言") : QStringLiteral("全员禁言中，仅管理员可发言");
    setAccessibleName(text_);
    update();
}

QSize ReplacementBar::sizeHint() const {
    return QSize(320, 64);
}

void ReplacementBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = paletteOf(this);
    p.fillRect(rect(), palette.background());
    const QRectF box = QRectF(rect()).adjusted(16, 10, -16, -10);
    p.setPen(Qt::NoPen);
    p.setBrush(palette.fill());
    p.drawRoundedRect(box, 20, 20);

    QFont f = textStyle26().font();
    p.setFont(f);
    const QFontMetricsF fm(f);
    const double textWidth = fm.horizontalAdvance(text_);
    const double mark = kind_ == Kind::official ? 8 : 16;
    const double total = mark + 8 + textWidth;
    // Centres mark, gap and text together: in a bar 320 wide with a 16 pixel mark and text of 100,
    // the total is 124, x is 98 and the text starts at 122.
    double x = box.center().x() - total / 2;
    const double cy = box.center().y();
    if (kind_ == Kind::official) {
        p.setBrush(AppPalette::successGreen());
        p.drawEllipse(QPointF(x + 4, cy), 4, 4);
    } else {
        render::paintLineGlyph(p, QRectF(x, cy - 8, 16, 16), render::LineGlyph::muted,
                               palette.textSecondary());
    }
    x += mark + 8;
    p.setPen(palette.textSecondary());
    // The 2 extra pixels leave room for rounding of the measured width.
    p.drawText(QRectF(x, box.top(), textWidth + 2, box.height()), Qt::AlignVCenter | Qt::AlignLeft,
               text_);
}

}  // namespace zelvora::chat
