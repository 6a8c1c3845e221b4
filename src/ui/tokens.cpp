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

void ScreenScale::setDesignSize(QSizeF size) {
    if (size.width() > 0 && size.height() > 0) design_ = size;
}

void ScreenScale::setWindowSize(QSizeF size) {
    if (size.width() > 0 && size.height() > 0) window_ = size;
}

double ScreenScale::horizontal() const {
    return window_.width() / design_.width();
}

double ScreenScale::vertical() const {
    return std::max(window_.height(), 700.0) / design_.height();
}

double ScreenScale::minimum() const {
    return std::min(horizontal(), vertical());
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

AppPalette paletteOf(const QWidget* context) {
    if (!context) return AppPalette(false);
    return AppPalette(context->palette().color(QPalette::Window).lightness() < 128);
}

namespace {
double spacing(double n) {
    return n * ScreenScale::instance().horizontal();
}
double radius(double n) {
    return n * ScreenScale::instance().minimum();
}
}  // namespace

// Each token is fixed at its first read and kept for the process.
double AppSpacing::s4() {
    static const double v = spacing(4);
    return v;
}
double AppSpacing::s8() {
    static const double v = spacing(8);
    return v;
}
double AppSpacing::s10() {
    static const double v = spacing(10);
    return v;
}
double AppSpacing::s12() {
    static const double v = spacing(12);
    return v;
}
double AppSpacing::s16() {
    static const double v = spacing(16);
    return v;
}
double AppSpacing::s20() {
    static const double v = spacing(20);
    return v;
}
double AppSpacing::s24() {
    static const double v = spacing(24);
    return v;
}
double AppSpacing::s32() {
    static const double v = spacing(32);
    return v;
}

double AppRadius::r6() {
    static const double v = radius(6);
    return v;
}
double AppRadius::r8() {
    static const double v = radius(8);
    return v;
}
double AppRadius::r12() {
    static const double v = radius(12);
    return v;
}
double AppRadius::r14() {
    static const double v = radius(14);
    return v;
}
double AppRadius::r16() {
    static const double v = radius(16);
    return v;
}
double AppRadius::r20() {
    static const double v = radius(20);
    return v;
}
double AppRadius::r24() {
    static const double v = radius(24);
    return v;
}
double AppRadius::r30() {
    static const double v = radius(30);
    return v;
}
double AppRadius::full() {
    static const double v = radius(999);
    return v;
}

QStringList appFontFamilies() {
    return {QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Noto Sans CJK")};
}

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

QFont TextStyle::font() const {
    QFont f;
    f.setFamilies(appFontFamilies());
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

QGraphicsDropShadowEffect* makeShadowEffect(const QList<BoxShadow>& shadows, QWidget* parent) {
    auto* effect = new QGraphicsDropShadowEffect(parent);
    if (!shadows.isEmpty()) {
        const BoxShadow& s = shadows.first();
        effect->setColor(s.color);
        effect->setOffset(s.offset);
        effect->setBlurRadius(s.blur);
    }
    return effect;
}

}  // namespace zelvora
