#include "render/render_metrics.h"

#include <algorithm>

#include "ui/tokens.h"

namespace zelvora::render {

QFont bodyFont(double designSize, int weight) {
    return TextStyle{designSize, weight, 1.3, 0}.font();
}

QFont monospaceFont(double designSize, int weight) {
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(std::max(1, qRound(TextStyle{designSize, weight, 1.3, 0}.pixelSize())));
    f.setWeight(fontWeight(weight));
    return f;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return color;
}

}  // namespace zelvora::render
