/*
 * Makes the fonts, translucent colours and cut-off text lines that message rendering needs. Both
 * font functions share one cache, which holds proportional and monospace fonts side by side, told
 * apart by a flag in the key. The cache has no lock, so fonts must be asked for from one thread.
 */
#include "render/render_metrics.h"

#include <QFontMetricsF>
#include <QHash>
#include <QTextLayout>
#include <algorithm>

#include "ui/tokens.h"

namespace zelvora::render {

namespace {
// Fonts are asked for per text run while bubbles are laid out: each is made
// once per size, weight and scale.
struct FontKey {
    double pixelSize;
    int weight;
    bool mono;
    bool operator==(const FontKey&) const = default;
};
size_t qHash(const FontKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.pixelSize, k.weight, k.mono);
}

QFont cachedFont(double designSize, int weight, bool mono) {
    static QHash<FontKey, QFont> cache;
    // The key holds the computed pixel size, not designSize: if the scale changes, the lookup
    // misses and a new font is made.
    const double px = TextStyle{designSize, weight, 1.3, 0}.pixelSize();
    const FontKey key{px, weight, mono};
    if (const auto it = cache.constFind(key); it != cache.constEnd()) return *it;
    QFont f;
    if (mono) {
        f = QFont(QStringLiteral("monospace"));
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
        // Qt wants a pixel size above zero; a size of 0.4 would round to 0 and is raised to 1.
        f.setPixelSize(std::max(1, qRound(px)));
        f.setWeight(fontWeight(weight));
    } else {
        f = TextStyle{designSize, weight, 1.3, 0}.font();
    }
    cache.insert(key, f);
    return f;
}
}  // namespace

QFont bodyFont(double designSize, int weight) {
    return cachedFont(designSize, weight, false);
}

QFont monospaceFont(double designSize, int weight) {
    return cachedFont(designSize, weight, true);
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

QStringList elidedLines(const QString& text, const QFont& font, double width, int maxLines) {
    QStringList lines;
    if (text.isEmpty() || maxLines < 1) return lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        // The width decides how much text the line takes, so it must be set before textLength is
        // read.
        line.setLineWidth(width);
        // The last permitted line gets all the remaining text, not just its own part, so that
        // elidedText can see the overflow and add the ellipsis. With maxLines 1 the first line
        // already comes here.
        if (lines.size() == maxLines - 1) {
            lines.append(
                QFontMetricsF(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()));
    }
    layout.endLayout();
    return lines;
}

}  // namespace zelvora::render
