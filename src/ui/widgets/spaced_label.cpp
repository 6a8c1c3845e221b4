/*
 * Measures and paints wrapped text at a fixed line pitch. The height calculation and paintEvent()
 * both go through shownText() and layOutSpacedText() with the width inside the contents margins,
 * so the lines counted for the height are the lines drawn. A change to wrapping or font must reach
 * both paths, or text gets clipped or leaves a gap.
 */
#include "ui/widgets/spaced_label.h"

#include <QFontInfo>
#include <QPainter>
#include <QStyleOption>
#include <QTextLayout>
#include <cmath>

namespace zelvora::ui {

namespace {
// Lays `text` out in lines of `width`; calls `each` with every line.
template <typename Each>
int layOutSpacedText(QTextLayout& layout, double width, Each&& each) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    int n = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The floor of 1 keeps a usable line width when the margins take up the whole width.
        line.setLineWidth(std::max(1.0, width));
        each(line, n);
        ++n;
    }
    layout.endLayout();
    return n;
}

QString shownText(const QString& text) {
    QString shown = text;
    // QTextLayout handles a single paragraph, so a newline becomes a line separator to force a
    // break there.
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return shown;
}
}  // namespace

SpacedLabel::SpacedLabel(const QString& text, double lineHeight, QWidget* parent)
    : QLabel(text, parent), lineHeight_(lineHeight) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

double SpacedLabel::linePitch() const {
    // QFontInfo gives a pixel size even when the font was set in points, where QFont::pixelSize()
    // returns -1.
    return QFontInfo(font()).pixelSize() * lineHeight_;
}

int SpacedLabel::lineCount(int width) const {
    const QMargins m = contentsMargins();
    QTextLayout layout(shownText(text()), font());
    // At least one line, so an empty label still has a line's height.
    return std::max(1,
                    layOutSpacedText(layout, width - m.left() - m.right(), [](QTextLine&, int) {}));
}

int SpacedLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    // With a pitch of 22.4, three lines take 67.2, rounded up to 68 before the margins are added.
    return int(std::ceil(lineCount(width) * linePitch())) + m.top() + m.bottom();
}

QSize SpacedLabel::sizeHint() const {
    // Only the width comes from QLabel; its height would ignore the line pitch.
    const int w = QLabel::sizeHint().width();
    return QSize(w, heightForWidth(w));
}

QSize SpacedLabel::minimumSizeHint() const {
    const int w = QLabel::minimumSizeHint().width();
    return QSize(w, heightForWidth(w));
}

void SpacedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The style sheet's background and border, as a plain widget has them.
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &p, this);
    const QRect box = contentsRect();
    const double pitch = linePitch();
    QTextLayout layout(shownText(text()), font());
    // With a pitch of 21 and a line height of 17, the first line starts at 2 and the second at 23.
    layOutSpacedText(layout, box.width(), [&](QTextLine& line, int n) {
        // Each line centred in its pitch, as the text styles place them.
        line.setPosition(QPointF(0, n * pitch + (pitch - line.height()) / 2));
    });
    p.setPen(palette().color(foregroundRole()));
    layout.draw(&p, box.topLeft());
}

}  // namespace zelvora::ui
