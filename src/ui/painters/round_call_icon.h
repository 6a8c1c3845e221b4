#pragma once

#include <QPixmap>
#include <QRectF>

class QPainter;

namespace zelvora::ui {

// The square tile a business card shows in place of an avatar it lacks (or
// cannot load): light grey #F6F8FA with a white glyph of 22, a group glyph
// for a group card and a person otherwise. The caller clips it to the
// card's rounded corners.
inline constexpr int kRoundCallIconSize = 40;
inline constexpr int kRoundCallGlyphSize = 22;

void paintRoundCallIcon(QPainter& p, const QRectF& box, bool group);
// The 40 × 40 tile at the device pixel ratio `dpr`.
[[nodiscard]] QPixmap roundCallIcon(bool group, qreal dpr = 1.0);

}  // namespace zelvora::ui
