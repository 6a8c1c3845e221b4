/*
 * Turns design units into pixels and gives widgets their colours, fonts and shadows. One factor,
 * worked out from the window and the design size, scales the lengths and text sizes passed through
 * it. The scaling functions read it afresh at each call, while the spacing and radius tokens keep
 * their value until the scale's generation moves on, so after a resize setWindowSize() has to be
 * followed by setDesignSize() before they change. Colours do not depend on the scale: a palette
 * holds just the dark or light choice, taken from a widget's window colour.
 */
#include "ui/tokens.h"

#include <QGraphicsDropShadowEffect>
#include <QWidget>
#include <algorithm>

#include "ui/font_scale_settings.h"

namespace zelvora {

ScreenScale& ScreenScale::instance() {
    static ScreenScale scale;
    return scale;
}

// A size with a zero or negative side is ignored, so factor() never divides by zero, yet the
// generation still moves and the signal still goes out. The generation has to go up before the
// signal, or a directly connected slot would read the old token values.
void ScreenScale::setDesignSize(QSizeF size) {
    if (size.width() > 0 && size.height() > 0) design_ = size;
    ++generation_;
    Q_EMIT rebuilt();
}

// Leaves the generation alone and emits nothing: scaledWidth() and its siblings follow the new
// size at once, the tokens do not.
void ScreenScale::setWindowSize(QSizeF size) {
    if (size.width() > 0 && size.height() > 0) window_ = size;
}

double ScreenScale::factor() const {
    // The window against the design size, the smaller way (a window lower
    // than 700 counts as 700). Every text and every box takes this one
    // factor, so none outgrows the other; widgets sized in plain pixels were
    // drawn for 1.0, so the factor never goes above it. Text stays readable:
    // at least 0.85 of the design size, and the full size on a narrow window.
    const double across = window_.width() / design_.width();
    // With a 1200 × 800 design, a 1100 × 640 window gives 0.917 across and 700 / 800 = 0.875 down,
    // so the factor is 0.875. At 900 × 800 the 0.75 across is lifted to 0.85. Below 600 wide both
    // bounds of the clamp are 1.0, which leaves no other result.
    const double down = std::max(window_.height(), 700.0) / design_.height();
    const double least = window_.width() < kNarrowBelow ? 1.0 : kLeast;
    return std::clamp(std::min(across, down), least, 1.0);
}

double ScreenScale::horizontal() const {
    return factor();
}

double ScreenScale::vertical() const {
    return factor();
}

double ScreenScale::minimum() const {
    return factor();
}

double scaledWidth(double n) {
    return n * ScreenScale::instance().horizontal();
}
double scaledHeight(double n) {
    return n * ScreenScale::instance().vertical();
}
double scaledRadius(double n) {
    return n * ScreenScale::instance().minimum();
}
double scaledSquare(double n) {
    return n * ScreenScale::instance().minimum();
}
// Rounded parts need not add up to the rounded whole: at 0.85, 4 gives 3.4 and rounds to 3, while
// 8 gives 6.8 and rounds to 7.
int scaledWidthPx(double n) {
    return qRound(scaledWidth(n));
}
int scaledHeightPx(double n) {
    return qRound(scaledHeight(n));
}

QMarginsF sectionPadding() {
    return QMarginsF(scaledWidth(32), scaledHeight(24), scaledWidth(32), scaledHeight(24));
}

double scaledFont(double n) {
    return n * ScreenScale::instance().text();
}

QColor AppPalette::pick(const char* dark, const char* light) const {
    return QColor(QLatin1String(isDark_ ? dark : light));
}

QColor AppPalette::textPrimary() const {
    return pick("#F0F6FC", "#1F1F1F");
}
QColor AppPalette::textSecondary() const {
    return pick("#8B949E", "#5F686F");
}
QColor AppPalette::textHint() const {
    return pick("#6E7681", "#9997A5");
}
QColor AppPalette::background() const {
    return pick("#0D1117", "#EDF3FF");
}
QColor AppPalette::surface() const {
    return pick("#161B22", "#FFFFFF");
}
QColor AppPalette::card() const {
    return pick("#1C2128", "#FFFFFF");
}
QColor AppPalette::fill() const {
    return pick("#21262D", "#F4F4F4");
}
QColor AppPalette::fillAlt() const {
    return pick("#21262D", "#F6F8FA");
}
QColor AppPalette::hover() const {
    return pick("#161B22", "#F6F8FA");
}
// Divider, outline and the two muted greys share one dark value and differ in the light theme
// alone.
QColor AppPalette::divider() const {
    return pick("#30363D", "#EDEDED");
}
QColor AppPalette::outline() const {
    return pick("#30363D", "#E8EDF2");
}
QColor AppPalette::muted() const {
    return pick("#30363D", "#D9D9D9");
}
QColor AppPalette::mutedLight() const {
    return pick("#30363D", "#E5E5E5");
}

QColor AppPalette::primaryBlue() {
    return QColor(0x02, 0x72, 0xFC);
}
QColor AppPalette::primaryBlueLight() {
    return QColor(0x58, 0xA6, 0xFF);
}
QColor AppPalette::dangerRed() {
    return QColor(0xEF, 0x44, 0x44);
}
QColor AppPalette::successGreen() {
    return QColor(0x22, 0xC5, 0x5E);
}
QColor AppPalette::warningAmber() {
    return QColor(0xF5, 0x9E, 0x0B);
}
QColor AppPalette::toastBackground() {
    QColor c(0x1F, 0x1F, 0x1F);
    c.setAlphaF(0.88f);
    return c;
}

// No widget means the light palette. Lightness runs from 0 to 255, halfway between the largest and
// smallest channel: #0D1117 gives 18 and is dark, #EDF3FF gives 246 and is light. The result is a
// snapshot, so take it again when painting to follow a theme change.
AppPalette paletteOf(const QWidget* context) {
    if (!context) return AppPalette(false);
    return AppPalette(context->palette().color(QPalette::Window).lightness() < 128);
}

namespace {
// A token's value, derived at its first read in the scale's current
// initialisation.
struct ScaledToken {
    double design;
    bool byMinimum;
    quint64 generation = 0;
    double value = 0;

    double read() {
        const ScreenScale& scale = ScreenScale::instance();
        // The scale starts at generation 1 and a token at 0, so the first read derives the value.
        // At a factor of 0.875 a 16 becomes 14 and stays 14 until the generation changes.
        if (generation != scale.generation()) {
            value = design * (byMinimum ? scale.minimum() : scale.horizontal());
            generation = scale.generation();
        }
        return value;
    }
};
}  // namespace

// Each expansion defines one accessor with its own static token, shared by all its callers. Values
// stay unrounded: at 0.875, s10 is 8.75.
#define ZELVORA_SPACING(name, n)            \
    double AppSpacing::name() {             \
        static ScaledToken token{n, false}; \
        return token.read();                \
    }
#define ZELVORA_RADIUS(name, n)            \
    double AppRadius::name() {             \
        static ScaledToken token{n, true}; \
        return token.read();               \
    }
ZELVORA_SPACING(s4, 4)
ZELVORA_SPACING(s8, 8)
ZELVORA_SPACING(s10, 10)
ZELVORA_SPACING(s12, 12)
ZELVORA_SPACING(s16, 16)
ZELVORA_SPACING(s20, 20)
ZELVORA_SPACING(s24, 24)
ZELVORA_SPACING(s32, 32)
ZELVORA_RADIUS(r6, 6)
ZELVORA_RADIUS(r8, 8)
ZELVORA_RADIUS(r12, 12)
ZELVORA_RADIUS(r14, 14)
ZELVORA_RADIUS(r16, 16)
ZELVORA_RADIUS(r20, 20)
ZELVORA_RADIUS(r24, 24)
ZELVORA_RADIUS(r30, 30)
ZELVORA_RADIUS(full, 999)
#undef ZELVORA_SPACING
#undef ZELVORA_RADIUS

QStringList appFontFamilies() {
    // Emoji in colour, at the size of the text around them: without the
    // colour font named here, the system's fallback draws many of them as
    // small outlines.
    return {QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Sans CJK"), QStringLiteral("Noto Color Emoji")};
}

// The tests are lower bounds, so they must run from the highest down. 650 gives DemiBold, 900
// ExtraBold, and anything under 300 ExtraLight.
QFont::Weight fontWeight(int cssWeight) {
    if (cssWeight >= 800) return QFont::ExtraBold;
    if (cssWeight >= 700) return QFont::Bold;
    if (cssWeight >= 600) return QFont::DemiBold;
    if (cssWeight >= 500) return QFont::Medium;
    if (cssWeight >= 400) return QFont::Normal;
    if (cssWeight >= 300) return QFont::Light;
    return QFont::ExtraLight;
}

double TextStyle::pixelSize() const {
    return scaledFont(size) * FontScaleSettings::instance().value();
}

// A QFont has no line height, so code that lays out several lines has to apply lineHeight itself.
QFont TextStyle::font() const {
    QFont f;
    f.setFamilies(appFontFamilies());
    // QFont wants a whole pixel size above zero, hence the rounding and the floor of 1. Size 15 at
    // factor 0.875 and font scale 1.2 is 15.75, so 16.
    f.setPixelSize(std::max(1, qRound(pixelSize())));
    f.setWeight(fontWeight(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

TextStyle textStyle22() {
    return {11, 400, 1.3, 0};
}
TextStyle textStyle24() {
    return {12, 400, 1.3, 0};
}
TextStyle textStyle26() {
    return {13, 400, 1.4, 0};
}
TextStyle textStyle28() {
    return {14, 400, 1.4, 0};
}
TextStyle textStyle30() {
    return {15, 400, 1.4, 0};
}
TextStyle textStyle30Medium() {
    return {15, 500, 1.4, 0};
}
TextStyle bodyTextStyleLarge() {
    return {16, 400, 1.3, 0};
}
TextStyle textStyle34Semibold() {
    return {17, 600, 1.3, 0};
}
TextStyle textStyle40Medium() {
    return {20, 500, 1.3, 0};
}
TextStyle textStyle48Semibold() {
    return {24, 600, 1.3, -0.3};
}

QList<BoxShadow> cardShadow() {
    return {{QColor(0, 0, 0, qRound(255 * 0.06)), {0, 4}, 12, 0}};
}
QList<BoxShadow> lightShadow() {
    return {{QColor(0, 0, 0, qRound(255 * 0.03)), {0, 0}, 5, 0}};
}

// No blur gives 0 without the added 0.5, which keeps a hard-edged shadow sharp.
double shadowSigma(double blur) {
    return blur > 0 ? blur * 0.57735 + 0.5 : 0;
}

// For the card shadow's blur of 12 the deviation is about 7.43 and the effect's radius about 22.3.
// With a null parent the caller owns the effect until QWidget::setGraphicsEffect() takes it over.
QGraphicsDropShadowEffect* makeShadowEffect(const QList<BoxShadow>& shadows, QWidget* parent) {
    auto* effect = new QGraphicsDropShadowEffect(parent);
    if (!shadows.isEmpty()) {
        const BoxShadow& s = shadows.first();
        effect->setColor(s.color);
        effect->setOffset(s.offset);
        // Qt's blur radius is where its kernel has faded out, about three
        // deviations; taken as the box shadow's radius, the halo would end
        // at a third of the distance the token describes.
        effect->setBlurRadius(3 * shadowSigma(s.blur));
    }
    return effect;
}

}  // namespace zelvora
