#pragma once

#include <QFont>
#include <QtGlobal>

#include "ui/tokens.h"

namespace zelvora {

// How the sign-in pages size their contents at the moment: the arrangement
// (wide: the numbers as they stand; narrow: scaled by the screen scale,
// widths horizontally and heights vertically) and how much of their
// shrinkable gaps a short window leaves room for.
struct AuthMetrics {
    bool wide = true;
    // 1 keeps every gap; less shrinks the shrinkable gaps together, so a
    // form fits a short window before it has to scroll.
    double fit = 1;

    [[nodiscard]] double w(double n) const { return wide ? n : scaledWidth(n); }
    [[nodiscard]] double h(double n) const { return wide ? n : scaledHeight(n); }
    [[nodiscard]] int width(double n) const { return qRound(w(n)); }
    [[nodiscard]] int height(double n) const { return qRound(h(n)); }
    // A shrinkable vertical gap.
    [[nodiscard]] int gap(double n) const { return qRound(h(n) * fit); }
    // The font of `style`; on the wide arrangement a `wideSize` replaces the
    // style's scaled size (the user's font scale still applies).
    [[nodiscard]] QFont font(const TextStyle& style, double wideSize = 0) const;
};

}  // namespace zelvora
