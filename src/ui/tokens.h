#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QMarginsF>
#include <QSizeF>

class QWidget;
class QGraphicsDropShadowEffect;

namespace zelvora {

// Screen scale: every design-unit dimension passes through these factors.
// The root view sets the design size when it builds, and again whenever the
// font scale changes; the window size follows resizes.
class ScreenScale : public QObject {
    Q_OBJECT
public:
    static ScreenScale& instance();

    // (Re)initialises the scale: the spacing and radius tokens are derived
    // anew at their next read, and `rebuilt` tells the views to re-derive
    // their sizes (queued, once the caller's own rebuild has run).
    void setDesignSize(QSizeF size);
    void setWindowSize(QSizeF size);
    QSizeF designSize() const { return design_; }
    QSizeF windowSize() const { return window_; }
    // Counts the initialisations; tokens read in one keep their value in it.
    quint64 generation() const { return generation_; }

    // The factor of every conversion: min(window ÷ design) across and down
    // (a window lower than 700 counts as 700), kept within [kLeast, 1], and
    // at 1 on a narrow window (below kNarrowBelow wide).
    static constexpr double kLeast = 0.85;
    static constexpr double kNarrowBelow = 600;
    double factor() const;
    // Text and boxes share the factor (see factor()).
    double horizontal() const;
    double vertical() const;
    double minimum() const;
    double text() const { return factor(); }

Q_SIGNALS:
    void rebuilt();

private:
    QSizeF design_{1200, 800};
    QSizeF window_{1200, 800};
    quint64 generation_ = 1;
};

double scaledWidth(double n);
double scaledHeight(double n);
double scaledRadius(double n);
double scaledFont(double n);
// Lengths of square things (avatars, icons, dots): the smaller of the two scales.
double scaledSquare(double n);
// The same lengths rounded to whole pixels.
int scaledWidthPx(double n);
int scaledHeightPx(double n);
// The inner padding of cards and rows: 32 across (× width factor) and 24
// down (× height factor).
QMarginsF sectionPadding();

// Colour roles with a dark and a light value; the root theme is light.
class AppPalette {
public:
    explicit AppPalette(bool isDark = false) : isDark_(isDark) {}
    bool isDark() const { return isDark_; }

    QColor textPrimary() const;
    QColor textSecondary() const;
    QColor textHint() const;
    QColor background() const;
    QColor surface() const;
    QColor card() const;
    QColor fill() const;
    QColor fillAlt() const;
    QColor hover() const;
    QColor divider() const;
    QColor outline() const;
    QColor muted() const;
    QColor mutedLight() const;

    static QColor primaryBlue();
    static QColor primaryBlueLight();
    static QColor dangerRed();
    static QColor successGreen();
    static QColor warningAmber();
    static QColor toastBackground();

private:
    QColor pick(const char* dark, const char* light) const;
    bool isDark_;
};

// Dark exactly when the palette in force at `context` has a dark window colour.
AppPalette paletteOf(const QWidget* context);

// Spacing steps (× horizontal factor), computed at their first read after
// each initialisation of the scale; a window resize alone keeps them.
struct AppSpacing {
    static double s4();
    static double s8();
    static double s10();
    static double s12();
    static double s16();
    static double s20();
    static double s24();
    static double s32();
};

// Radius steps (× minimum factor), kept like the spacing steps.
struct AppRadius {
    static double r6();
    static double r8();
    static double r12();
    static double r14();
    static double r16();
    static double r20();
    static double r24();
    static double r30();
    static double full();
};

// A text style: size in design units, weight (100..900), line height factor,
// letter spacing. font() applies the text factor and the user's font scale.
struct TextStyle {
    double size = 14;
    int weight = 400;
    double lineHeight = 1.3;
    double letterSpacing = 0;

    double pixelSize() const;  // scaledFont(size) × font scale
    QFont font() const;
    TextStyle withWeight(int w) const {
        TextStyle t = *this;
        t.weight = w;
        return t;
    }
};

TextStyle textStyle22();
TextStyle textStyle24();
TextStyle textStyle26();
TextStyle textStyle28();
TextStyle textStyle30();
TextStyle textStyle30Medium();
TextStyle bodyTextStyleLarge();
TextStyle textStyle34Semibold();
TextStyle textStyle40Medium();
TextStyle textStyle48Semibold();

// Font families: "PingFang SC" first, then the CJK fallback, then the
// colour emoji font.
QStringList appFontFamilies();
// QFont::Weight for a CSS-style weight (400, 500, 600...).
QFont::Weight fontWeight(int cssWeight);

struct BoxShadow {
    QColor color;
    QPointF offset;
    double blur = 0;
    double spread = 0;
};
QList<BoxShadow> cardShadow();
QList<BoxShadow> lightShadow();
// The Gaussian deviation a shadow's blur radius stands for (the usual
// 0.57735 × radius + 0.5 of box shadows).
double shadowSigma(double blur);
// A drop-shadow effect drawing the first shadow of `shadows`, with the
// spread of its blur. Set it on a bare backdrop: the effect renders and
// blurs the whole widget it is set on, children included, on every paint.
QGraphicsDropShadowEffect* makeShadowEffect(const QList<BoxShadow>& shadows,
                                            QWidget* parent = nullptr);

}  // namespace zelvora
