/*
 * Paints the hint shown while files are dragged over the page. A blue wash covers the whole area,
 * then come the shadow, the white card, the glyph and the text, each drawn over the last. The card
 * is sized from the measured text.
 */
#include "chat/page/drop_overlay.h"

#include <QPainter>
#include <QPainterPath>

#include "render/line_glyphs.h"
#include "ui/tokens.h"

namespace zelvora::chat {
namespace {
const QColor kSystemBlue(0x00, 0x7A, 0xFF);
}

DropOverlay::DropOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("DropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(text());
    // Starts hidden; the owner decides when it shows.
    hide();
}

QString DropOverlay::text() {
    return QStringLiteral("松开以发送文件");
}

void DropOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor tint = kSystemBlue;
    tint.setAlphaF(0.10);
    p.fillRect(rect(), tint);

    QFont f = p.font();
    f.setFamilies(appFontFamilies());
    f.setPixelSize(16);
    f.setWeight(QFont::Medium);
    const QFontMetricsF fm(f);
    const double textWidth = fm.horizontalAdvance(text());
    // Height from the top: 20 margin, 48 glyph, 12 gap, one text line, 20 margin, so a line of 22
    // gives 122. The offsets used for the glyph and the text below must match these.
    const QSizeF card(std::max(textWidth, 48.0) + 64, 20 + 48 + 12 + fm.height() + 20);
    const QRectF box(rect().center().x() - card.width() / 2,
                     rect().center().y() - card.height() / 2, card.width(), card.height());
    // A soft shadow under the card.
    for (int i = 6; i >= 1; --i) {
        QColor shade(0x8E, 0x8E, 0x93);
        shade.setAlphaF(0.20 / 6);
        p.setPen(Qt::NoPen);
        p.setBrush(shade);
        p.drawRoundedRect(box.adjusted(-i * 1.5, -i * 1.5 + 3, i * 1.5, i * 1.5 + 3), 14 + i,
                          14 + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(box, 14, 14);
    render::paintLineGlyph(p, QRectF(box.center().x() - 24, box.top() + 20, 48, 48),
                           render::LineGlyph::upload, kSystemBlue);
    p.setFont(f);
    p.setPen(QColor(0, 0, 0));
    p.drawText(QRectF(box.left(), box.top() + 20 + 48 + 12, box.width(), fm.height()),
               Qt::AlignCenter, text());
}

}  // namespace zelvora::chat
