/*
 * Paints a clickable notice bar of one or two text lines whose height follows its width.
 * setContent() stores the text and asks for a new layout; heightForWidth(), shownLines() and
 * paintEvent() then all go through textRect() and linesFor(), so the reserved height and the
 * painted lines agree. Opening and closing are reported as signals, and the bar does not hide
 * itself on either.
 */
#include "chat/header/announcement_banner.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include "render/line_glyphs.h"
#include "ui/accessibility.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"
#include "ui/widgets/glyph_button.h"
#include "ui/widgets/input_modality.h"

namespace zelvora::chat {
namespace {
constexpr int kPadH = 12;
constexpr int kPadV = 8;
constexpr int kNotice = 18;
constexpr int kChevron = 14;
constexpr int kCloseBox = 28;
}  // namespace

AnnouncementBanner::AnnouncementBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AnnouncementBanner"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    close_ = new GlyphButton(render::lineGlyphPainter(render::LineGlyph::close),
                             QStringLiteral("关闭公告"), 16, this);
    close_->setFixedSize(kCloseBox, kCloseBox);
    connect(close_, &QAbstractButton::clicked, this, &AnnouncementBanner::closeRequested);
    // The fixed vertical policy makes a layout keep to the hinted height, while height-for-width
    // lets that height grow when narrower text wraps to a second line.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // An explicit hide keeps the bar from appearing together with its parent; it waits for
    // setContent(true, ...).
    hide();
}

void AnnouncementBanner::setContent(bool visible, const QString& text) {
    if (text_ != text) {
        text_ = text;
        setAccessibleName(QStringLiteral("群公告：") + text);
        updateGeometry();
        update();
    }
    // Outside the text check, because visibility can change while the text stays the same.
    setVisible(visible);
}

QFont AnnouncementBanner::textFont() const {
    QFont f = font();
    f.setFamilies(appFontFamilies());
    f.setPixelSize(int(scaledFont(13)));
    return f;
}

// The horizontal band left for text between the notice glyph and the chevron. At width 360 it runs
// from 38 to 294, so 256 px. Its height is 0 because callers take only the left edge and the
// width, and a bar too narrow for text gives width 0.
QRectF AnnouncementBanner::textRect(int width) const {
    const double left = kPadH + kNotice + 8;
    const double right = width - kPadH - kCloseBox - 8 - kChevron - 4;
    return QRectF(left, kPadV, std::max(0.0, right - left), 0);
}

// Wraps the text with QTextLayout at the given width. Line breaks become spaces first, so a
// multi-line announcement uses the two lines fully. Empty text or no width gives an empty list.
QStringList AnnouncementBanner::linesFor(double width) const {
    QStringList lines;
    if (width <= 0 || text_.isEmpty()) return lines;
    QString flat = text_;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(flat, textFont());
    layout.beginLayout();
    int consumed = 0;
    while (lines.size() < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // The last allowed line takes everything from its start to the end of the text, not just
        // what fits, so the elision mark appears exactly when something is cut off.
        if (lines.size() == kMaxLines - 1) {
            const QString rest = flat.mid(line.textStart());
            lines.append(QFontMetrics(textFont()).elidedText(rest, Qt::ElideRight, int(width)));
            consumed = flat.size();
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()));
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    return lines;
}

QStringList AnnouncementBanner::shownLines() const {
    return linesFor(textRect(width()).width());
}

// Counts at least one line, so an empty text keeps the height of a normal bar. With a line spacing
// of 18, two lines give max(28, 36) + 16 = 52; one line gives 28 + 16 = 44, set by the close
// button.
int AnnouncementBanner::heightForWidth(int width) const {
    const int lines = std::max<int>(1, int(linesFor(textRect(width).width()).size()));
    const int textHeight = lines * QFontMetrics(textFont()).lineSpacing();
    return std::max(kCloseBox, textHeight) + 2 * kPadV;
}

QSize AnnouncementBanner::sizeHint() const {
    // Before the first layout there is no width to wrap at, so 360 stands in.
    const int w = width() > 0 ? width() : 360;
    return QSize(w, heightForWidth(w));
}

void AnnouncementBanner::resizeEvent(QResizeEvent*) {
    close_->move(width() - kPadH - kCloseBox, (height() - kCloseBox) / 2);
}

void AnnouncementBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette palette = paletteOf(this);
    p.fillRect(rect(), palette.isDark() ? QColor(0x33, 0x2A, 0x15) : QColor(0xFF, 0xF8, 0xE1));
    const double mid = height() / 2.0;
    render::paintLineGlyph(p, QRectF(kPadH, mid - kNotice / 2.0, kNotice, kNotice),
                           render::LineGlyph::notice, QColor(0xFF, 0x98, 0x00));
    const QRectF area = textRect(width());
    const QStringList lines = shownLines();
    const QFontMetrics fm(textFont());
    const double block = lines.size() * fm.lineSpacing();
    double y = mid - block / 2.0;
    p.setFont(textFont());
    p.setPen(palette.textPrimary());
    for (const QString& line : lines) {
        p.drawText(QRectF(area.left(), y, area.width(), fm.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
    // Must match the sums in textRect(): the chevron starts 4 px right of where the text ends.
    const double chevronX = width() - kPadH - kCloseBox - 8 - kChevron;
    render::paintLineGlyph(p, QRectF(chevronX, mid - kChevron / 2.0, kChevron, kChevron),
                           render::LineGlyph::chevronRight, palette.textSecondary());
    if (hasFocus() && ui::lastInputWasKeyboard())
        ui::paintFocusRing(p, QRectF(rect()).adjusted(1, 1, -1, -1), 4);
}

void AnnouncementBanner::mouseReleaseEvent(QMouseEvent* e) {
    // The release has to land inside the bar, so dragging off before letting go cancels the tap.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT openRequested();
}

void AnnouncementBanner::keyPressEvent(QKeyEvent* e) {
    if (ui::isEnterKey(e) || e->key() == Qt::Key_Space) {
        Q_EMIT openRequested();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace zelvora::chat
