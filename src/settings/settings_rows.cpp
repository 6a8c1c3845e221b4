/*
 * Builds the pressable rows, text buttons, hairlines and glyph pixmaps of the settings cards and
 * paints them with QPainter. PressableButton supplies the naming, focus and keyboard handling, and
 * the row and text buttons add size hints and painting on top. A row's geometry is worked out from
 * the same tile and chevron helpers in its size hint, its title box and its paint code, so a
 * change of spacing must be carried through all three.
 */
#include "settings/settings_rows.h"

#include <QKeyEvent>
#include <QPainter>
#include <cmath>

#include "ui/accessibility.h"
#include "ui/font_scale_settings.h"
#include "ui/icons/icon_set.h"
#include "ui/tokens.h"
#include "ui/widgets/focus_ring.h"

namespace zelvora::settings {
namespace {
// The 88-unit tile of the phone design, at the desktop's half scale.
double settingsTile() {
    // Never below 36: a scaled 88 of 60 would halve to 30 and is raised to 36, while an unscaled
    // 88 gives 44.
    return std::max(36.0, scaledSquare(88) / 2);
}
}  // namespace

PressableButton::PressableButton(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setText(name);
    setObjectName(name);
    setAccessibleName(name);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void PressableButton::keyPressEvent(QKeyEvent* e) {
    // Enter performs a whole click on key press; other keys, Space among them, are left to the
    // base class.
    if (ui::isEnterKey(e)) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

SettingsRow::SettingsRow(const QString& title, const QString& glyph, const QColor& colour,
                         QWidget* parent)
    : PressableButton(title, parent), glyph_(glyph), colour_(colour) {
    // The size hints and the eliding measure with the widget's own font, so it is set here and not
    // just on the painter.
    setFont(bodyTextStyleLarge().font());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SettingsRow::setTileIcon(char32_t codePoint) {
    // Zero brings the text glyph back. The tile keeps its size either way, so a repaint is enough
    // and no new layout is needed.
    icon_ = codePoint;
    update();
}

double SettingsRow::chevronSize() const {
    return std::max(14.0, scaledSquare(36) / 2);
}

QSize SettingsRow::sizeHint() const {
    // Everything but the title: both side margins, the tile, the gaps around the title and the
    // chevron. Rounding this up and adding one pixel keeps the title box from ending a fraction
    // short, which would elide a title that should fit.
    const double chrome =
        2 * AppSpacing::s16() + settingsTile() + AppSpacing::s24() + chevronSize();
    const int title = fontMetrics().horizontalAdvance(text());
    const int tall = std::max(int(settingsTile()), fontMetrics().height());
    return {std::max(scaledWidthPx(200), int(std::ceil(chrome)) + title + 1),
            tall + scaledHeightPx(20)};
}

QSize SettingsRow::minimumSizeHint() const {
    // Leaves the title's length out, so a layout may squeeze the row below its hint and the title
    // is then elided.
    return {scaledWidthPx(200), sizeHint().height()};
}

QRectF SettingsRow::titleBox() const {
    const double tileRight = AppSpacing::s16() + settingsTile();
    const double chevronLeft = width() - AppSpacing::s16() - chevronSize();
    // With spacings of 16, 12 and 24, a tile of 44 and a chevron of 18, a row 300 wide has its
    // tile end at 60 and its chevron start at 266. The title box then starts at 72 and is 182
    // wide, ending 12 before the chevron.
    return {tileRight + AppSpacing::s12(), 0, chevronLeft - tileRight - AppSpacing::s24(),
            double(height())};
}

QString SettingsRow::shownText() const {
    return fontMetrics().elidedText(text(), Qt::ElideRight, int(titleBox().width()));
}

void SettingsRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.4);
    const AppPalette palette = paletteOf(this);
    const double tile = settingsTile();
    const double left = AppSpacing::s16();
    const QRectF tileBox(left, (height() - tile) / 2, tile, tile);
    QColor tint = colour_;
    tint.setAlphaF(0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(tileBox, AppRadius::r14(), AppRadius::r14());
    if (icon_) {
        // A quarter of the tile on each side leaves the icon half the tile, the same size as the
        // text glyph below.
        const double inset = tile / 4;
        ui::paintIcon(p, tileBox.adjusted(inset, inset, -inset, -inset), icon_, colour_);
    } else {
        QFont glyphFont = font();
        glyphFont.setPixelSize(int(tile / 2));
        p.setFont(glyphFont);
        p.setPen(colour_);
        p.drawText(tileBox, Qt::AlignCenter, glyph_);
    }
    const double chevron = chevronSize();
    const QRectF chevronBox(width() - AppSpacing::s16() - chevron, (height() - chevron) / 2,
                            chevron, chevron);
    p.drawPixmap(chevronBox.toRect(), ui::iconPixmap(ui::glyph::chevronRight, chevron,
                                                     palette.textHint(), devicePixelRatioF()));
    // The glyph branch leaves its own font on the painter, so the row's font must go back before
    // the title is drawn.
    p.setFont(font());
    p.setPen(palette.textPrimary());
    p.drawText(titleBox(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    // Back to full opacity, so that the focus ring does not fade while the row is pressed.
    p.setOpacity(1);
    if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), AppRadius::r12());
}

namespace {
class SettingsHairline : public QWidget {
public:
    SettingsHairline(double indent, QWidget* parent) : QWidget(parent), indent_(indent) {
        setFixedHeight(1);
        ui::setDecorative(this);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = paletteOf(this).divider();
        // Scaled at paint time, so the line's start follows the current scale.
        const double x = scaledWidth(indent_);
        p.fillRect(QRectF(x, 0, width() - x, 1), c);
    }

private:
    double indent_;
};
}  // namespace

int userTextPx(double px) {
    // At least 1, because QFont refuses a pixel size of zero or less. 14 at a scale of 1.5 gives
    // 21.
    return std::max(1, qRound(px * FontScaleSettings::instance().value()));
}

QPixmap textGlyphPixmap(const QString& glyph, int size, const QColor& colour) {
    // Twice the pixels at a device ratio of 2, so the painter below still works in units of
    // `size`: 20 gives a 40 × 40 bitmap that shows as 20 × 20.
    QPixmap pix(size * 2, size * 2);
    pix.setDevicePixelRatio(2);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f;
    f.setPixelSize(int(size * 0.9));
    p.setFont(f);
    p.setPen(colour);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, glyph);
    return pix;
}

QWidget* rowHairline(double indent, QWidget* parent) {
    return new SettingsHairline(indent, parent);
}

PressableText::PressableText(const QString& text, const QColor& colour, const QFont& font,
                             QWidget* parent)
    : PressableButton(text, parent), colour_(colour) {
    setFont(font);
}

QSize PressableText::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    return {text.width() + scaledWidthPx(48), text.height() + scaledHeightPx(40)};
}

void PressableText::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.4);
    p.setPen(colour_);
    p.drawText(rect(), Qt::AlignCenter, text());
    p.setOpacity(1);
    if (hasFocus()) ui::paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2), AppRadius::r12());
}

}  // namespace zelvora::settings
